// A stored run's channel replayed on the module model: the run's own settings give back its
// fates and delays; other settings meet the recorded channel in time.

#include "serial_lib/history/run_records.h"
#include "serial_lib/history/run_trace.h"
#include "serial_lib/model/model_link.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace lora {
namespace {

struct Fates {
    std::set<long long> lost, damaged;
    std::map<long long, double> delay_ms, rssi;
};

Fates fates_of(const std::vector<history::PacketRecord>& records)
{
    Fates f;
    for (const history::PacketRecord& p : records) {
        if (p.fate == "lost")
            f.lost.insert(p.number);
        if (p.fate == "damaged")
            f.damaged.insert(p.number);
        if (p.delay_ms)
            f.delay_ms.emplace(p.number, *p.delay_ms);
        if (p.rssi_dbm)
            f.rssi.emplace(p.number, *p.rssi_dbm);
    }
    return f;
}

// a packet test of `count` 4-byte packets at `interval_ms` over the model, as the history keeps it
history::RunRecord packet_test(const LoraSimConfig& config, long long count, double interval_ms)
{
    ModelLink link(config);
    PacketTestPlan plan;
    plan.size = 4;
    plan.count = count;
    plan.interval = interval_ms / 1000.0;
    plan.rssi_byte = config.rssi_byte;
    PacketTestRun run(link, plan, nullptr);
    auto records = std::make_shared<PacketRecords>();
    run.keep_records(records);
    run.run();
    history::RunRecord record;
    record.kind = history::KIND_PACKET_TEST;
    record.id = 7;
    record.started_at = "2026-12-19T06:40:00.000Z";
    record.radio = history::radio_texts(config.radio);
    history::add_packet_test_plan(record, plan);
    record.packets = history::stored_packets(*records);
    return record;
}

LoraSimConfig field_link()
{
    LoraSimConfig c;
    c.radio.bw_khz = 250;
    c.loss = 0.2;
    c.ber = 0.002;
    c.seed = 11;
    c.rssi_byte = RssiByte::dbm256;
    c.budget.distance_m = 300;
    c.budget.shadowing_db = 4;
    return c;
}

// a replay on a configuration of its own losses, bit errors and outage, which the replayed
// direction no longer has
LoraSimConfig replaying(const ChannelTrace& trace)
{
    LoraSimConfig c;
    c.radio.bw_khz = 250;
    c.loss = 0.3;
    c.ber = 0.01;
    c.outage_first = 2;
    c.outage_count = 3;
    c.rssi_byte = RssiByte::dbm256;
    c.replay = std::make_shared<const ChannelTrace>(trace);
    return c;
}

TEST(ChannelReplay, ARunReplayedAtItsOwnSettingsGivesBackItsFates)
{
    const history::RunRecord walk = packet_test(field_link(), 400, 40);
    const Fates recorded = fates_of(walk.packets);
    ASSERT_GT(recorded.lost.size(), 40u);
    ASSERT_GT(recorded.damaged.size(), 5u);
    ASSERT_GT(recorded.rssi.size(), 200u);
    std::string why;
    const auto trace = history::channel_trace(walk, &why);
    ASSERT_TRUE(trace) << why;
    EXPECT_EQ(trace->packets.size(), 400u);
    EXPECT_EQ(trace->lost(), recorded.lost.size());
    EXPECT_NE(trace->source.find('7'), std::string::npos) << trace->source;

    const Fates replayed = fates_of(packet_test(replaying(*trace), 400, 40).packets);
    EXPECT_EQ(replayed.lost, recorded.lost);
    EXPECT_EQ(replayed.damaged, recorded.damaged);
    EXPECT_EQ(replayed.rssi, recorded.rssi);
    ASSERT_EQ(replayed.delay_ms.size(), recorded.delay_ms.size());
    for (const auto& [number, delay] : recorded.delay_ms)
        EXPECT_NEAR(replayed.delay_ms.at(number), delay, 1.0) << "packet " << number;
}

TEST(ChannelReplay, OtherSettingsMeetTheRecordedChannelInTime)
{
    const history::RunRecord walk = packet_test(field_link(), 400, 40);
    const auto trace = history::channel_trace(walk, nullptr);
    ASSERT_TRUE(trace);
    const Fates recorded = fates_of(walk.packets);
    // at n times the interval, packet k goes out when the recorded packet n·k did; past the
    // record's end the channel starts over
    for (const int times : {2, 3}) {
        const long long count = 400 / times + 20;
        const Fates replayed = fates_of(packet_test(replaying(*trace), count, 40.0 * times).packets);
        std::set<long long> expected;
        for (long long k = 0; k < count; ++k)
            if (recorded.lost.count((k * times) % 400))
                expected.insert(k);
        EXPECT_EQ(replayed.lost, expected) << times << " times the interval";
    }
}

TEST(ChannelReplay, APacketSentInAStallWaitsAndThoseBehindItWaitForIt)
{
    ChannelTrace trace;
    trace.interval_s = 0.05;
    trace.packets.resize(40);
    trace.packets[10].extra_delay_s = 1.0;
    trace.packets[20].fate = TraceFate::lost;
    const history::RunRecord replay = packet_test(replaying(trace), 40, 50);
    const Fates f = fates_of(replay.packets);
    EXPECT_EQ(f.lost, (std::set<long long>{20}));
    const double own = f.delay_ms.at(5);
    EXPECT_NEAR(f.delay_ms.at(10), own + 1000.0, 1.0);
    // packet 11 went out 50 ms later and comes out right behind it
    EXPECT_NEAR(f.delay_ms.at(11), own + 950.0, 2.0);
    EXPECT_NEAR(f.delay_ms.at(35), own, 1.0);
}

TEST(ChannelReplay, ARunWithoutPacketsOrIntervalIsNoTrace)
{
    history::RunRecord run = packet_test(field_link(), 10, 40);
    std::string why;
    history::RunRecord no_packets = run;
    no_packets.packets.clear();
    EXPECT_FALSE(history::channel_trace(no_packets, &why));
    EXPECT_FALSE(why.empty());
    history::RunRecord no_interval = run;
    no_interval.settings.clear();
    why.clear();
    EXPECT_FALSE(history::channel_trace(no_interval, &why));
    EXPECT_FALSE(why.empty());
    const auto radio = history::recorded_radio(run);
    ASSERT_TRUE(radio);
    EXPECT_EQ(radio->sf, 7);
    EXPECT_EQ(radio->bw_khz, 250.0);
}

}  // namespace
}  // namespace lora
