// A long packet test, interval by interval: the intervals add up to the run, follow its clock,
// and show an outage where it happened. On the module model and a scripted link, both on a
// virtual clock.

#include "scripted_link.h"
#include "serial_lib/base/format.h"
#include "serial_lib/packet_test/interval_report.h"
#include "serial_lib/packet_test/live_history.h"
#include "serial_lib/packet_test/packet_test_texts.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/model/model_link.h"

#include <gtest/gtest.h>

using namespace lora;

namespace {

// the simulator's radio (SF7, 250 kHz), losing a share of the packets on the air
LoraSimConfig lossy_radio(double loss)
{
    LoraSimConfig config;
    config.radio.bw_khz = 250;
    config.loss = loss;
    return config;
}

struct Reported {
    std::vector<IntervalFigures> intervals;
    PacketTestReport final;
};

Reported run_with_intervals(Link& link, PacketTestPlan plan, IntervalReporter& reporter)
{
    PacketTestRun run(link, plan, nullptr);
    Reported out;
    run.on_packet = [&](const CountedPacket& p) { reporter.packet(p); };
    run.on_report = [&](const PacketTestReport& r) {
        for (const IntervalFigures& f : reporter.report(r))
            out.intervals.push_back(f);
    };
    out.final = run.run();
    return out;
}

}  // namespace

TEST(Numbers, AsTyped)
{
    const struct {
        const char* text;
        std::optional<double> number;
    } cases[] = {
        {"80", 80.0}, {" 2.5 ", 2.5}, {"+3", 3.0}, {"-5", -5.0}, {"1e3", 1000.0}, {".5", 0.5}, {"0", 0.0},
        {"", std::nullopt}, {"  ", std::nullopt}, {"5x", std::nullopt}, {"-5abc", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt}, {"1,5", std::nullopt},
        {"++1", std::nullopt}, {"1e999", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_number(c.text), c.number) << "'" << c.text << "'";
    // a suggestion is never below what it names: up to the next tenth, a floating excess aside
    for (const auto& [value, tenth] : {std::pair{20.01, 20.1}, {20.0, 20.0}, {0.1 + 0.2, 0.3}, {0.0, 0.0}, {7.25, 7.3}})
        EXPECT_DOUBLE_EQ(ceil_to_tenth(value), tenth) << value;
}

TEST(Duration, AsTyped)
{
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"90", 90.0}, {"90s", 90.0}, {"30m", 1800.0}, {"8h", 28800.0}, {"1h30m", 5400.0}, {"2.5h", 9000.0},
        {"1m30s", 90.0}, {" 10s ", 10.0}, {"0.5", 0.5}, {"10S", 10.0},
        {"", std::nullopt}, {"h", std::nullopt}, {"-5s", std::nullopt}, {"10x", std::nullopt},
        {"30m1h", std::nullopt}, {"1h1h", std::nullopt}, {"1h30", std::nullopt}, {"1e3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_duration(c.text), c.seconds) << "'" << c.text << "'";
}

TEST(IntervalReports, AddUpToTheRunAndFollowItsClock)
{
    // the simulator's radio, a fifth of the packets lost on the air, 20 s of packets every 50 ms,
    // each with the RSSI byte behind it
    LoraSimConfig config = lossy_radio(0.2);
    config.rssi_byte = RssiByte::dbm256;
    config.budget.shadowing_db = 4.0;
    ModelLink link(config);
    PacketTestPlan plan;
    plan.count = std::numeric_limits<long long>::max();
    plan.duration = 20.0;
    plan.interval = 0.05;
    plan.rssi_byte = RssiByte::dbm256;
    IntervalReporter reporter(5.0, plan.rssi_byte);
    const Reported r = run_with_intervals(link, plan, reporter);
    const double mean_rssi = mean_rssi_dbm(config.budget);

    // one packet every 50 ms plus its UART time, none due after 20 s
    EXPECT_GT(r.final.sent, 380);
    EXPECT_LE(r.final.sent, 400);
    EXPECT_EQ(r.final.outcome.end, RunEnd::finished);
    ASSERT_GE(r.intervals.size(), 4u);
    long long sent = 0, good = 0, damaged = 0, lost = 0;
    double to = 0.0;
    for (std::size_t i = 0; i < r.intervals.size(); ++i) {
        const IntervalFigures& f = r.intervals[i];
        SCOPED_TRACE(format_interval(f));
        EXPECT_EQ(f.index, static_cast<int>(i) + 1);
        EXPECT_DOUBLE_EQ(f.from_s, to);
        if (i < 4) {
            EXPECT_DOUBLE_EQ(f.to_s - f.from_s, 5.0);
        }
        to = f.to_s;
        sent += f.sent;
        good += f.good;
        damaged += f.damaged;
        lost += f.lost;
        EXPECT_EQ(f.sent_total, sent);
        if (i < 4) {
            // a fifth lost, give or take what a hundred packets scatter
            ASSERT_TRUE(f.success_rate.has_value());
            EXPECT_GT(*f.success_rate, 60.0);
            EXPECT_LT(*f.success_rate, 95.0);
            ASSERT_TRUE(f.delay_median_ms.has_value());
            EXPECT_LE(*f.delay_median_ms, *f.delay_p95_ms);
            EXPECT_LT(*f.last_good_age_s, 1.0);
            // the signal of the interval's packets: the model's mean, shadowed a few dB either way
            ASSERT_TRUE(f.rssi_median && f.rssi_min);
            EXPECT_NEAR(*f.rssi_median, mean_rssi, 2.0);
            EXPECT_LT(*f.rssi_min, *f.rssi_median - 3.0);
            EXPECT_NE(format_interval(f).find("RSSI"), std::string::npos);
            EXPECT_NE(interval_json(f).find("\"rssi_median\":"), std::string::npos);
        }
    }
    const std::string csv = intervals_csv(r.intervals);
    EXPECT_NE(csv.find(",last_good_age_s,rssi_median,rssi_min,"), std::string::npos);
    EXPECT_EQ(sent, r.final.sent);
    EXPECT_EQ(good, r.final.ok);
    EXPECT_EQ(damaged, r.final.crc_fail);
    EXPECT_EQ(lost, r.final.lost);
    EXPECT_EQ(r.intervals.back().good_total, r.final.ok);
}

TEST(IntervalReports, AnOutageShowsInTheIntervalsItLasted)
{
    // every packet takes 30 ms, except those sent from 6 s to 13 s after the start: the receiver
    // walked out of range
    double first = -1.0;
    test::ScriptedLink link([&](long long, double sent, double) -> std::optional<double> {
        if (first < 0)
            first = sent;
        const double t = sent - first;
        if (t >= 6.0 && t < 13.0)
            return std::nullopt;
        return sent + 0.03;
    });
    PacketTestPlan plan;
    plan.count = 400;  // 20 s at 50 ms
    plan.interval = 0.05;
    IntervalReporter reporter(5.0);
    const Reported r = run_with_intervals(link, plan, reporter);
    ASSERT_GE(r.intervals.size(), 4u);
    const IntervalFigures& before = r.intervals[0];    // 0–5 s: all good
    const IntervalFigures& outage = r.intervals[1];    // 5–10 s: the last good at 6 s
    const IntervalFigures& back = r.intervals[2];      // 10–15 s: in range again from 13 s
    EXPECT_EQ(before.lost, 0);
    EXPECT_EQ(*before.success_rate, 100.0);
    // a second of packets every 50 ms before the outage began
    EXPECT_NEAR(static_cast<double>(outage.good), 20.0, 2.0) << format_interval(outage);
    EXPECT_GT(*outage.last_good_age_s, 3.5) << format_interval(outage);
    EXPECT_LT(*outage.last_good_age_s, 4.5) << format_interval(outage);
    // while nothing at all arrives nothing says the packets are lost rather than held up (a
    // stall looks the same): the outage shows in the age of the last good packet, and its
    // packets, sent from 6 s to 13 s, count lost in the interval the link came back in
    EXPECT_EQ(outage.lost, 0) << format_interval(outage);
    EXPECT_NEAR(static_cast<double>(back.lost), 140.0, 2.0) << format_interval(back);
    EXPECT_LT(*back.success_rate, 30.0) << format_interval(back);
    EXPECT_EQ(before.lost + outage.lost + back.lost, r.final.lost);
    EXPECT_LT(*back.last_good_age_s, 0.5) << format_interval(back);
    EXPECT_EQ(r.final.lost, r.final.sent - r.final.ok);
}

TEST(IntervalReports, RssiFiguresNameTheirUnit)
{
    const struct {
        std::optional<double> median, min;
        bool raw;
        const char* line;
    } cases[] = {
        {-91.0, -97.5, false, "  RSSI 中位 -91 / 最低 -97.5 dBm"},
        {182.0, 170.0, true, "  RSSI 中位 182 / 最低 170 (原值)"},
        {std::nullopt, std::nullopt, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_rssi_figures(c.median, c.min, c.raw), c.line);
}

TEST(LiveHistory, MarksEveryLossRollsItsWindowsAndStaysBounded)
{
    // 10,000 packets every 20 ms (200 s), a tenth lost on the air
    LoraSimConfig config = lossy_radio(0.1);
    config.rssi_byte = RssiByte::dbm256;
    config.budget.shadowing_db = 4.0;
    ModelLink link(config);
    PacketTestPlan plan;
    plan.size = 8;
    plan.count = 10000;
    plan.interval = 0.02;
    plan.rssi_byte = config.rssi_byte;
    PacketTestRun run(link, plan, nullptr);
    LiveHistory live(100, 10.0, plan.rssi_byte);
    run.on_packet = [&](const CountedPacket& p) { live.packet(p); };
    run.on_report = [&](const PacketTestReport& r) { live.report(r); };
    const PacketTestReport r = run.run();
    const LiveSnapshot s = live.snapshot();

    ASSERT_TRUE(s.started);
    EXPECT_GT(r.lost, 800);
    // every loss marked, the newest kept; the delays of the newest packets only
    EXPECT_EQ(static_cast<long long>(s.lost_at.size()), std::min<long long>(r.lost, LiveHistory::RECENT));
    EXPECT_EQ(s.delays.size(), LiveHistory::RECENT);
    EXPECT_TRUE(std::is_sorted(s.delays.begin(), s.delays.end(),
                               [](const LivePoint& a, const LivePoint& b) { return a.t_s < b.t_s; }));
    EXPECT_NEAR(s.delays.back().t_s, s.now_s, 1.0);
    // a tenth lost in the last minute and the last 100 packets, as over the run
    ASSERT_TRUE(s.last_minute.success_rate.has_value());
    EXPECT_NEAR(*s.last_minute.success_rate, 90.0, 4.0);
    EXPECT_NEAR(static_cast<double>(s.last_minute.sent), 60.0 / 0.0207, 100.0);
    ASSERT_TRUE(s.last_packets.success_rate.has_value());
    EXPECT_NEAR(static_cast<double>(s.last_packets.sent), 100.0, 15.0);
    // exactly the last 100 packets, each good, damaged or lost, however long the wait at the end
    EXPECT_EQ(s.last_packets.good + s.last_packets.damaged + s.last_packets.lost, 100);
    ASSERT_TRUE(s.last_minute.delay_median_ms.has_value());
    EXPECT_LE(*s.last_minute.delay_median_ms, *s.last_minute.delay_p95_ms);
    // the RSSI of the last 100 packets and of the last minute: the model's mean, shadowed (the
    // median of a hundred packets scatters by a dB or two)
    for (const RollingFigures* f : {&s.last_packets, &s.last_minute}) {
        ASSERT_TRUE(f->rssi_median && f->rssi_min);
        EXPECT_NEAR(*f->rssi_median, mean_rssi_dbm(config.budget), 3.0) << format_rolling("w", *f);
        EXPECT_LT(*f->rssi_min, *f->rssi_median - 3.0);
        EXPECT_NE(format_rolling("w", *f).find("RSSI"), std::string::npos);
    }
    EXPECT_LE(*s.last_minute.rssi_min, *s.last_packets.rssi_min) << "the minute holds the last 100 packets";
    ASSERT_TRUE(s.last_good_age_s.has_value());
    EXPECT_LT(*s.last_good_age_s, 1.0);
    // 200 s in intervals of 10 s, and a short last one for the wait after the last packet
    EXPECT_NEAR(static_cast<double>(s.history.size()), 21.0, 1.0);
    long long lost = 0;
    for (const IntervalFigures& f : s.history)
        lost += f.lost;
    EXPECT_EQ(lost, r.lost);
}
