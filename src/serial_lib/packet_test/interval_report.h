#pragma once

// The figures of a long packet test interval by interval (every 10 s by default): what was sent,
// what arrived good or damaged and what was found lost in each interval, the delays of the
// packets that arrived in it, and the run's totals so far. The command line prints them as lines
// or JSON lines; they only ever read the run's own packets and reports.

#include "serial_lib/base/figure_table.h"
#include "serial_lib/packet_test/packet_test_counter.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <optional>
#include <string>
#include <vector>

namespace lora {

struct IntervalFigures {
    int index = 0;           // 1, 2, 3, …
    double from_s = 0.0;     // seconds since the first packet was sent
    double to_s = 0.0;
    long long sent = 0;      // packets sent in the interval
    long long good = 0;      // packets that arrived good in the interval
    long long damaged = 0;   // damaged packets tied to a packet sent
    long long lost = 0;      // packets found lost in the interval (a gap behind a newer arrival)
    std::optional<double> success_rate;  // good / (good + damaged + lost), % ; absent if none
    std::optional<double> delay_min_ms, delay_median_ms, delay_p95_ms, delay_max_ms;
    std::optional<double> last_good_age_s;  // at the interval's end; absent before the first good
    // the RSSI of the packets that arrived in it, in the module's terms: dBm, or with a raw byte
    // its value (rssi_raw); absent when none told it
    std::optional<double> rssi_min, rssi_median;
    bool rssi_raw = false;
    // bytes the PC dropped unseen in the interval (it fell behind): neither received nor lost
    long long unevaluated_bytes = 0;
    // the run so far
    long long sent_total = 0, good_total = 0, lost_total = 0;
    double success_rate_total = 0.0;
};

class IntervalReporter {
public:
    // `rssi_byte`: how the packets' RSSI bytes read (their unit)
    explicit IntervalReporter(double every_s, RssiByte rssi_byte = RssiByte::off);

    // every packet the run counts (PacketTestRun::on_packet)
    void packet(const CountedPacket& p);
    // every report of the run (PacketTestRun::on_report): the intervals it completes, oldest
    // first. The final report also closes the interval under way (shorter than the others).
    std::vector<IntervalFigures> report(const PacketTestReport& r);

private:
    IntervalFigures close(const PacketTestReport& r, double to_s);

    double every_;
    RssiByte rssi_byte_;
    std::optional<double> sending_from_;  // the report's elapsed when the sending began
    int index_ = 0;
    double from_s_ = 0.0;
    long long sent_before_ = 0, good_before_ = 0, damaged_before_ = 0, lost_reported_ = 0;
    long long unevaluated_before_ = 0;
    std::vector<double> delays_ms_;  // of the good packets that arrived in this interval
    std::vector<double> rssi_;       // of the packets that arrived in this interval with one
    std::optional<double> last_good_mono_;  // the newest good arrival, on the run's clock
};

// an interval's figures as its JSON line, its CSV row and a stored run name them
const FigureTable<IntervalFigures>& interval_figure_table();

// "  RSSI 中位 -91 / 最低 -97 dBm" (empty without a median)
std::string format_rssi_figures(const std::optional<double>& median, const std::optional<double>& min, bool raw);

// the interval as a line of text and as one JSON object
std::string format_interval(const IntervalFigures& f);
std::string interval_json(const IntervalFigures& f);
// the intervals as CSV, a header line first (empty fields: nothing to measure); the bytes the PC
// dropped unseen in each interval come last
std::string intervals_csv(const std::vector<IntervalFigures>& intervals);

}  // namespace lora
