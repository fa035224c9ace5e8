// Runs compared: which fields differ, and the curves drawn from their packets and figures.

#include "serial_lib/history/run_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace lora::history {
namespace {

// `count` packets at `interval_ms`, packet n delayed 10 + n ms; those in `lost` never arrived
RunRecord run_of(long long id, long long count, const std::string& interval_ms, const std::vector<long long>& lost = {})
{
    RunRecord r;
    r.id = id;
    r.kind = KIND_PACKET_TEST;
    r.label = "run " + std::to_string(id);
    r.outcome = "finished";
    r.baud = 115200;
    r.radio = {{"sf", "7"}, {"bw_khz", "250"}};
    r.settings = {{"size", "8"}, {"interval_ms", interval_ms}};
    // In percent: 10 packets with one lost give 100 * 9 / 10 = 90. `count` must not be 0, as it is
    // the divisor.
    r.figures = {{"success_rate", 100.0 * static_cast<double>(count - static_cast<long long>(lost.size())) / count}};
    for (long long n = 0; n < count; ++n) {
        PacketRecord p;
        p.number = n;
        if (std::find(lost.begin(), lost.end(), n) != lost.end()) {
            p.fate = "lost";
        } else {
            p.fate = "good";
            // Set for arrived packets alone; a lost one keeps its delay unset, so the delay curve
            // has 8 points for 10 packets with two lost.
            p.delay_ms = 10.0 + static_cast<double>(n);
        }
        r.packets.push_back(p);
    }
    return r;
}

// Finds a row by group and name, or gives nullptr if there is none. The pointer goes into
// `c.rows`, so it is valid only while that comparison lives unchanged.
const CompareRow* row(const RunComparison& c, const std::string& group, const std::string& name)
{
    for (const CompareRow& r : c.rows)
        if (r.group == group && r.name == name)
            return &r;
    return nullptr;
}

TEST(RunComparison, MarksTheFieldsThatDifferAndOnlyThose)
{
    // The second run has another interval and one lost packet, so both a setting and a figure
    // differ.
    RunRecord a = run_of(1, 10, "40"), b = run_of(2, 10, "25", {3}), c = run_of(3, 10, "40");
    c.radio.emplace_back("crc", "on");  // only the third names it
    const auto cmp = compare_runs({a, b, c});
    ASSERT_TRUE(cmp);
    EXPECT_EQ(cmp->ids, (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(cmp->titles[1], "#2 run 2");
    struct Case {
        const char* group;
        const char* name;
        bool differs;
        std::vector<std::optional<std::string>> values;
    };
    // `values` holds one entry per run, in the order the runs were passed. A field that a run does
    // not name is nullopt, and its absence alone makes the row differ, as with crc. Figures are
    // compared here as text, without needless decimals: 100.0 reads "100".
    for (const Case& k : std::vector<Case>{{"settings", "size", false, {"8", "8", "8"}},
                                           {"settings", "interval_ms", true, {"40", "25", "40"}},
                                           {"radio", "sf", false, {"7", "7", "7"}},
                                           {"radio", "crc", true, {std::nullopt, std::nullopt, "on"}},
                                           {"figures", "success_rate", true, {"100", "90", "100"}},
                                           {"ports", "baud", false, {"115200", "115200", "115200"}},
                                           {"run", "label", true, {"run 1", "run 2", "run 3"}}}) {
        SCOPED_TRACE(std::string(k.group) + "." + k.name);
        const CompareRow* r = row(*cmp, k.group, k.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->differs, k.differs);
        EXPECT_EQ(r->values, k.values);
    }
}

// Checks both sides of each limit; three runs are covered by the test above. The same record is
// repeated, so equal ids must not be a reason to refuse.
TEST(RunComparison, TakesTwoToFourRuns)
{
    const RunRecord r = run_of(1, 3, "40");
    for (std::size_t n : {0u, 1u, 5u})
        EXPECT_FALSE(compare_runs(std::vector<RunRecord>(n, r))) << n;
    for (std::size_t n : {2u, 4u})
        EXPECT_TRUE(compare_runs(std::vector<RunRecord>(n, r))) << n;
}

TEST(RunComparison, DrawsTheDelayDistributionAndTheMovingSuccessRateFromThePackets)
{
    // 10 packets at 40 ms, packets 3 and 4 lost: 8 delays, 10 11 12 15 16 17 18 19
    const RunRecord r = run_of(1, 10, "40", {3, 4});
    // Each of the 8 delays adds 100 / 8 = 12.5 %. Index 3 is the fourth delay, 15 ms, hence 4 *
    // 12.5 = 50 %: lost packets count neither as points nor in the total.
    const Curve cdf = delay_cdf(r);
    ASSERT_EQ(cdf.size(), 8u);
    EXPECT_EQ(cdf.front(), (CurvePoint{10.0, 12.5}));
    EXPECT_EQ(cdf[3], (CurvePoint{15.0, 50.0}));
    EXPECT_EQ(cdf.back(), (CurvePoint{19.0, 100.0}));

    // a window of 4: packets 0–3 → 75 %, 1–4 → 50 %, … 5–8 and 6–9 → 100 %; x in seconds
    const Curve rate = moving_success(r, 4, 40.0);
    // A point stands at the last packet of its window: the first is packet 3, at 3 * 40 ms = 0.12
    // s. Ten packets and a window of 4 give 10 - 4 + 1 = 7 points.
    const Curve expected = {{0.12, 75.0}, {0.16, 50.0}, {0.2, 50.0}, {0.24, 50.0}, {0.28, 75.0}, {0.32, 100.0}, {0.36, 100.0}};
    ASSERT_EQ(rate.size(), expected.size());
    for (std::size_t i = 0; i < rate.size(); ++i) {
        EXPECT_NEAR(rate[i].x, expected[i].x, 1e-9) << i;
        EXPECT_DOUBLE_EQ(rate[i].y, expected[i].y) << i;
    }
    // without an interval, the packet number
    EXPECT_DOUBLE_EQ(moving_success(r, 4, std::nullopt).front().x, 3.0);
    EXPECT_TRUE(rssi_cdf(r).empty());  // the module reported none
}

TEST(RunComparison, ThinsTheCurvesOfALongRunAndKeepsTheirEnds)
{
    // Only the very last packet is lost, so 99999 delays remain, the greatest being that of packet
    // 99998. The loss shows in the final success window alone: if thinning dropped the last point,
    // the rate would end at 100 and the check below would fail.
    const RunRecord r = run_of(1, 100000, "10", {99999});
    const Curve cdf = delay_cdf(r), rate = moving_success(r, SUCCESS_WINDOW, 10.0);
    for (const Curve* c : {&cdf, &rate})
        EXPECT_LE(c->size(), CURVE_POINTS_MAX + 1);
    EXPECT_DOUBLE_EQ(cdf.back().x, 10.0 + 99998.0);
    EXPECT_DOUBLE_EQ(cdf.back().y, 100.0);
    EXPECT_DOUBLE_EQ(rate.back().y, 100.0 * (SUCCESS_WINDOW - 1) / SUCCESS_WINDOW);  // the last packet lost
}

TEST(RunComparison, DrawsTheRssiWhereRecordedAndTheSweepsSafeIntervalPerSize)
{
    RunRecord r = run_of(1, 4, "40");
    for (std::size_t i = 0; i < r.packets.size(); ++i)
        r.packets[i].rssi_dbm = -90.0 + static_cast<double>(i);
    // Four readings, so each adds 25 %, from the weakest signal to the strongest.
    EXPECT_EQ(rssi_cdf(r), (Curve{{-90, 25}, {-89, 50}, {-88, 75}, {-87, 100}}));

    RunRecord sweep;
    sweep.kind = KIND_SWEEP;
    // The sizes are deliberately out of order, and the curve must sort them as numbers: as text,
    // "64" would come before "8". Size 32 was not answered and has no safe interval, so it gives
    // no point, and its cost figure must not be taken for one.
    sweep.figures = {{"size_64_answered", 1},      {"size_64_safe_interval_ms", 31.5}, {"size_8_answered", 1},
                     {"size_8_safe_interval_ms", 9.2}, {"size_32_answered", 0},        {"size_32_cost_ms", 20}};
    EXPECT_EQ(sweep_curve(sweep), (Curve{{8, 9.2}, {64, 31.5}}));
}

}  // namespace
}  // namespace lora::history
