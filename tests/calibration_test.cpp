#include "serial_lib/device/device_pair.h"
#include "pseudo_tty.h"
#include "test_platform.h"
#include "serial_lib/base/format.h"
#include "serial_lib/packet_test/adapter_calibration.h"
#include "serial_lib/protocol/packet.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace lora;
using namespace std::chrono_literals;

namespace {

CalibrationOutcome calibrate(DevicePair& devices, long long size = 4)
{
    PacketTestRun run(devices.link(), calibration_plan(size, devices.tx()->baudrate()), nullptr);
    return judge_calibration(run.run(), size, devices.tx()->baudrate());
}

}  // namespace

// adapters that hold every byte 3 ms: the calibration finds those 3 ms, and a packet test over
// the same ports shows its delays without them
TEST(Calibration, ARelaysKnownDelayIsMeasuredAndTakenOffLaterDelays)
{
    constexpr double added_ms = 3.0;
    // what the same ports and relay take without the delay: the machine's own (a few tenths of a
    // millisecond natively, several under Wine's serial emulation)
    double bare_ms = 0.0;
    {
        test::PtyLink bare;
        DevicePair devices({bare.a(), bare.b()});
        PacketTestRun run(devices.link(), calibration_plan(4, devices.tx()->baudrate()), nullptr);
        const PacketTestReport r = run.run();
        ASSERT_TRUE(r.timing.delay_median_ms) << r.summary;
        bare_ms = *r.timing.delay_median_ms;
    }
    test::PtyLink wire({}, std::chrono::milliseconds(static_cast<int>(added_ms)));
    DevicePair devices({wire.a(), wire.b()});
    PacketTestRun run(devices.link(), calibration_plan(4, devices.tx()->baudrate()), nullptr);
    const PacketTestReport measured = run.run();
    const CalibrationOutcome c = judge_calibration(measured, 4, devices.tx()->baudrate());
    // ports that deliver what comes late by steps of several ms (Wine's emulated COM ports): the
    // relay's 3 ms may put every packet past what a calibration asks of a bare wire
    if (!test::port_timing().delays_bounded_above && !c.delay && c.text.find("模組可能還接著") != std::string::npos)
        GTEST_SKIP() << "the ports with the relay were as slow as a radio (" << bare_ms
                     << " ms without it at the median): " << c.text;
    ASSERT_TRUE(c.delay) << c.text;
    EXPECT_EQ(c.delay->packets, CALIBRATION_PACKETS);
    // A packet arrives no sooner than the relay lets it go, counted from when its bytes left the
    // driver; its send is stamped once the driver has said so, which the sender asks at most a
    // millisecond apart (and a busy machine may stamp one later still: the median is not moved by
    // a few). The rest is what the bare relay takes, give or take the machine's scheduling —
    // on a Unix pseudo-terminal; under Wine no more than the lower bound holds.
    EXPECT_GE(c.delay->median_ms, added_ms - 1.0);
    EXPECT_LE(c.delay->min_ms, c.delay->median_ms);
    EXPECT_LE(c.delay->median_ms, c.delay->p95_ms);
    if (test::port_timing().delays_bounded_above)
        EXPECT_LT(c.delay->median_ms, bare_ms + 2 * added_ms) << "the bare relay took " << bare_ms << " ms";
    else
        std::printf("the bare relay took %.1f ms, with %.0f ms held %.1f ms\n", bare_ms, added_ms, c.delay->median_ms);
    EXPECT_NE(c.text.find(format_adapter_delay(*c.delay)), std::string::npos) << c.text;

    PacketTestPlan plan;
    plan.count = 20;
    plan.interval = 0.02;
    plan.adapters = c.delay;
    PacketTestRun test(devices.link(), plan, nullptr);
    const PacketTestReport r = test.run();
    ASSERT_EQ(r.ok, 20) << r.summary;
    ASSERT_TRUE(r.timing.delay_median_ms);
    // the figures the run keeps are what was measured; the line shows them less the adapters
    EXPECT_GE(*r.timing.delay_median_ms, added_ms - 1.0);
    EXPECT_NE(r.timing_text.find(fill("已扣除轉接器校正的 %1 ms", {format_fixed(c.delay->median_ms, 1)})),
              std::string::npos)
        << r.timing_text;
}

TEST(Calibration, ALineThatLosesBytesIsNotKept)
{
    // every fourth chunk dropped on the way: not a bare wire
    int n = 0;
    test::PtyLink wire([&n](Bytes chunk) { return ++n % 4 == 0 ? Bytes() : chunk; });
    DevicePair devices({wire.a(), wire.b()});
    const CalibrationOutcome c = calibrate(devices);
    EXPECT_FALSE(c.delay);
    EXPECT_NE(c.text.find("沒有保存校正結果"), std::string::npos) << c.text;
}

// a relay that holds every packet as long as a radio's air time is no bare wire: nothing is kept
TEST(Calibration, ALineAsSlowAsARadioIsNotKept)
{
    test::PtyLink wire({}, std::chrono::milliseconds(15));
    DevicePair devices({wire.a(), wire.b()});
    const CalibrationOutcome c = calibrate(devices);
    EXPECT_FALSE(c.delay);
    EXPECT_NE(c.text.find("模組可能還接著"), std::string::npos) << c.text;
}

// a wire (3 ms slow, which a clean calibration keeps) that adds one stray byte, a packet's own
// first byte, halfway through the run or after its last packet: no bare wire, nothing is kept
TEST(Calibration, ALineThatAddsAByteIsNotKept)
{
    for (const std::size_t after : {std::size_t{400}, std::size_t{4 * CALIBRATION_PACKETS}}) {
        SCOPED_TRACE(testing::Message() << "after byte " << after);
        std::size_t passed = 0;
        test::PtyLink wire([&passed, after](Bytes chunk) {
            const bool crosses = passed < after && passed + chunk.size() >= after;
            passed += chunk.size();
            if (crosses)
                chunk += static_cast<char>(TEST_MAGIC);
            return chunk;
        }, std::chrono::milliseconds(3));
        DevicePair devices({wire.a(), wire.b()});
        const CalibrationOutcome c = calibrate(devices);
        EXPECT_FALSE(c.delay) << c.text;
        EXPECT_NE(c.text.find("沒有保存校正結果"), std::string::npos) << c.text;
    }
}
