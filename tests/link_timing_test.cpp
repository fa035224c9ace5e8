#include "serial_lib/packet_test/link_timing.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/model/model_link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <random>

using namespace lora;

namespace {

// A run on paper: packet n is sent at n × period; `arrival(n)` says when it arrives (seconds
// after its send), or nothing when it is lost.
struct PaperRun {
    int packets;
    double period;
    std::function<std::optional<double>(int)> delay;
};

TimingSummary judge(const PaperRun& r)
{
    LinkTiming t;
    long long lost = 0;
    // arrivals come in the order of time, whatever the packet numbers
    std::vector<std::pair<double, int>> arrivals;
    for (int n = 0; n < r.packets; ++n) {
        if (const auto d = r.delay(n))
            arrivals.emplace_back(n * r.period + *d, n);
        else
            ++lost;
    }
    std::sort(arrivals.begin(), arrivals.end());
    for (const auto& [at, n] : arrivals)
        t.add(n, at, at - n * r.period);
    return t.summary({r.period, lost});
}

// a FIFO module: one packet on air at a time for `cost` seconds, at most `queue` waiting; what
// comes while the queue is full is dropped, and `air_loss(n)` loses an aired packet
PaperRun module(int packets, double period, double cost, int queue, std::function<bool(int)> air_loss = {})
{
    std::vector<std::optional<double>> delays(static_cast<std::size_t>(packets));
    std::vector<double> ends;  // when the packets in the module leave the air
    for (int n = 0; n < packets; ++n) {
        const double sent = n * period;
        std::erase_if(ends, [sent](double e) { return e <= sent; });
        if (static_cast<int>(ends.size()) > queue)
            continue;  // dropped at the full buffer
        const double start = ends.empty() ? sent : std::max(sent, ends.back());
        ends.push_back(start + cost);
        if (!air_loss || !air_loss(n))
            delays[static_cast<std::size_t>(n)] = start + cost - sent;
    }
    return {packets, period, [delays](int n) { return delays[static_cast<std::size_t>(n)]; }};
}

}  // namespace

TEST(LinkTiming, EachRuleOnARunItCanJudge)
{
    std::mt19937 rng(3);
    std::vector<double> jitter(1000);
    for (double& j : jitter)
        j = std::uniform_real_distribution<double>(0.0, 0.004)(rng);
    // a module airing 20.0 ms a packet, sent one every 19.9 ms, behind USB adapters that add up
    // to 4 ms: the delay rises 0.1 ms a packet, 100 ms over the run, and never comes back down
    const PaperRun slow_module = module(1000, 0.0199, 0.0200, 10000);
    const PaperRun slow_behind_adapters{1000, 0.0199, [&](int n) -> std::optional<double> {
                                            return *slow_module.delay(n) + jitter[static_cast<std::size_t>(n)];
                                        }};
    struct Case {
        const char* name;
        PaperRun run;
        LinkVerdict verdict;
        std::optional<double> cost_ms;  // what the line must say a packet costs
        long long stalls;
    };
    const Case cases[] = {
        {"steady link", {50, 0.1, [](int) { return 0.040; }}, LinkVerdict::keeps_up, {}, 0},
        {"jitter of a USB adapter", {200, 0.02, [&](int n) { return 0.016 + jitter[static_cast<std::size_t>(n)]; }},
         LinkVerdict::keeps_up, {}, 0},
        // no share of the period is too small for a growth the run measured plainly: 24.5 ms
        {"slow growth at 0.5 % of the period", {50, 0.1, [](int n) { return 0.040 + 0.0005 * n; }},
         LinkVerdict::backlog_grows, 100.5, 0},
        {"0.5 % too slow behind jittering adapters", slow_behind_adapters, LinkVerdict::backlog_grows, 20.0, 0},
        // the run ended while its last packets were held: that rise has not come back down
        {"a rise at the very end is no stall", {100, 0.0453, [](int n) { return n >= 98 ? 0.200 : 0.025; }},
         LinkVerdict::keeps_up, {}, 0},
        // 3 ms of backlog needs 30 packets at 0.1 ms a packet (1 % of 10 ms): 3 cannot tell
        {"too few packets to tell", {3, 0.01, [](int n) { return 0.040 + 0.0005 * n; }}, LinkVerdict::too_few, {}, 0},
        {"the queue grows: every packet aired, later and later", module(100, 0.008, 0.0155, 10000),
         LinkVerdict::backlog_grows, 15.5, 0},
        // half the aired packets lost: the time between arrivals doubles, the cost does not
        {"the queue grows and half the packets are lost on the air",
         module(100, 0.008, 0.0155, 10000, [](int n) { return n % 4 == 1 || n % 4 == 2; }),
         LinkVerdict::backlog_grows, 15.5, 0},
        // a 4-packet buffer fills at once: the delay sits on a plateau and the module drops
        {"a full buffer drops what it cannot air", module(300, 0.0091, 0.0155, 4), LinkVerdict::drops_at_module,
         15.5, 0},
        // the queue fills for a while, then the full buffer drops: still the real cost
        {"the buffer fills, then drops", module(1000, 0.005, 0.0155, 128), LinkVerdict::drops_at_module, 15.5, 0},
        // one packet held 150 ms by a busy channel, the ones behind it drain: no saturation
        {"one stall in a link that keeps up",
         {100, 0.0453,
          [](int n) {
              const double base = 0.025;
              if (n < 45)
                  return base;
              return std::max(base, 0.150 + base - (n - 45) * (0.0453 - 0.0155));
          }},
         LinkVerdict::keeps_up, {}, 1},
        // random loss on a link that keeps up is loss, not a full buffer
        {"random loss where the link keeps up", {200, 0.05, [](int n) {
                                                     return n % 3 == 0 ? std::optional<double>() : 0.020;
                                                 }},
         LinkVerdict::keeps_up, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimingSummary s = judge(c.run);
        EXPECT_EQ(verdict_key(s.verdict), std::string(verdict_key(c.verdict))) << format_timing(s);
        if (c.cost_ms) {
            ASSERT_TRUE(s.cost_ms.has_value());
            EXPECT_NEAR(*s.cost_ms, *c.cost_ms, 0.05 * *c.cost_ms) << format_timing(s);
            EXPECT_NE(format_timing(s).find("每包實際成本約 " + std::to_string(static_cast<int>(*c.cost_ms))),
                      std::string::npos)
                << format_timing(s);
        }
        EXPECT_EQ(s.stalls.count, c.stalls);
        const std::string line = format_timing(s);
        switch (c.verdict) {
        case LinkVerdict::keeps_up:
            EXPECT_NE(line.find("連線跟得上"), std::string::npos) << line;
            break;
        case LinkVerdict::backlog_grows:
            EXPECT_NE(line.find("已飽和"), std::string::npos) << line;
            break;
        case LinkVerdict::drops_at_module:
            EXPECT_NE(line.find("模組丟掉"), std::string::npos) << line;
            break;
        case LinkVerdict::too_few:
            EXPECT_NE(line.find("封包還太少"), std::string::npos) << line;
            break;
        }
    }
}

// A link that kept up for two thirds of the run and then fell behind: the line names the last
// stretch's own figures, not the whole run's periods (which were the same and cannot be "longer")
TEST(LinkTiming, AGrowthOfTheLastThirdIsToldWithThatThirdsFigures)
{
    const TimingSummary s = judge({900, 0.020, [](int n) { return 0.025 + (n < 600 ? 0.0 : 0.0003 * (n - 600)); }});
    ASSERT_EQ(verdict_key(s.verdict), std::string(verdict_key(LinkVerdict::backlog_grows))) << format_timing(s);
    EXPECT_TRUE(s.grows_lately_only) << format_timing(s);
    const std::string line = format_timing(s);
    EXPECT_NE(line.find("最後這段的接收週期 20.3"), std::string::npos) << line;
    EXPECT_NE(line.find("延遲在最後 29"), std::string::npos) << line;
    EXPECT_NE(line.find("每包實際成本約 20.3"), std::string::npos) << line;
    EXPECT_EQ(line.find("長 -"), std::string::npos) << line;
}

TEST(LinkTiming, AStallIsNamedWithItsLengthAndPacket)
{
    LinkTiming t;
    for (int n = 0; n < 100; ++n) {
        const double delay = n == 45 ? 0.175 : n == 46 ? 0.130 : 0.025;
        t.add(n, n * 0.0453 + delay, delay);
    }
    const TimingSummary s = t.summary({0.0453, 0});
    EXPECT_EQ(s.verdict, LinkVerdict::keeps_up);
    EXPECT_EQ(s.stalls.count, 1);
    EXPECT_NEAR(s.stalls.longest_ms, 150.0, 1e-6);
    EXPECT_EQ(s.stalls.longest_packet, 45);
    EXPECT_NE(format_timing(s).find("另有 1 次停頓 150 ms (SEQ 45)"), std::string::npos) << format_timing(s);
}

TEST(LinkTiming, AReceivePeriodNeitherLossNorTheSendPeriodStretches)
{
    // every packet aired back to back, every other one lost: arrivals 31 ms apart, the link's
    // time per packet 15.5 ms
    const TimingSummary s = judge(module(60, 0.008, 0.0155, 10000, [](int n) { return n % 2 == 1; }));
    ASSERT_TRUE(s.receive_period_ms.has_value());
    EXPECT_NEAR(*s.receive_period_ms, 15.5, 0.2);
}

TEST(LinkTiming, ADelayBelowZeroIsNoDelay)
{
    // over a direct wire a packet can arrive before its send call returned
    LinkTiming t;
    t.add(0, 1.0, -0.00002);
    t.add(1, 1.1, 0.0001);
    const TimingSummary s = t.summary({0.1, 0});
    EXPECT_EQ(*s.delay_min_ms, 0.0);
    EXPECT_EQ(format_timing(s).find("-0.0"), std::string::npos) << format_timing(s);
}

TEST(LinkTiming, QuantilesAndTheEmptyCase)
{
    LinkTiming t;
    EXPECT_EQ(t.summary({}).samples, 0);
    EXPECT_FALSE(t.summary({}).delay_median_ms);
    // delays 1 … 100 ms in a shuffled order of arrival
    for (int i = 0; i < 100; ++i) {
        const int n = (i * 37) % 100;
        t.add(n, n * 0.01, (n + 1) / 1000.0);
    }
    const TimingSummary s = t.summary({0.01, 0});
    EXPECT_NEAR(*s.delay_min_ms, 1.0, 1e-9);
    EXPECT_NEAR(*s.delay_median_ms, 50.0, 1e-9);
    EXPECT_NEAR(*s.delay_p95_ms, 95.0, 1e-9);
    EXPECT_NEAR(*s.delay_max_ms, 100.0, 1e-9);
    EXPECT_NEAR(*s.trend_ms_per_packet, 1.0, 1e-9);
}

TEST(LinkTiming, OneGrowthRuleForTheWholeProgram)
{
    struct Case {
        double per_packet_ms, low_ms;  // the growth and the low end of its range
        long long span;
        bool grows;
    } cases[] = {
        {0.10, 0.09, 1000, true},      // 0.5 % of 20 ms: 100 ms over 1000 packets
        {0.10, -0.01, 1000, false},    // its range reaches below zero: no telling it from none
        {0.10, 0.03, 99, false},       // 2.97 ms at the low end is not yet a backlog
        {0.10, 0.03, 100, true},
        {0.001, 0.0005, 100000, true}, // no share of the period is too small: 50 ms over a long run
        {0.0, 0.0, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.per_packet_ms << " (from " << c.low_ms << ") ms/packet over " << c.span);
        EXPECT_EQ(backlog_grows({c.per_packet_ms, c.low_ms, 2 * c.per_packet_ms - c.low_ms, c.span}), c.grows);
    }
    EXPECT_FALSE(can_show_growth(10.0, 29));
    EXPECT_TRUE(can_show_growth(10.0, 30));
    // a growth no larger than the delays scatter about it is the ports' steps, not a backlog
    EXPECT_FALSE(backlog_grows({0.20, 0.19, 0.21, 29, 15.0}));
    EXPECT_TRUE(backlog_grows({0.20, 0.19, 0.21, 100, 15.0}));
}

// A port that hands over what arrived in steps of 15 ms (as Wine's serial ports do, and an adapter
// with a long latency timer): the stamps scatter the delays by up to a step. A link that keeps up
// is not called growing for that; one that is 3 % too slow still is.
TEST(LinkTiming, APortsStepsAreNotABacklog)
{
    const auto stepped = [](PaperRun r) {
        const auto inner = r.delay;
        const double period = r.period;
        r.delay = [inner, period](int n) -> std::optional<double> {
            const auto d = inner(n);
            if (!d)
                return std::nullopt;
            const double at = n * period + *d;
            return std::ceil(at / 0.015) * 0.015 - n * period;
        };
        return r;
    };
    const TimingSummary kept = judge(stepped(module(30, 0.031, 0.0257, 100)));
    EXPECT_EQ(verdict_key(kept.verdict), std::string("keeps_up"));
    const TimingSummary behind = judge(stepped(module(300, 0.025, 0.0257, 1000)));
    EXPECT_EQ(verdict_key(behind.verdict), std::string("backlog_grows"));
}

namespace {

// A PC that falls behind once, at the send numbered `at_send`: its reader is held off from then on
// for `reader_held` seconds and then takes everything that came meanwhile at once, stamped as it
// reads it; or that send returns `sender_held` seconds late (its bytes went at once), and the
// sender catches up with the packets it owes.
class PcFallsBehind : public Link {
public:
    struct Hiccup {
        long long at_send = -1;
        double reader_held = 0.0, sender_held = 0.0;
    };
    PcFallsBehind(Link& inner, Hiccup h) : inner_(inner), h_(h) {}

    Stamp now() override { return inner_.now(); }
    SendStamps send(BytesView data) override
    {
        SendStamps s = inner_.send(data);
        if (sends_++ != h_.at_send)
            return s;
        from_ = now().mono;
        if (h_.sender_held > 0.0) {
            // the reader goes on meanwhile: what arrives is taken with its own stamps
            const double until = now().mono + h_.sender_held;
            while (auto c = pull(until))
                ready_.push_back(std::move(*c));
            s.end = now();
        }
        return s;
    }
    std::optional<StampedChunk> receive(double deadline) override
    {
        if (!ready_.empty()) {
            StampedChunk c = std::move(ready_.front());
            ready_.pop_front();
            return c;
        }
        return pull(deadline);
    }
    void wake() override { inner_.wake(); }
    void discard_input() override
    {
        ready_.clear();
        held_.clear();
        inner_.discard_input();
    }
    double last_arrival() const override { return inner_.last_arrival(); }
    std::optional<std::string> rx_failure() const override { return inner_.rx_failure(); }

private:
    // the next chunk as the reader sees it, by `deadline`
    std::optional<StampedChunk> pull(double deadline)
    {
        const double end = from_ + h_.reader_held;
        for (;;) {
            if (!held_.empty() && now().mono >= end) {
                StampedChunk c = std::move(held_.front());
                held_.pop_front();
                c.arrival = {end, end};
                return c;
            }
            auto c = inner_.receive(held_.empty() ? deadline : std::min(deadline, end));
            if (!c) {
                if (!held_.empty() && now().mono >= end)
                    continue;
                return std::nullopt;
            }
            if (c->arrival.mono >= from_ && c->arrival.mono < end) {
                held_.push_back(std::move(*c));
                continue;
            }
            if (!held_.empty()) {  // after the hiccup: what it held comes first
                held_.push_back(std::move(*c));
                continue;
            }
            return c;
        }
    }

    Link& inner_;
    Hiccup h_;
    long long sends_ = 0;
    double from_ = 0.0;  // the reader is held off from then
    std::deque<StampedChunk> ready_, held_;
};

}  // namespace

// The module model keeps up with 8-byte packets every 40 ms; the PC falls behind once, late in
// the run: the delays of the packets it read late rise with it. That is the PC's, not the
// module's backlog: the verdict says the link keeps up and that the PC was behind. A module that
// really cannot keep up is still called so.
TEST(LinkTiming, APcThatFellBehindIsNotTheModulesBacklog)
{
    LoraSimConfig config;
    config.radio.bw_khz = 250;
    struct Case {
        const char* name;
        PcFallsBehind::Hiccup hiccup;
        double interval_ms;
        LinkVerdict verdict;
        bool pc_behind;  // the growth at the end was the PC's, and the line says so
    } cases[] = {
        // its last packets came all at once: their delays rise to the end of the run
        {"the reader held off 400 ms, to the end", {42, 0.400, 0.0}, 40, LinkVerdict::keeps_up, true},
        // one stall, then every packet on time again: the growth of the run is nothing
        {"the reader held off 200 ms, then on time", {42, 0.200, 0.0}, 40, LinkVerdict::keeps_up, false},
        // a send stamped late has no delay to speak of; the pace is said to be the PC's
        {"a send 200 ms late", {42, 0.0, 0.200}, 40, LinkVerdict::keeps_up, false},
        {"no hiccup", {}, 40, LinkVerdict::keeps_up, false},
        {"the reader held off 100 ms on a module that cannot keep up", {42, 0.100, 0.0}, 8,
         LinkVerdict::backlog_grows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.buffer = 16000;
        ModelLink model(config);
        PcFallsBehind link(model, c.hiccup);
        PacketTestPlan plan;
        plan.size = 8;
        plan.count = 50;
        plan.interval = c.interval_ms / 1000.0;
        PacketTestRun run(link, plan, nullptr);
        const PacketTestReport r = run.run();
        EXPECT_EQ(r.ok, 50) << r.summary;
        EXPECT_EQ(verdict_key(r.timing.verdict), std::string(verdict_key(c.verdict))) << r.timing_text;
        EXPECT_EQ(r.timing.pc_behind, c.pc_behind) << r.timing_text;
        EXPECT_EQ(r.timing_text.find("電腦一度來不及") != std::string::npos, c.pc_behind) << r.timing_text;
        if (c.verdict == LinkVerdict::keeps_up) {
            EXPECT_NE(r.timing_text.find("連線跟得上"), std::string::npos) << r.timing_text;
        }
    }
}
