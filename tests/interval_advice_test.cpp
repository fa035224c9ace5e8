// What an interval means on the air, against figures worked out by hand from the air-time
// formula (SX127x datasheet), the UART time (10 bits a byte) and the regional limits.

#include "serial_lib/radio/interval_advice.h"

#include <gtest/gtest.h>

using namespace lora;

namespace {

LoraRadio radio(int sf, double bw_khz)
{
    LoraRadio r;
    r.sf = sf;
    r.bw_khz = bw_khz;
    return r;
}

}  // namespace

TEST(IntervalAdvice, DutyCycleAndTheShortestIntervalsByHand)
{
    struct Case {
        const char* name;
        LoraRadio radio;
        std::size_t bytes;
        double interval_ms;
        RegionRule rule;
        double airtime_ms, period_ms, duty_pct;
        bool keeps_up;
        std::optional<double> region_min_ms;
        bool dwell_broken;
        double suggested_ms;
    };
    // SF7/125: symbol 1.024 ms; 4 bytes: (8 + 4.25) + 8 + ceil(48 / 28) × 5 = 30.25 symbols = 30.976 ms;
    // UART 40 bits at 115200 = 0.347 ms
    // SF7/250: symbol 0.512 ms; 8 bytes: 12.25 + 8 + ceil(80 / 28) × 5 = 35.25 symbols = 18.048 ms;
    // UART 0.694 ms
    // SF12/125: symbol 32.768 ms, low data rate on; 32 bytes: 12.25 + 8 + ceil(252 / 40) × 5
    // = 55.25 symbols = 1810.432 ms
    // the interval is the period from one packet's start to the next; the UART time sets it only
    // where it is longer
    const Case cases[] = {
        {"no rule, 100 ms", radio(7, 125), 4, 100.0, RegionRule::none_rule(), 30.976, 100.0, 30.976, true,
         std::nullopt, false, 31.0},
        {"1 % duty: 3097.6 ms a period", radio(7, 125), 4, 100.0, RegionRule::duty_cycle(1), 30.976, 100.0, 30.976,
         true, 3097.6, false, 3097.6},
        {"10 % duty", radio(7, 125), 4, 1000.0, RegionRule::duty_cycle(10), 30.976, 1000.0, 3.0976, true, 309.8,
         false, 309.8},
        {"2.5 % duty (custom)", radio(7, 125), 4, 1000.0, RegionRule::duty_cycle(2.5), 30.976, 1000.0, 3.0976, true,
         1239.1, false, 1239.1},
        {"SF7/250, 8 bytes at 20 ms", radio(7, 250), 8, 20.0, RegionRule::none_rule(), 18.048, 20.0, 90.24, true,
         std::nullopt, false, 18.1},
        {"SF7/250, 8 bytes at 5 ms: the module falls behind", radio(7, 250), 8, 5.0, RegionRule::none_rule(), 18.048,
         5.0, 100.0, false, std::nullopt, false, 18.1},
        {"SF7/250, 8 bytes at 0.5 ms: the UART sets the period", radio(7, 250), 8, 0.5, RegionRule::none_rule(),
         18.048, 0.694, 100.0, false, std::nullopt, false, 18.1},
        {"a 400 ms dwell kept", radio(7, 125), 4, 100.0, RegionRule::dwell(400), 30.976, 100.0, 30.976, true,
         std::nullopt, false, 31.0},
        {"a 400 ms dwell broken by SF12", radio(12, 125), 32, 2000.0, RegionRule::dwell(400), 1810.432, 2000.0,
         90.5216, true, std::nullopt, true, 1810.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AirFigures f = air_figures(c.radio, c.bytes, c.interval_ms, 115200, c.rule);
        EXPECT_NEAR(f.airtime_ms, c.airtime_ms, 0.001);
        EXPECT_NEAR(f.period_ms, c.period_ms, 0.001);
        EXPECT_NEAR(f.duty_pct, c.duty_pct, 0.001);
        EXPECT_EQ(f.keeps_up, c.keeps_up);
        EXPECT_EQ(f.region_min_interval_ms.has_value(), c.region_min_ms.has_value());
        if (c.region_min_ms && f.region_min_interval_ms) {
            EXPECT_NEAR(*f.region_min_interval_ms, *c.region_min_ms, 1e-9);
        }
        EXPECT_EQ(f.dwell_broken, c.dwell_broken);
        EXPECT_NEAR(f.suggested_interval_ms, c.suggested_ms, 1e-9);
    }
}

TEST(IntervalAdvice, RegionRulesAsStored)
{
    const struct {
        const char* text;
        std::optional<std::string> key;  // as written back; absent: refused
    } cases[] = {
        {"none", "none"}, {"", "none"}, {"duty:1", "duty:1"}, {"duty:10", "duty:10"}, {"duty:2.5", "duty:2.5"},
        {"dwell:400", "dwell:400"}, {"duty:0", std::nullopt}, {"duty:101", std::nullopt}, {"duty:x", std::nullopt},
        {"eu", std::nullopt}, {"dwell:-1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto rule = parse_region(c.text);
        EXPECT_EQ(rule.has_value(), c.key.has_value()) << c.text;
        if (rule && c.key) {
            EXPECT_EQ(region_key(*rule), *c.key) << c.text;
        }
    }
}

TEST(IntervalAdvice, TheLongestKnownNeedWinsAndSaysWhatAskedForIt)
{
    using Basis = IntervalNeed::Basis;
    // SF7/125, 4 bytes: 31.0 ms by the air time; under a 1 % duty cycle 3097.6 ms by the rule
    const AirFigures free_air = air_figures(radio(7, 125), 4, 100.0, 115200, RegionRule::none_rule());
    const AirFigures duty_air = air_figures(radio(7, 125), 4, 100.0, 115200, RegionRule::duty_cycle(1));
    const struct {
        const char* name;
        std::optional<AirFigures> air;
        std::optional<double> measured_ms;
        std::optional<IntervalNeed> need;  // absent: nothing known
    } cases[] = {
        {"nothing known", std::nullopt, std::nullopt, std::nullopt},
        {"the air time alone", free_air, std::nullopt, IntervalNeed{31.0, Basis::airtime}},
        {"the rule asks for more than the air time", duty_air, std::nullopt, IntervalNeed{3097.6, Basis::region_rule}},
        {"a sweep measured more than the air time", free_air, 42.5, IntervalNeed{42.5, Basis::measured}},
        {"a sweep measured less than the air time", free_air, 20.0, IntervalNeed{31.0, Basis::airtime}},
        {"a sweep measured exactly the air time's", free_air, 31.0, IntervalNeed{31.0, Basis::airtime}},
        {"a sweep measured less than the rule", duty_air, 42.5, IntervalNeed{3097.6, Basis::region_rule}},
        {"a sweep without radio settings", std::nullopt, 42.5, IntervalNeed{42.5, Basis::measured}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto need = interval_need(c.air, c.measured_ms);
        ASSERT_EQ(need.has_value(), c.need.has_value());
        if (need && c.need) {
            EXPECT_NEAR(need->interval_ms, c.need->interval_ms, 1e-9);
            EXPECT_EQ(need->basis, c.need->basis);
        }
    }
}

TEST(IntervalAdvice, EverySubPacketOfAFrameIsCounted)
{
    // SF7/250: symbol 0.512 ms, preamble and header 12.25 symbols = 6.272 ms; payload symbols
    // 8 + ceil((8 × bytes + 16) / 28) × 5:
    //   240 bytes: 8 + 70 × 5 = 358 → 189.568 ms     60 bytes: 8 + 18 × 5 = 98 → 56.448 ms
    //   100 bytes: 8 + 30 × 5 = 158 → 87.168 ms      64 bytes: 8 + 19 × 5 = 103 → 59.008 ms
    //     1 byte (and none): 8 + 1 × 5 = 13 → 12.928 ms
    // at a 1000 ms interval the duty cycle is a tenth of the air time; a 10 % rule asks for ten
    // times the air time, and a 100 ms dwell rule limits each sub-packet on its own
    struct Case {
        const char* name;
        int sub_packet;
        std::size_t bytes;
        std::size_t sub_packets;
        double airtime_ms, transmission_ms;
        double shortest_ms;    // no rule: the whole frame's air time, up to a tenth
        double region_min_ms;  // 10 % duty
        bool dwell_broken;     // 100 ms dwell
    };
    const Case cases[] = {
        {"100 bytes within one sub-packet of 240", 240, 100, 1, 87.168, 87.168, 87.2, 871.7, false},
        {"300 bytes as 240 + 60", 240, 300, 2, 246.016, 189.568, 246.1, 2460.2, true},
        {"exactly two sub-packets of 240", 240, 480, 2, 379.136, 189.568, 379.2, 3791.4, true},
        {"two sub-packets of 240 and one byte", 240, 481, 3, 392.064, 189.568, 392.1, 3920.7, true},
        {"exactly two sub-packets of 64", 64, 128, 2, 118.016, 59.008, 118.1, 1180.2, false},
        {"two sub-packets of 64 and one byte", 64, 129, 3, 130.944, 59.008, 131.0, 1309.5, false},
        {"nothing at all is one empty packet", 64, 0, 1, 12.928, 12.928, 13.0, 129.3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoraRadio r = radio(7, 250);
        r.sub_packet = c.sub_packet;
        EXPECT_EQ(lora_sub_packets(r, c.bytes), c.sub_packets);
        EXPECT_NEAR(lora_airtime(r, c.bytes) * 1000.0, c.airtime_ms, 0.001);
        const AirFigures duty = air_figures(r, c.bytes, 1000.0, 115200, RegionRule::duty_cycle(10));
        EXPECT_NEAR(duty.airtime_ms, c.airtime_ms, 0.001);
        EXPECT_EQ(duty.sub_packets, c.sub_packets);
        EXPECT_NEAR(duty.duty_pct, c.airtime_ms / 10.0, 0.001);
        ASSERT_TRUE(duty.region_min_interval_ms);
        EXPECT_NEAR(*duty.region_min_interval_ms, c.region_min_ms, 1e-9);
        EXPECT_NEAR(duty.suggested_interval_ms, c.region_min_ms, 1e-9);
        const AirFigures dwell = air_figures(r, c.bytes, 1000.0, 115200, RegionRule::dwell(100));
        EXPECT_NEAR(dwell.transmission_ms, c.transmission_ms, 0.001);
        EXPECT_EQ(dwell.dwell_broken, c.dwell_broken);
        const AirFigures free = air_figures(r, c.bytes, 1000.0, 115200, RegionRule::none_rule());
        EXPECT_NEAR(free.suggested_interval_ms, c.shortest_ms, 1e-9);
        EXPECT_NEAR(interval_need(free, std::nullopt)->interval_ms, c.shortest_ms, 1e-9);
    }
}

TEST(IntervalAdvice, TheSubPacketIsWithinWhatOneAirPacketCarries)
{
    for (const auto& [sub_packet, problem] : {std::pair{1, false}, {255, false}, {0, true}, {256, true}}) {
        LoraRadio r = tool_default_radio();
        r.sub_packet = sub_packet;
        const auto found = radio_problem(r);
        EXPECT_EQ(found.has_value(), problem) << sub_packet;
        if (found) {
            EXPECT_EQ(found->parameter, RadioParameter::sub_packet);
            EXPECT_EQ(found->text, "sub-packet " + std::to_string(sub_packet) + " (1–255)");
        }
    }
}
