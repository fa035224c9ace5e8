// A stored run's channel replayed on the module model: the run's own settings give back its
// fates and delays; other settings meet the recorded channel in time.

#include "test_bytes.h"
#include "serial_lib/file_transfer/file_frames.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/history/run_records.h"
#include "serial_lib/history/run_trace.h"
#include "serial_lib/model/channel_trace.h"
#include "serial_lib/model/model_link.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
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
        if (p.fate == "lost" || p.fate == "missing")  // a packet, or a file's slice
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

// a file of `slices` slices of `slice` bytes sent at `interval_ms` over the model, as the history
// keeps it: a record per slice
history::RunRecord file_transfer(const LoraSimConfig& config, std::size_t slice, long long slices, double interval_ms)
{
    const test::TempDir dir;
    Bytes content(slice * static_cast<std::size_t>(slices), '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 % 251);
    FileTransferPlan plan;
    plan.path = path_utf8(dir.write("walked.bin", content));
    plan.slice = slice;
    plan.interval = interval_ms / 1000.0;
    plan.save_dir = dir.str();
    plan.air_time = lora_airtime(config.radio, slice + FILE_OVERHEAD);
    plan.rssi_byte = config.rssi_byte;
    ModelLink link(config);
    FileTransferRun run(link, plan, nullptr);
    const FileTransferReport report = run.run();
    history::RunRecord record;
    record.kind = history::KIND_FILE_TRANSFER;
    record.id = 8;
    record.started_at = "2026-12-19T07:10:00.000Z";
    record.radio = history::radio_texts(config.radio);
    history::add_file_transfer(record, plan, report, run.frames().slices());
    history::add_slices(record, run.slice_fates());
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
    const auto trace = history::channel_trace(walk);
    ASSERT_TRUE(trace) << trace.why();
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
    const auto trace = history::channel_trace(walk);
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

// a stored file transfer keeps a record per slice: replayed at its slice size and interval, the
// transfer misses and damages the same slices, at its slice's delays
TEST(ChannelReplay, AFileTransferReplayedAtItsOwnSettingsMissesTheSameSlices)
{
    // a walk a 32-byte frame mostly comes through
    LoraSimConfig field = field_link();
    field.loss = 0.15;
    field.ber = 0.0005;
    field.budget.distance_m = 50;
    field.seed = 2;
    const history::RunRecord walk = file_transfer(field, 24, 120, 60);
    const Fates recorded = fates_of(walk.packets);
    ASSERT_GT(recorded.lost.size(), 10u);
    ASSERT_GT(recorded.damaged.size(), 5u);
    ASSERT_GT(recorded.delay_ms.size(), 60u);
    const auto trace = history::channel_trace(walk);
    ASSERT_TRUE(trace) << trace.why();
    EXPECT_EQ(trace->lost(), recorded.lost.size());
    const history::RunRecord replay = file_transfer(replaying(*trace), 24, 120, 60);
    const Fates replayed = fates_of(replay.packets);
    EXPECT_EQ(replayed.lost, recorded.lost);
    // a damaged frame that named no slice is none of the file's: its slice is missing in both
    const auto slices = [](std::set<long long> numbers) {
        numbers.erase(-1);
        return numbers;
    };
    EXPECT_EQ(slices(replayed.damaged), slices(recorded.damaged));
    // each slice that arrived, at its delay, and none held up beyond the walk's arrivals
    double longest_ms = 0.0;
    for (const history::PacketRecord& p : walk.packets)
        if (p.fate == "received") {
            EXPECT_NEAR(replayed.delay_ms.at(p.number), *p.delay_ms, 1.0) << "slice " << p.number;
            longest_ms = std::max(longest_ms, *p.delay_ms);
        }
    for (const auto& [number, delay] : replayed.delay_ms)
        EXPECT_LE(delay, longest_ms + 1.0) << "slice " << number;

    // a damaged frame is given to the slice its seq names, which the damage may have changed: one
    // named as a slice seconds after that slice left is no stall of the channel
    history::RunRecord misnamed = walk;
    const auto damaged = std::find_if(misnamed.packets.begin(), misnamed.packets.end(),
                                      [](const history::PacketRecord& p) { return p.fate == "damaged" && p.number > 0; });
    ASSERT_NE(damaged, misnamed.packets.end());
    damaged->delay_ms = 4000.0;
    const auto misnamed_trace = history::channel_trace(misnamed);
    ASSERT_TRUE(misnamed_trace) << misnamed_trace.why();
    for (const auto& [number, delay] : fates_of(file_transfer(replaying(*misnamed_trace), 24, 120, 60).packets).delay_ms)
        EXPECT_LE(delay, longest_ms + 1.0) << "slice " << number;
}

// A busy sender airs its packets late, never early, and then catches up: its pacer sends what it
// owes at once and the module airs those back to back (0.3 interval each). Each row: when packet
// k is due and how late it is (in intervals of the trace), and the recorded packet it must meet.
TEST(ChannelReplay, LateAndBunchedPacketsMeetTheirRecordedPackets)
{
    const history::RunRecord walk = packet_test(field_link(), 400, 40);
    const auto trace = history::channel_trace(walk);
    ASSERT_TRUE(trace);
    using Late = std::function<double(long long k, std::mt19937_64& rng)>;
    const auto uniform = [](double most) {
        return [most](long long, std::mt19937_64& rng) { return std::uniform_real_distribution<double>(0, most)(rng); };
    };
    const auto stalls = [](long long k, std::mt19937_64& rng) {
        return k == 5 || k == 250 ? 4.0 : std::uniform_real_distribution<double>(0, 0.5)(rng);
    };
    struct Row {
        const char* what;
        std::function<double(long long)> due;
        Late late;
        std::function<long long(long long)> slot;
    };
    const auto own = [](long long k) { return static_cast<double>(k); };
    const auto same = [](long long k) { return k; };
    const Row rows[] = {
        {"on time", own, uniform(0), same},
        // the first gap sets the pace, so lateness begins with the third packet
        {"late by up to 1.5 intervals", own,
         [](long long k, std::mt19937_64& rng) { return k < 2 ? 0.0 : std::uniform_real_distribution<double>(0, 1.5)(rng); },
         same},
        {"4-interval stalls, each followed by its catch-up", own, stalls, same},
        {"the first packet late by an interval", own, [](long long k, std::mt19937_64&) { return k == 0 ? 1.0 : 0.0; }, same},
        // a sender that moves on 10 intervals at packet 200: that one still takes its own slot
        {"moving on in time", [](long long k) { return static_cast<double>(k < 200 ? k : k + 10); }, uniform(0.3),
         [](long long k) { return k <= 200 ? k : k + 10; }},
        // at another pace time alone decides: lateness within its slot's edges
        {"twice the interval", [](long long k) { return 2.0 * static_cast<double>(k); }, uniform(0.25),
         [](long long k) { return 2 * k; }},
        {"three times the interval", [](long long k) { return 3.0 * static_cast<double>(k); }, uniform(0.25),
         [](long long k) { return 3 * k; }},
    };
    for (const Row& row : rows) {
        ChannelReplay replay(*trace);
        std::mt19937_64 rng(5);
        std::set<long long> lost, damaged, expected_lost, expected_damaged;
        double air = 0.0;
        for (long long k = 0; k < 400; ++k) {
            air = std::max(row.due(k) + row.late(k, rng), k == 0 ? 0.0 : air + 0.3);
            const ReplayedFate f = replay.aired(10.0 + air * trace->interval_s);
            if (f.lost)
                lost.insert(k);
            if (f.damaged)
                damaged.insert(k);
            const TraceFate recorded = trace->packets[static_cast<std::size_t>(row.slot(k) % 400)].fate;
            if (recorded == TraceFate::lost)
                expected_lost.insert(k);
            if (recorded == TraceFate::damaged)
                expected_damaged.insert(k);
        }
        EXPECT_EQ(lost, expected_lost) << row.what;
        EXPECT_EQ(damaged, expected_damaged) << row.what;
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
    history::RunRecord no_packets = run;
    no_packets.packets.clear();
    const auto without_packets = history::channel_trace(no_packets);
    EXPECT_FALSE(without_packets);
    EXPECT_FALSE(without_packets.why().empty());
    history::RunRecord no_interval = run;
    no_interval.settings.clear();
    const auto without_interval = history::channel_trace(no_interval);
    EXPECT_FALSE(without_interval);
    EXPECT_FALSE(without_interval.why().empty());
    const auto radio = history::recorded_radio(run);
    ASSERT_TRUE(radio);
    EXPECT_EQ(radio->sf, 7);
    EXPECT_EQ(radio->bw_khz, 250.0);
}

}  // namespace
}  // namespace lora
