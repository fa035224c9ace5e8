#include "serial_lib/packet_test/adapter_calibration.h"

#include <gtest/gtest.h>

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
        const CalibrationOutcome o = judge_calibration(r, 8);
        EXPECT_EQ(o.delay.has_value(), std::string(c.name) == "good") << c.name << ": " << o.text;
        EXPECT_NE(o.text.find(c.says), std::string::npos) << c.name << ": " << o.text;
        if (o.delay) {
            EXPECT_DOUBLE_EQ(o.delay->median_ms, 2.5);
            EXPECT_EQ(o.delay->size, 8);
        }
    }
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
