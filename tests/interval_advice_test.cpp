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
