// The packet test as one run, on the module model and on scripted links with a virtual clock:
// what it counts must be what the model aired and dropped, at the link's limit above all.

#include "scripted_link.h"
#include "serial_lib/base/format.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/packet_test_plan.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/model/burst_model.h"
#include "serial_lib/model/model_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <tuple>

using namespace lora;

namespace {

// the simulator's own radio: SF7, 250 kHz, CR 4/5, preamble 8
LoraSimConfig sim_config()
{
    LoraSimConfig c;
    c.radio.bw_khz = 250;
    return c;
}

PacketTestPlan plan(long long count, double interval_ms, long long size = 4)
{
    PacketTestPlan p;
    p.size = size;
    p.count = count;
    p.interval = interval_ms / 1000.0;
    return p;
}

double airtime_ms(const LoraSimConfig& c, std::size_t size)
{
    return lora_airtime(c.radio, size) * 1000.0;
}

}  // namespace

TEST(PacketTestRun, OnTheModelItCountsWhatTheModelAiredAndDropped)
{
    struct Case {
        const char* name;
        std::size_t buffer;
        double loss;
        long long count;
        double interval_ms;
        LinkVerdict verdict;
        bool cost_is_airtime;  // the line names the air time as the cost (within 5 %)
    };
    const Case cases[] = {
        {"far above the air time", 512, 0.0, 50, 100, LinkVerdict::keeps_up, false},
        {"a 512-byte buffer fed every 5 ms: it fills, then drops", 512, 0.0, 1000, 5, LinkVerdict::drops_at_module, true},
        {"a 16000-byte buffer fed every 5 ms: everything arrives, later and later", 16000, 0.0, 600, 5,
         LinkVerdict::backlog_grows, true},
        {"a 16-byte buffer at 8 ms drops what it cannot air", 16, 0.0, 300, 8, LinkVerdict::drops_at_module, true},
        {"half the packets lost on the air do not double the cost", 512, 0.5, 50, 8, LinkVerdict::backlog_grows, true},
        // the module sends 60 packets in one radio packet and drops what its buffer cannot hold
        {"no pause at all", 512, 0.0, 300, 0, LinkVerdict::drops_at_module, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoraSimConfig config = sim_config();
        config.buffer = c.buffer;
        config.loss = c.loss;
        ModelLink link(config);
        DebugLogger log;
        PacketTestRun run(link, plan(c.count, c.interval_ms), &log);
        const PacketTestReport r = run.run();
        // the model's truth: whole 4-byte packets handed to B's host
        const auto& delivered = link.model().counters(1).uart_out;
        EXPECT_EQ(r.outcome.end, RunEnd::finished);
        EXPECT_TRUE(r.settled);
        EXPECT_EQ(r.sent, c.count);
        EXPECT_EQ(r.ok * 4, static_cast<long long>(delivered)) << r.summary;
        EXPECT_EQ(r.lost, c.count - r.ok);
        EXPECT_EQ(r.crc_fail + r.duplicates + r.foreign + r.noise_bytes, 0) << r.detail;
        EXPECT_EQ(verdict_key(r.timing.verdict), std::string(verdict_key(c.verdict))) << r.timing_text;
        EXPECT_EQ(r.timing.saturated(), c.verdict != LinkVerdict::keeps_up);
        if (c.cost_is_airtime) {
            ASSERT_TRUE(r.timing.cost_ms.has_value()) << r.timing_text;
            EXPECT_NEAR(*r.timing.cost_ms, airtime_ms(config, 4), 0.05 * airtime_ms(config, 4)) << r.timing_text;
        }
        if (c.verdict == LinkVerdict::keeps_up) {
            EXPECT_TRUE(r.all_good) << r.detail;
        }
    }
}

TEST(PacketTestRun, AllArriveInADeepQueueAndTheDelaysAreTheirOwn)
{
    LoraSimConfig config = sim_config();
    config.buffer = 16000;
    ModelLink link(config);
    PacketTestRun run(link, plan(600, 5), nullptr);
    const PacketTestReport r = run.run();
    EXPECT_EQ(r.ok, 600);
    EXPECT_EQ(r.lost, 0);
    EXPECT_EQ(r.duplicates, 0);
    EXPECT_TRUE(r.all_good) << r.detail;
    // the last packet waited behind 599 others, each on the air for the air time: 5.6 s or so
    const double air = airtime_ms(config, 4);
    const double period = *r.timing.send_period_ms;
    EXPECT_NEAR(*r.timing.delay_max_ms, 600 * air - 599 * period, 20.0);
    EXPECT_GT(*r.timing.delay_max_ms, 5000.0);
}

// A busy PC: every wait of the sender ends up to 4 ms late, as with two CPU hogs beside it. The
// link must still get the rate asked for, so that an interval below the air time shows as one,
// and no two packets may go closer than half the interval.
class BusyHost : public Link {
public:
    explicit BusyHost(Link& inner) : inner_(inner) {}
    Stamp now() override { return inner_.now(); }
    SendStamps send(BytesView data) override
    {
        const SendStamps s = inner_.send(data);
        sends_.push_back(s.begin);
        return s;
    }
    std::optional<StampedChunk> receive(double deadline) override
    {
        std::uniform_real_distribution<double> late(0.0, 0.004);
        return inner_.receive(deadline + late(rng_));
    }
    void wake() override { inner_.wake(); }
    void discard_input() override { inner_.discard_input(); }
    double last_arrival() const override { return inner_.last_arrival(); }
    std::optional<std::string> rx_failure() const override { return inner_.rx_failure(); }

    std::vector<double> sends_;

private:
    Link& inner_;
    std::mt19937_64 rng_{7};
};

TEST(PacketTestRun, ABusyPcStillSendsAtTheRateAskedFor)
{
    const LoraSimConfig config = sim_config();
    const double air = airtime_ms(config, 4);
    for (const auto& [factor, saturated] : {std::pair{0.93, true}, std::pair{1.05, false}}) {
        SCOPED_TRACE(factor);
        ModelLink model(config);
        BusyHost link(model);
        const double interval = factor * air;
        PacketTestRun run(link, plan(300, interval), nullptr);
        const PacketTestReport r = run.run();
        ASSERT_TRUE(r.timing.send_period_ms);
        EXPECT_NEAR(*r.timing.send_period_ms, interval, 0.01 * interval) << r.timing_text;
        EXPECT_EQ(r.timing.saturated(), saturated) << r.timing_text;
        double closest = 1e9;
        for (std::size_t i = 1; i < link.sends_.size(); ++i)
            closest = std::min(closest, link.sends_[i] - link.sends_[i - 1]);
        EXPECT_GE(closest * 1000.0, 0.5 * interval - 1e-6);
        EXPECT_EQ(r.timing_text.find("電腦來不及"), std::string::npos) << r.timing_text;
    }

    // a PC that cannot keep a 1 ms pace at all (nothing comes back to wake the sender early):
    // the verdict says which pace it is about
    test::ScriptedLink slow([](long long, double, double) { return std::optional<double>(); });
    struct Sluggish : BusyHost {
        using BusyHost::BusyHost;
        std::optional<StampedChunk> receive(double deadline) override { return BusyHost::receive(deadline + 0.004); }
    } sluggish(slow);
    PacketTestRun run(sluggish, plan(100, 1), nullptr);
    const PacketTestReport r = run.run();
    EXPECT_NE(r.timing_text.find("電腦來不及照設定的間隔 1.0 ms 送出"), std::string::npos) << r.timing_text;
}

// At the link's limit, on the module model whose tally is the truth: 8-byte packets, each alone
// on the air for its air time, into a buffer deep enough to drop none. Sent a little faster than
// the air time, the module's queue grows by the difference every packet and never comes back
// down: the verdict says so however small the difference, with what a packet really costs and
// how long a 512-byte buffer would last. Sent a little slower, the link keeps up. On a quiet PC
// and on a busy one whose sender wakes late and makes up for it.
TEST(PacketTestRun, ALinkAShareOfAPerCentTooSlowHasABacklogAndOneWithSlackKeepsUp)
{
    LoraSimConfig config = sim_config();
    config.buffer = 16000;
    const double air = airtime_ms(config, 8);
    struct Case {
        double share;  // the interval against the air time
        LinkVerdict verdict;
    } cases[] = {
        {-0.005, LinkVerdict::backlog_grows}, {-0.01, LinkVerdict::backlog_grows},
        {-0.02, LinkVerdict::backlog_grows},  {0.01, LinkVerdict::keeps_up},
        {0.02, LinkVerdict::keeps_up},
    };
    constexpr long long count = 400;
    for (const bool busy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (busy ? "busy PC, " : "quiet PC, ") << c.share * 100 << " %");
            ModelLink model(config);
            BusyHost busy_host(model);
            Link& link = busy ? static_cast<Link&>(busy_host) : model;
            PacketTestRun run(link, plan(count, air * (1.0 + c.share), 8), nullptr);
            const PacketTestReport r = run.run();
            const LoraModuleCounters& tx = model.model().counters(0);
            EXPECT_EQ(tx.overflow_dropped, 0u);
            EXPECT_EQ(tx.packets_sent, static_cast<std::uint64_t>(count)) << "each packet aired alone";
            EXPECT_EQ(r.ok * 8, static_cast<long long>(model.model().counters(1).uart_out)) << r.summary;
            EXPECT_EQ(r.ok, count) << r.summary;
            EXPECT_EQ(verdict_key(r.timing.verdict), std::string(verdict_key(c.verdict))) << r.timing_text;
            EXPECT_EQ(r.timing.stalls.count, 0) << r.timing_text;
            if (c.verdict == LinkVerdict::keeps_up) {
                EXPECT_NE(r.timing_text.find("連線跟得上"), std::string::npos) << r.timing_text;
                continue;
            }
            // the model spent its air time on every packet, and the delay grew by what the
            // sends gained on it
            const double period = *r.timing.send_period_ms;
            const double cost = tx.air_seconds * 1000.0 / static_cast<double>(tx.packets_sent);
            ASSERT_TRUE(r.timing.cost_ms && r.timing.growth_ms) << r.timing_text;
            EXPECT_NEAR(*r.timing.cost_ms, cost, 0.001 * cost) << r.timing_text;
            EXPECT_NEAR(*r.timing.growth_ms, (cost - period) * (count - 1), 0.1 * (cost - period) * count)
                << r.timing_text;
            ASSERT_TRUE(r.timing.buffer_lasts_s) << r.timing_text;
            EXPECT_NEAR(*r.timing.buffer_lasts_s, 512.0 / (8.0 * (1000.0 / period - 1000.0 / cost)),
                        0.05 * *r.timing.buffer_lasts_s);
            EXPECT_NE(r.timing_text.find("積壓持續增加"), std::string::npos) << r.timing_text;
            EXPECT_NE(r.timing_text.find("每包實際成本約 " + format_fixed(cost, 1)), std::string::npos)
                << r.timing_text;
            EXPECT_NE(r.timing_text.find("512 bytes 的 TX 緩衝"), std::string::npos) << r.timing_text;
        }
    }
}

// The interval is the period from one packet's start to the next, whatever a send takes: a send
// that takes part of it (a port that returns once the bytes are on the wire) does not stretch it,
// one that takes longer is followed at once, and neither is blamed on the PC.
TEST(PacketTestRun, TheIntervalIsThePeriodFromStartToStart)
{
    struct Case {
        const char* name;
        long long size;
        double interval_ms;
        double period_ms;
    };
    const double uart_32 = 32 * 10.0 / 115200 * 1000.0;  // 2.78 ms
    const Case cases[] = {
        {"32 bytes at 40 ms", 32, 40.0, 40.0},
        {"32 bytes at 4 ms", 32, 4.0, 4.0},
        {"32 bytes at 1 ms: as fast as the port allows", 32, 1.0, uart_32},
        {"4 bytes at no pause: as fast as the port allows", 4, 0.0, 4 * 10.0 / 115200 * 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the far end hands every packet back 10 ms after its send; each send takes its UART time
        test::ScriptedLink link([](long long, double sent, double) { return std::optional<double>(sent + 0.01); });
        PacketTestRun run(link, plan(200, c.interval_ms, c.size), nullptr);
        const PacketTestReport r = run.run();
        ASSERT_TRUE(r.timing.send_period_ms);
        EXPECT_NEAR(*r.timing.send_period_ms, c.period_ms, 0.001 * c.period_ms + 1e-6) << r.timing_text;
        EXPECT_EQ(r.ok, 200) << r.summary;
        EXPECT_EQ(r.timing_text.find("電腦來不及"), std::string::npos) << r.timing_text;
    }
}

TEST(PacketTestRun, OneStallIsNotSaturation)
{
    // a link that keeps up at 45 ms (air time 15.5 ms); a busy channel holds packet 45 for
    // 150 ms and the ones behind it wait, then the queue drains
    test::ScriptedLink link([](long long n, double sent, double previous) -> std::optional<double> {
        const double on_air = 0.0155;
        const double ready = sent + (n == 45 ? 0.150 : 0.0);
        return std::max(ready, previous) + on_air;
    });
    PacketTestRun run(link, plan(100, 45), nullptr);
    const PacketTestReport r = run.run();
    EXPECT_TRUE(r.all_good) << r.detail;
    EXPECT_EQ(r.timing.verdict, LinkVerdict::keeps_up) << r.timing_text;
    EXPECT_EQ(r.timing.stalls.count, 1);
    EXPECT_EQ(r.timing.stalls.longest_packet, 45);
    EXPECT_NEAR(r.timing.stalls.longest_ms, 150.0, 1.0);
    EXPECT_NE(r.timing_text.find("1 次停頓 150 ms"), std::string::npos) << r.timing_text;
}

TEST(PacketTestRun, AnEarlierRunsBacklogIsWaitedOutNotCounted)
{
    // an earlier run sent 1300 packets every 5 ms into a 16000-byte buffer and stopped: some
    // 14 s of air time are still queued when the next run starts
    LoraSimConfig config = sim_config();
    config.buffer = 16000;
    for (std::optional<double> limit : {std::optional<double>(), std::optional<double>(5.0)}) {
        SCOPED_TRACE(limit ? "a settle limit of 5 s" : "no settle limit");
        ModelLink link(config);
        for (long long n = 0; n < 1300; ++n) {
            link.send(build_test_packet(n, 4));
            while (link.receive(link.now().mono + 0.005)) {
            }
        }
        PacketTestPlan p = plan(200, 50);
        p.settle_limit = limit;
        PacketTestRun run(link, p, nullptr);
        const PacketTestReport r = run.run();
        if (!limit) {
            EXPECT_TRUE(r.settled);
            EXPECT_GT(r.settle_waited, 5.0);
            EXPECT_EQ(link.model().counters(1).uart_out, (1300u + 200u) * 4u) << "the backlog was cut short";
            EXPECT_TRUE(r.all_good) << r.summary << " " << r.detail;
            EXPECT_EQ(r.ok, 200);
            EXPECT_LT(*r.timing.delay_max_ms, 100.0) << "an earlier run's packet was taken for this one's";
        } else {
            EXPECT_FALSE(r.settled);
            EXPECT_NEAR(r.settle_waited, 5.0, 0.1);
            EXPECT_FALSE(r.all_good);
            EXPECT_NE(r.detail.find("一直沒有安靜下來"), std::string::npos) << r.detail;
            EXPECT_EQ(r.timing_text.find("連線跟得上"), std::string::npos) << r.timing_text;
        }
    }
}

// A module holding a deep backlog loses a stretch of packets on the air (their air time spent
// all the same): the tail waits as long as the module can still be airing what it was given,
// says so while it waits, counts what came after the outage, and ends once everything is
// accounted for — or when the wait's bound is reached.
TEST(PacketTestRun, AnOutageInsideADeepBacklogIsWaitedOut)
{
    struct Case {
        const char* name;
        int sf;
        long long size, count;
        std::uint64_t outage_first, outage_count;
    };
    const Case cases[] = {
        {"300 lost in the middle", 7, 4, 800, 200, 300},
        {"256 lost: the sequence byte comes round again", 7, 4, 800, 200, 256},
        {"the last 200 lost: waited for, then counted lost", 7, 4, 800, 600, 200},
        {"a slow radio's backlog beyond the bound", 12, 32, 60, 2, 58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoraSimConfig config = sim_config();
        config.radio.sf = c.sf;
        config.radio.bw_khz = c.sf == 7 ? 500 : 125;
        config.radio.cr = c.sf == 7 ? 1 : 4;
        config.radio.preamble = c.sf == 7 ? 17 : 8;  // about 10 ms for 4 bytes; 2.5 s for 32 at SF12
        config.sub_packet = static_cast<std::size_t>(c.size);  // one radio packet per test packet
        config.buffer = 100000;
        config.outage_first = c.outage_first;
        config.outage_count = c.outage_count;
        const double air = lora_airtime(config.radio, static_cast<std::size_t>(c.size));
        ModelLink link(config);
        PacketTestRun run(link, plan(c.count, 0, c.size), nullptr);
        std::vector<PacketTestReport> waits;
        run.on_report = [&](const PacketTestReport& r) {
            if (r.backlog.waiting())
                waits.push_back(r);
        };
        double last_arrival = 0.0;
        run.on_packet = [&](const CountedPacket& p) { last_arrival = p.arrival.mono; };
        const PacketTestReport r = run.run();

        // the model's truth
        const auto& tx = link.model().counters(0);
        const long long delivered = static_cast<long long>(link.model().counters(1).uart_out) / c.size;
        EXPECT_EQ(r.sent, c.count);
        EXPECT_EQ(r.ok, delivered) << r.summary;
        EXPECT_EQ(r.lost, c.count - delivered) << r.summary;
        EXPECT_EQ(r.crc_fail + r.duplicates + r.foreign + r.late + r.noise_bytes, 0) << r.detail;

        const bool beyond_bound = air * static_cast<double>(c.outage_count) > BACKLOG_WAIT_MAX;
        if (!beyond_bound) {
            EXPECT_EQ(tx.packets_lost, c.outage_count);
            EXPECT_EQ(delivered, c.count - static_cast<long long>(c.outage_count)) << "the module aired it all";
        } else {
            EXPECT_LT(tx.packets_lost, c.outage_count) << "the bound ended the wait while the module still aired";
        }
        // while it waited it said so, with the packets not yet accounted for and how long at most
        ASSERT_FALSE(waits.empty());
        for (const PacketTestReport& w : waits) {
            EXPECT_EQ(w.phase, RunPhase::tail);
            EXPECT_LE(w.backlog.at_most, BACKLOG_WAIT_MAX);
            EXPECT_LE(w.backlog.left, w.backlog.until - w.now + 1e-9);
            EXPECT_GT(w.backlog.packets, 0);
            // a packet the module may still air is not lost yet; one behind a later arrival is
            EXPECT_EQ(w.ok + w.lost + w.backlog.packets, w.sent) << w.summary;
            EXPECT_LE(w.lost, static_cast<long long>(c.outage_count)) << w.summary;
        }
        // in the outage: everything after the last packet heard, at the measured cost
        const auto in_outage = std::find_if(waits.begin(), waits.end(), [&c](const PacketTestReport& w) {
            return w.ok == static_cast<long long>(c.outage_first);
        });
        ASSERT_NE(in_outage, waits.end());
        EXPECT_EQ(in_outage->backlog.packets, c.count - static_cast<long long>(c.outage_first));
        const double cost_of_all = static_cast<double>(in_outage->backlog.packets) * air;
        if (beyond_bound)
            EXPECT_DOUBLE_EQ(in_outage->backlog.at_most, BACKLOG_WAIT_MAX);
        else
            EXPECT_NEAR(in_outage->backlog.at_most, cost_of_all, 0.02 * cost_of_all);
        // it ends soon after the last arrival once nothing is left unaccounted for, and no later
        // than the bound past the last arrival otherwise
        const double after_last = r.now - last_arrival;
        if (c.outage_first + c.outage_count < static_cast<std::uint64_t>(c.count))
            EXPECT_LT(after_last, 0.5);
        else if (beyond_bound)
            EXPECT_NEAR(after_last, BACKLOG_WAIT_MAX, 15.0);
        else
            EXPECT_NEAR(after_last, static_cast<double>(c.outage_count) * air, 0.5);
    }
}

// A slow radio (SF12, 125 kHz, CR 4/8: 2.5 s for 32 bytes) still airs an earlier, stopped run's
// packets when the next run starts: with the radio known, the quiet the run waits for follows
// its air time, so the old backlog is waited out and not counted.
TEST(PacketTestRun, ASlowRadiosStaleBacklogIsWaitedOut)
{
    LoraSimConfig config = sim_config();
    config.radio.sf = 12;
    config.radio.bw_khz = 125;
    config.radio.cr = 4;
    config.sub_packet = 32;
    config.buffer = 4096;
    const double air = lora_airtime(config.radio, 32);
    ModelLink link(config);
    // the earlier run: 8 packets, then it was killed
    for (long long n = 0; n < 8; ++n)
        link.send(build_test_packet(n, 32));
    while (link.receive(link.now().mono + 1.0) || link.now().mono < 3.0) {
    }
    PacketTestPlan p = plan(4, 3000, 32);
    p.air_time = air;
    PacketTestRun run(link, p, nullptr);
    const PacketTestReport r = run.run();
    EXPECT_EQ(link.model().counters(1).uart_out, (8u + 4u) * 32u);
    EXPECT_TRUE(r.settled);
    EXPECT_GT(r.settle_waited, 6 * air) << "the old backlog was still on the air";
    EXPECT_EQ(r.ok, 4) << r.summary;
    EXPECT_EQ(r.lost, 0);
    EXPECT_EQ(r.foreign, 0) << r.detail;
    EXPECT_TRUE(r.all_good) << r.detail;
}

TEST(PacketTestRun, ReportsWhileItRunsNeverCallPacketsOnTheirWayLost)
{
    // every packet takes 0.5 s; after 3 sends at 100 ms nothing has arrived yet
    test::ScriptedLink link([](long long, double sent, double) -> std::optional<double> { return sent + 0.5; });
    PacketTestRun run(link, plan(20, 100), nullptr);
    std::vector<PacketTestReport> seen;
    run.on_report = [&](const PacketTestReport& r) { seen.push_back(r); };
    const PacketTestReport final = run.run();
    EXPECT_TRUE(final.all_good);
    for (const PacketTestReport& r : seen) {
        if (r.phase == RunPhase::finished)
            continue;
        EXPECT_EQ(r.lost, 0) << r.summary;
        EXPECT_EQ(r.ok + r.in_flight, r.sent) << r.summary;
        EXPECT_NE(r.advice, PacketAdvice::look_at_each_packet) << r.detail;
    }
    EXPECT_GT(seen.size(), 5u);
}

// The plan from its fields, as the tab and the command line both take it: the defaults, 0 as no
// limit, a duration alone as no count, and the first wrong field with its rule and bounds.
// A fitted channel model drives the simulated radio: the packet test counts the losses its
// bursts made, and what it counted, fitted again, has the model's loss rate, bursts and delays
TEST(PacketTestRun, AChannelModelDrivesTheLossesItCounts)
{
    BurstModel model;
    model.interval_s = 0.05;
    model.good = {0.002, 4.0};
    model.bad = ChannelState{0.9, 0.5};  // ten packets at 50 ms, one burst in 4.5 s
    for (int k = 0; k <= 10; ++k)
        model.extra_delay_ms.push_back(2.0 * k);  // 0 to 20 ms beyond the fastest, evenly
    LoraSimConfig config = sim_config();
    config.channel = burst_channel(model);
    ModelLink link(config);
    constexpr long long count = 100000;
    PacketTestRun run(link, plan(count, 50), nullptr);
    std::vector<PacketObservation> seen(static_cast<std::size_t>(count), PacketObservation{true, {}, {}});
    run.on_packet = [&seen](const CountedPacket& p) {
        if (p.number && p.verdict == PacketVerdict::good && *p.number >= 0 && *p.number < count)
            seen[static_cast<std::size_t>(*p.number)] = {false, p.delay ? std::optional(*p.delay * 1000.0) : std::nullopt, {}};
    };
    const PacketTestReport r = run.run();
    ASSERT_EQ(r.outcome.end, RunEnd::finished);
    ASSERT_EQ(r.sent, count);
    EXPECT_EQ(r.lost, static_cast<long long>(link.model().counters(0).packets_lost)) << r.summary;
    EXPECT_EQ(r.ok + r.lost, count) << r.detail;
    // some 1,100 bursts: the time spent in them scatters by 4 %
    EXPECT_NEAR(static_cast<double>(r.lost) / count, model.loss_rate(), 0.15 * model.loss_rate()) << r.summary;
    const BurstModel fitted = fit_burst_model(seen, model.interval_s);
    ASSERT_TRUE(fitted.bad) << "the losses came in bursts";
    EXPECT_NEAR(fitted.mean_burst_packets(), model.mean_burst_packets(), 0.15 * model.mean_burst_packets());
    EXPECT_NEAR(fitted.bad->loss, model.bad->loss, 0.05);
    // the delays beyond the fastest spread as the model's do
    ASSERT_FALSE(fitted.extra_delay_ms.empty());
    EXPECT_NEAR(quantile_at(fitted.extra_delay_ms, 0.5), 10.0, 1.0);
    EXPECT_NEAR(fitted.extra_delay_ms.back(), 20.0, 1.5);
}

TEST(PacketTestPlanFields, TheRulesOfEachField)
{
    constexpr long long NO_LIMIT = std::numeric_limits<long long>::max();
    const std::nullopt_t none = std::nullopt;
    struct Case {
        const char* name;
        PacketTestFields fields;
        long long size, count;
        double interval;
        std::optional<double> duration;
    } good[] = {
        {"defaults", {}, 4, 50, 0.1, none},
        {"as typed", {"16", " 200 ", "12.5", none}, 16, 200, 0.0125, none},
        {"0 is no limit", {"8", "0", "0", none}, 8, NO_LIMIT, 0.0, none},
        {"a duration alone", {none, none, none, "1h30m"}, 4, NO_LIMIT, 0.1, 5400.0},
        {"a count and a duration", {none, "10", none, "90"}, 4, 10, 0.1, 90.0},
        {"the shortest duration", {none, none, none, "0.1"}, 4, NO_LIMIT, 0.1, 0.1},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(c.name);
        const PlanFromFields from = packet_test_plan(c.fields);
        ASSERT_TRUE(from.plan.has_value()) << "wrong: field " << static_cast<int>(from.error->field);
        const PacketTestPlan& p = *from.plan;
        EXPECT_EQ(std::tuple(p.size, p.count, p.duration), std::tuple(c.size, c.count, c.duration));
        EXPECT_DOUBLE_EQ(p.interval, c.interval);
    }
    struct Wrong {
        const char* name;
        PacketTestFields fields;
        PlanField field;
        FieldRule rule;
        double min, max;
    } wrong[] = {
        {"a size below a packet's own bytes", {"3", none, none, none}, PlanField::size, FieldRule::whole_number, 4, 4096},
        {"a size with decimals", {"8.5", none, none, none}, PlanField::size, FieldRule::whole_number, 4, 4096},
        {"a negative count", {none, "-5", none, none}, PlanField::count, FieldRule::whole_number, 0, 100000000},
        {"a count with a unit", {none, "5x", none, none}, PlanField::count, FieldRule::whole_number, 0, 100000000},
        {"an empty count", {none, "", none, none}, PlanField::count, FieldRule::whole_number, 0, 100000000},
        {"a negative pause", {none, none, "-5abc", none}, PlanField::interval, FieldRule::number, 0, 3600000},
        {"no number at all", {none, none, "nan", none}, PlanField::interval, FieldRule::number, 0, 3600000},
        {"a pause over an hour", {none, none, "3600001", none}, PlanField::interval, FieldRule::number, 0, 3600000},
        {"a duration too short", {none, none, none, "0.05"}, PlanField::duration, FieldRule::duration, 0.1, 0},
        {"a duration as no time", {none, none, none, "soon"}, PlanField::duration, FieldRule::duration, 0.1, 0},
        {"the first wrong field", {"2", "x", none, none}, PlanField::size, FieldRule::whole_number, 4, 4096},
    };
    for (const Wrong& c : wrong) {
        SCOPED_TRACE(c.name);
        const PlanFromFields from = packet_test_plan(c.fields);
        ASSERT_TRUE(from.error.has_value() && !from.plan.has_value());
        const FieldError& e = *from.error;
        EXPECT_EQ(std::tuple(e.field, e.rule, e.min, e.max), std::tuple(c.field, c.rule, c.min, c.max));
    }
}

// The event log's RX rows carry the packet number each received packet was matched to, so that
// past 255 packets every RX row still joins its TX row in the CSV (the byte itself is in the hex).
TEST(PacketTestRun, EveryRxRowOfTheCsvNamesThePacketItWasMatchedTo)
{
    LoraSimConfig config = sim_config();
    config.loss = 0.1;  // gaps, so that a byte and a number part ways
    ModelLink link(config);
    DebugLogger log(4000);
    const PacketTestReport r = PacketTestRun(link, plan(700, 50), &log).run();
    ASSERT_GT(r.lost, 0);

    std::map<long long, std::string> tx_hex;  // packet number → its bytes, from the TX rows
    long long rx_rows = 0;
    long long previous = -1;
    for (const LogEvent& e : log.events()) {
        // the row as the CSV has it: timestamp, direction, seq, size, status, note, raw_hex, …
        std::vector<std::string> cells;
        std::stringstream row(csv_row(e));
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(cell);
        ASSERT_GE(cells.size(), 7u) << csv_row(e);
        const long long seq = std::stoll(cells[2]);
        if (cells[1] == "TX") {
            tx_hex[seq] = cells[6];
            continue;
        }
        ++rx_rows;
        SCOPED_TRACE(csv_row(e));
        ASSERT_TRUE(tx_hex.count(seq)) << "an RX row whose number no TX row before it carries";
        EXPECT_EQ(cells[6], tx_hex[seq]);
        EXPECT_EQ(std::stoll(cells[6].substr(2, 2), nullptr, 16), seq % 256) << "the byte stays in the hex";
        EXPECT_GT(seq, previous) << "a FIFO without overtaking: the numbers only rise";
        previous = seq;
    }
    EXPECT_EQ(rx_rows, r.ok);
    EXPECT_EQ(tx_hex.size(), 700u);
    EXPECT_GT(previous, 600);
}
