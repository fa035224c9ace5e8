#include "serial_lib/sweep/rate_sweep.h"
#include "serial_lib/sweep/probe.h"

#include <gtest/gtest.h>

using namespace lora;

namespace {

LoraSimConfig radio(int sf)
{
    LoraSimConfig c;
    c.radio.sf = sf;
    c.radio.bw_khz = 125;
    return c;
}

}  // namespace

TEST(RateSweep, AnswersWithinTenPerCentAboveTheModelsThreshold)
{
    for (int sf : {7, 9}) {
        SCOPED_TRACE("SF" + std::to_string(sf));
        const LoraSimConfig config = radio(sf);
        SweepSettings settings;
        settings.data_slice = 32;
        settings.radio = config.radio;
        RateSweep sweep(settings, [&](const ProbePlan& p) { return probe_on_model(config, p); });
        std::vector<std::string> lines;
        sweep.on_line = [&](const std::string& l) { lines.push_back(l); };
        const auto answers = sweep.run();
        ASSERT_EQ(answers.size(), 5u);
        for (const SizeAnswer& a : answers) {
            SCOPED_TRACE(a.size);
            ASSERT_TRUE(a.answered) << a.note;
            // the true threshold: one packet on air at a time, T(n) each
            const double t = lora_airtime(config.radio, static_cast<std::size_t>(a.size)) * 1000.0;
            EXPECT_GE(a.safe_interval_ms, t) << "an answer below the threshold loses packets";
            EXPECT_LE(a.safe_interval_ms, 1.10 * t);
            EXPECT_NEAR(a.cost_ms, t, 0.01 * t);
            EXPECT_EQ(a.lost, 0);
            ASSERT_TRUE(a.predicted_airtime_ms);
            EXPECT_NEAR(*a.predicted_airtime_ms, t, 1e-9);
            EXPECT_NEAR(a.throughput_bps, a.payload / (a.safe_interval_ms / 1000.0), 1e-6);
        }
        EXPECT_EQ(answers.back().payload, 32);
        EXPECT_TRUE(answers.back().data_frame);
        EXPECT_GE(lines.size(), 10u) << "a line per probe";
        if (sf == 7) {
            // the four test sizes at SF7/125 kHz in at most a minute of link time
            SweepSettings four;
            RateSweep quick(four, [&](const ProbePlan& p) { return probe_on_model(config, p); });
            quick.run();
            EXPECT_LE(quick.link_seconds(), 60.0);
        }
    }
}

TEST(RateSweep, ConfirmationRules)
{
    auto outcome = [](long long sent, long long ok, double trend, double period) {
        ProbeOutcome o;
        o.sent = sent;
        o.ok = ok;
        o.timing.trend_ms_per_packet = trend;
        o.timing.send_period_ms = period;
        return o;
    };
    struct Case {
        const char* name;
        ProbeOutcome o;
        bool passes;
    } cases[] = {
        {"steady", outcome(60, 60, 0.0, 40.0), true},
        {"jitter", outcome(60, 60, 0.02, 40.0), true},
        {"a loss", outcome(60, 59, 0.0, 40.0), false},
        {"a 1 % deficit", outcome(60, 60, 0.4, 40.0), false},
        {"growth too small to matter", outcome(30, 30, 0.06, 10.0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RateSweep::confirmed(c.o), c.passes);
    }
    ProbeOutcome failed = outcome(5, 5, 0.0, 40.0);
    failed.error = "裝置已移除或無回應";
    EXPECT_FALSE(RateSweep::confirmed(failed));
    // the burst never holds more than three quarters of the buffer
    EXPECT_EQ(RateSweep::burst_count(32, 512), 12);
    EXPECT_EQ(RateSweep::burst_count(200, 512), 3);
    EXPECT_EQ(RateSweep::burst_count(4, 512), 20);
}

TEST(RateSweep, CancelLeavesTheRestUnanswered)
{
    const LoraSimConfig config = radio(7);
    int probes = 0;
    RateSweep sweep(SweepSettings{}, [&](const ProbePlan& p) {
        ++probes;
        return probe_on_model(config, p);
    });
    const auto answers = sweep.run([&] { return probes >= 1; });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].answered);
    EXPECT_EQ(probes, 1);
}
