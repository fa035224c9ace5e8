#include "serial_lib/packet_test/link_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace lora;

TEST(LinkTiming, DelaysTrendAndVerdict)
{
    struct Case {
        const char* name;
        int packets;
        double period;                        // seconds between sends
        std::function<double(int)> delay;     // seconds, by packet number
        double median_ms, trend_ms;  // nearest-rank median: the lower middle of an even count
        const char* verdict;         // what the line concludes
    };
    const Case cases[] = {
        {"steady link", 50, 0.1, [](int) { return 0.040; }, 40.0, 0.0, "連線跟得上"},
        {"jitter without growth", 50, 0.1, [](int n) { return n % 2 ? 0.042 : 0.038; }, 38.0, 0.0, "連線跟得上"},
        {"backlog grows 1.3 ms a packet", 50, 0.0117, [](int n) { return 0.020 + 0.0013 * n; }, 51.2, 1.3, "已飽和"},
        {"slow growth below 1 % of the period", 50, 0.1, [](int n) { return 0.040 + 0.0005 * n; }, 52.0, 0.5,
         "連線跟得上"},
        // 3 ms of backlog needs 30 packets at 0.1 ms a packet (1 % of 10 ms): 3 packets cannot tell
        {"too few packets to tell", 3, 0.01, [](int n) { return 0.040 + 0.0005 * n; }, 40.5, 0.5, "封包還太少"},
        {"enough packets to tell", 32, 0.01, [](int) { return 0.040; }, 40.0, 0.0, "連線跟得上"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkTiming t;
        for (int n = 0; n < c.packets; ++n) {
            const double sent = n * c.period;
            t.add(n, sent + c.delay(n), c.delay(n));
        }
        const TimingSummary s = t.summary(c.period);
        EXPECT_EQ(s.samples, c.packets);
        ASSERT_TRUE(s.delay_median_ms && s.trend_ms_per_packet && s.receive_period_ms);
        EXPECT_NEAR(*s.delay_median_ms, c.median_ms, 1e-6);
        EXPECT_NEAR(*s.trend_ms_per_packet, c.trend_ms, 0.02);
        EXPECT_EQ(s.saturated, std::string(c.verdict) == "已飽和");
        EXPECT_EQ(s.conclusive, std::string(c.verdict) != "封包還太少");
        EXPECT_NEAR(*s.send_period_ms, c.period * 1000.0, 1e-9);
        // receive period: first to last arrival over the packets between
        const double span = (c.packets - 1) * c.period + c.delay(c.packets - 1) - c.delay(0);
        EXPECT_NEAR(*s.receive_period_ms, span / (c.packets - 1) * 1000.0, 1e-6);
        const std::string line = format_timing(s);
        EXPECT_NE(line.find(c.verdict), std::string::npos) << line;
    }
}

TEST(LinkTiming, QuantilesAndTheEmptyCase)
{
    LinkTiming t;
    EXPECT_EQ(t.summary(std::nullopt).samples, 0);
    EXPECT_FALSE(t.summary(std::nullopt).delay_median_ms);
    // delays 1 … 100 ms in a shuffled order of arrival
    for (int i = 0; i < 100; ++i) {
        const int n = (i * 37) % 100;
        t.add(n, n * 0.01, (n + 1) / 1000.0);
    }
    const TimingSummary s = t.summary(0.01);
    EXPECT_NEAR(*s.delay_min_ms, 1.0, 1e-9);
    EXPECT_NEAR(*s.delay_median_ms, 50.0, 1e-9);
    EXPECT_NEAR(*s.delay_p95_ms, 95.0, 1e-9);
    EXPECT_NEAR(*s.delay_max_ms, 100.0, 1e-9);
    EXPECT_NEAR(*s.trend_ms_per_packet, 1.0, 1e-9);
}
