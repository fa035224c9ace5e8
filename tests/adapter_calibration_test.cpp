#include "serial_lib/packet_test/adapter_calibration.h"

#include <gtest/gtest.h>

#include <optional>

using namespace lora;

namespace {

// a finished calibration in which every packet arrived good, 2–4 ms after its send
PacketTestReport good_run()
{
    PacketTestReport r;
    r.phase = RunPhase::finished;
    r.outcome.end = RunEnd::finished;
    r.count = r.sent = r.ok = CALIBRATION_PACKETS;
    r.timing.samples = r.ok;
    r.timing.delay_min_ms = 2.0;
    r.timing.delay_median_ms = 2.5;
    r.timing.delay_p95_ms = 4.0;
    r.timing.delay_max_ms = 6.0;
    return r;
}

}  // namespace

TEST(AdapterCalibration, OnlyACompleteRunOnAQuietLineWithEveryPacketGoodIsKept)
{
    struct Case {
        const char* name;
        void (*spoil)(PacketTestReport&);
        const char* says;
    };
    const Case cases[] = {
        {"good", [](PacketTestReport&) {}, "校正完成"},
        {"stopped", [](PacketTestReport& r) { r.outcome.end = RunEnd::stopped; }, "校正已停止"},
        {"send failed",
         [](PacketTestReport& r) {
             r.outcome = {RunEnd::send_failed, "寫入逾時"};
         },
         "寫入逾時"},
        {"busy line", [](PacketTestReport& r) { r.settled = false; }, "一直有資料進來"},
        {"one lost", [](PacketTestReport& r) { r.ok -= 1; r.lost = 1; }, "只有 199 包"},
        {"one damaged", [](PacketTestReport& r) { r.ok -= 1; r.crc_fail = 1; }, "只有 199 包"},
        {"cut short", [](PacketTestReport& r) { r.sent = r.ok = 150; }, "150 包中只有 150 包"},
        // every packet as late as a radio makes it: the modules are still on the line
        {"radio", [](PacketTestReport& r) { r.timing.delay_min_ms = 18.9; r.timing.delay_median_ms = 19.0; },
         "模組可能還接著"},
    };
    for (const Case& c : cases) {
        PacketTestReport r = good_run();
        c.spoil(r);
        const CalibrationOutcome o = judge_calibration(r, 8, 115200);
        EXPECT_EQ(o.delay.has_value(), std::string(c.name) == "good") << c.name << ": " << o.text;
        EXPECT_NE(o.text.find(c.says), std::string::npos) << c.name << ": " << o.text;
        if (o.delay) {
            EXPECT_DOUBLE_EQ(o.delay->median_ms, 2.5);
            EXPECT_EQ(o.delay->size, 8);
        }
    }
}

// The judgement as a function of what was measured: 4-byte packets at 115200 baud take 0.35 ms
// of UART time, below which no packet arrives; a delay below it is a send's stamp that came late.
TEST(AdapterCalibration, TheLeastDelayIsWhatTheLineCanDoAndTheLineCarriesOnlyOurPackets)
{
    struct Case {
        const char* name;
        double min_ms, p5_ms, median_ms, p95_ms;
        long long noise_bytes, strangers;
        std::optional<double> kept_least_ms;  // absent: nothing kept
        const char* says;
    };
    const Case cases[] = {
        {"a bare wire", 0.4, 0.6, 2.5, 4.0, 0, 0, 0.4, "校正完成"},
        {"a relay holding every packet 3 ms", 3.0, 3.1, 3.2, 3.6, 0, 0, 3.0, "校正完成"},
        // a few stamps of sends came late: the fastest twentieth is the least delay
        {"late stamps on a wire", 0.0, 0.5, 2.5, 4.0, 0, 0, 0.5, "時間戳記晚了"},
        // "最小 0.0 / 中位 20.2 / p95 34.1 ms": a relay holding 15 ms, a late stamp below it
        {"late stamps on a line as slow as a radio", 0.0, 15.2, 20.2, 34.1, 0, 0, std::nullopt, "模組可能還接著"},
        {"too many late stamps to say", 0.0, 0.1, 2.5, 4.0, 0, 0, std::nullopt, "電腦可能太忙"},
        {"a line as slow as a radio", 18.9, 18.9, 19.0, 19.2, 0, 0, std::nullopt, "模組可能還接著"},
        {"a noise byte on the wire", 0.4, 0.6, 2.5, 4.0, 1, 0, std::nullopt, "1 bytes 不屬於任何封包"},
        {"packets not sent by this run", 0.4, 0.6, 2.5, 4.0, 0, 2, std::nullopt, "收到 2 包重複或不是這次送出的"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketTestReport r = good_run();
        r.timing.delay_min_ms = c.min_ms;
        r.timing.delay_p5_ms = c.p5_ms;
        r.timing.delay_median_ms = c.median_ms;
        r.timing.delay_p95_ms = c.p95_ms;
        r.noise_bytes = c.noise_bytes;
        r.foreign = c.strangers;
        const CalibrationOutcome o = judge_calibration(r, 4, 115200);
        EXPECT_NE(o.text.find(c.says), std::string::npos) << o.text;
        ASSERT_EQ(o.delay.has_value(), c.kept_least_ms.has_value()) << o.text;
        if (o.delay) {
            EXPECT_DOUBLE_EQ(o.delay->min_ms, *c.kept_least_ms);
            EXPECT_DOUBLE_EQ(o.delay->median_ms, c.median_ms);
            EXPECT_DOUBLE_EQ(o.delay->p95_ms, c.p95_ms);
        } else {
            EXPECT_NE(o.text.find("沒有保存校正結果"), std::string::npos) << o.text;
        }
    }
    // the line's own time: at 9600 baud 4 bytes take 4.2 ms, and a 2 ms delay is a late stamp
    PacketTestReport slow = good_run();
    slow.timing.delay_min_ms = 2.0;
    slow.timing.delay_p5_ms = 4.3;
    EXPECT_NE(judge_calibration(slow, 4, 9600).text.find("4.17 ms"), std::string::npos);
    EXPECT_DOUBLE_EQ(judge_calibration(slow, 4, 9600).delay->min_ms, 4.3);
}

TEST(AdapterCalibration, ThePlanLeavesTheWireIdleBetweenPackets)
{
    const PacketTestPlan fast = calibration_plan(4, 115200);
    EXPECT_EQ(fast.count, CALIBRATION_PACKETS);
    EXPECT_DOUBLE_EQ(fast.interval, 0.02);
    // 32 bytes at 9600 baud take 33 ms on the wire
    EXPECT_NEAR(calibration_plan(32, 9600).interval, 5 * 32 * 10 / 9600.0, 1e-9);
    EXPECT_TRUE(fast.settle_limit);
}

TEST(AdapterCalibration, TheTimingLineShowsTheRadiosDelayAndSaysSo)
{
    TimingSummary t;
    t.samples = 50;
    t.send_period_ms = 100.0;
    t.delay_min_ms = 20.0;
    t.delay_median_ms = 25.0;
    t.delay_p95_ms = 30.0;
    t.delay_max_ms = 41.0;
    AdapterDelay adapters{15.0, 16.0, 17.5, 200, 4};
    EXPECT_NE(format_timing(t).find("延遲 最小 20.0 / 中位 25.0 / p95 30.0 / 最大 41.0 ms"), std::string::npos);
    const std::string line = format_timing(t, adapters);
    EXPECT_NE(line.find("無線延遲 (已扣除轉接器校正的 16.0 ms) 最小 4.0 / 中位 9.0 / p95 14.0 / 最大 25.0 ms"),
              std::string::npos)
        << line;
    // adapters measured slower than this run's fastest packet: never a delay below zero
    adapters.median_ms = 22.0;
    EXPECT_NE(format_timing(t, adapters).find("最小 0.0 / 中位 3.0"), std::string::npos) << format_timing(t, adapters);
}
