/*
 * Cuts a running packet test into intervals and writes their figures as text, JSON or CSV. Packets
 * feed the delay and RSSI samples as they arrive, while the counts come from the run's cumulative
 * reports: closing an interval subtracts what earlier intervals already took. A packet must
 * therefore be passed in before the report that closes its interval. The JSON and CSV writers
 * share one table of names, so both take their fields from the same place.
 */
#include "serial_lib/packet_test/interval_report.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/quantile.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/packet_test/packet_test_texts.h"

#include <algorithm>
#include <cmath>

namespace lora {

// The lower bound of 0.1 s keeps the loop in report() moving forward; with a length of 0 it would
// never end.
IntervalReporter::IntervalReporter(double every_s, RssiByte rssi_byte)
    : every_(std::max(0.1, every_s)), rssi_byte_(rssi_byte)
{
}

void IntervalReporter::packet(const CountedPacket& p)
{
    // the signal of every packet of the run that came, intact or not
    if (p.rssi && p.number && (p.verdict == PacketVerdict::good || p.verdict == PacketVerdict::damaged))
        rssi_.push_back(*p.rssi);
    // A damaged packet gives its signal but no delay, and doesn't count as the last good arrival.
    if (p.verdict != PacketVerdict::good)
        return;
    last_good_mono_ = std::max(last_good_mono_.value_or(p.arrival.mono), p.arrival.mono);
    if (p.delay)
        delays_ms_.push_back(*p.delay * 1000.0);
}

std::vector<IntervalFigures> IntervalReporter::report(const PacketTestReport& r)
{
    std::vector<IntervalFigures> out;
    if (r.phase == RunPhase::settling)
        return out;
    // The first report after settling sets time zero, so the quiet wait before the test is in no
    // interval.
    if (!sending_from_)
        sending_from_ = r.elapsed;
    const double t = r.elapsed - *sending_from_;
    // One report can close several intervals. With 10 s intervals and a first report at t = 25, it
    // closes 0-10 and 10-20; the first takes all the counts and samples so far, and the second
    // shows zeros, because close() has moved the baselines on.
    while (t >= from_s_ + every_)
        out.push_back(close(r, from_s_ + every_));
    // the last one, shorter: only when something happened in it or nothing was reported yet
    if (r.phase == RunPhase::finished &&
        (t > from_s_ + 1e-9 || index_ == 0 || r.sent != sent_before_ || r.lost != lost_reported_ ||
         r.unevaluated_bytes != unevaluated_before_))
        out.push_back(close(r, std::max(t, from_s_)));
    return out;
}

// Takes the differences first and moves the baselines last; the order matters, as every count is
// read against the previous baseline.
IntervalFigures IntervalReporter::close(const PacketTestReport& r, double to_s)
{
    IntervalFigures f;
    f.index = ++index_;
    f.from_s = from_s_;
    f.to_s = to_s;
    f.sent = r.sent - sent_before_;
    f.good = r.ok - good_before_;
    f.damaged = r.crc_fail - damaged_before_;
    // a packet taken for lost that arrives after all fills its gap again: the lost so far can
    // shrink. What was reported stays reported; an interval says the lost found in it.
    f.lost = std::max(0LL, r.lost - lost_reported_);
    f.success_rate = good_share_pct(f.good, f.damaged, f.lost);
    f.unevaluated_bytes = r.unevaluated_bytes - unevaluated_before_;
    if (!delays_ms_.empty()) {
        const auto [lo, hi] = std::minmax_element(delays_ms_.begin(), delays_ms_.end());
        f.delay_min_ms = *lo;
        f.delay_max_ms = *hi;
        f.delay_median_ms = nearest_rank(delays_ms_, 0.5);
        f.delay_p95_ms = nearest_rank(delays_ms_, 0.95);
    }
    // The age is taken at the report's time, so intervals closed by the same report share it. The
    // last arrival outlives the interval: with nothing good coming in, the age grows from one
    // interval to the next.
    if (last_good_mono_)
        f.last_good_age_s = std::max(0.0, r.now - *last_good_mono_);
    if (!rssi_.empty()) {
        f.rssi_min = *std::min_element(rssi_.begin(), rssi_.end());
        f.rssi_median = nearest_rank(rssi_, 0.5);
    }
    // Marks the values as raw module bytes, so that the text doesn't label them dBm.
    f.rssi_raw = rssi_byte_ == RssiByte::raw;
    f.sent_total = r.sent;
    f.good_total = r.ok;
    f.lost_total = r.lost;
    f.success_rate_total = r.success_rate;

    sent_before_ = r.sent;
    good_before_ = r.ok;
    damaged_before_ = r.crc_fail;
    unevaluated_before_ = r.unevaluated_bytes;
    // Only ever grows, so it holds the highest total of lost packets seen at a close.
    lost_reported_ += f.lost;
    delays_ms_.clear();
    rssi_.clear();
    from_s_ = to_s;
    return f;
}

std::string format_rssi_figures(const std::optional<double>& median, const std::optional<double>& min, bool raw)
{
    // Both figures are needed for the text; without either the result is empty and the line simply
    // goes on without RSSI.
    if (!median || !min)
        return {};
    return fill(raw ? ltr("link", "  RSSI 中位 %1 / 最低 %2 (原值)") : ltr("link", "  RSSI 中位 %1 / 最低 %2 dBm"),
                {format_number(*median), format_number(*min)});
}

std::string format_interval(const IntervalFigures& f)
{
    // An absent figure is shown as "-", so that an interval without good packets isn't read as one
    // with a delay of 0.
    const auto ms = [](const std::optional<double>& v) { return v ? format_fixed(*v, 1) : std::string("-"); };
    // appended piece by piece: "text" + std::string trips a false GCC 12 -Wrestrict warning
    std::string line = fill(ltr("link", "[%1-%2 s] 送出 %3  正確 %4  損壞 %5  遺失 %6  成功率 %7  延遲 中位 %8 / p95 %9 ms"),
                            {format_fixed(f.from_s, 1), format_fixed(f.to_s, 1), std::to_string(f.sent),
                             std::to_string(f.good), std::to_string(f.damaged), std::to_string(f.lost),
                             f.success_rate ? format_fixed(*f.success_rate, 1) + "%" : std::string("-"),
                             ms(f.delay_median_ms), ms(f.delay_p95_ms)});
    line += f.last_good_age_s ? fill(ltr("link", "  最後一次收到: %1 s 前"), {format_fixed(*f.last_good_age_s, 1)})
                              : ltr("link", "  最後一次收到: 尚未收到");
    line += format_rssi_figures(f.rssi_median, f.rssi_min, f.rssi_raw);
    // Shown only when bytes were dropped, which keeps the usual line short.
    if (f.unevaluated_bytes > 0)
        line += "  " + format_unevaluated(static_cast<std::uint64_t>(f.unevaluated_bytes));
    line += fill(ltr("link", "  |  累計 %1 包, 成功率 %2%"),
                 {std::to_string(f.sent_total), format_fixed(f.success_rate_total, 1)});
    return line;
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. The three names of a row can differ (received_ok in JSON and CSV is good in a stored
// run), and nullptr marks an output that doesn't name the figure. Row order matters too:
// unevaluated_bytes has to stay the last row with a CSV name to remain the last column.
const FigureTable<IntervalFigures>& interval_figure_table()
{
    using F = IntervalFigures;
    static const FigureTable<IntervalFigures> table = {
        // named in the JSON line, the CSV file, the stored run
        {"index", nullptr, "index", &F::index},
        {"from_s", "from_s", "from_s", &F::from_s, 3},
        {"to_s", "to_s", "to_s", &F::to_s, 3},
        {"sent", "sent", "sent", &F::sent},
        {"received_ok", "received_ok", "good", &F::good},
        {"crc_fail", "crc_fail", "damaged", &F::damaged},
        {"lost", "lost", "lost", &F::lost},
        {"success_rate", "success_rate", "success_rate", &F::success_rate, 3},
        {nullptr, "delay_min_ms", "delay_min_ms", &F::delay_min_ms, 3},
        {"delay_median_ms", "delay_median_ms", "delay_median_ms", &F::delay_median_ms, 3},
        {"delay_p95_ms", "delay_p95_ms", "delay_p95_ms", &F::delay_p95_ms, 3},
        {nullptr, "delay_max_ms", "delay_max_ms", &F::delay_max_ms, 3},
        {"last_good_age_s", "last_good_age_s", "last_good_age_s", &F::last_good_age_s, 3},
        {"rssi_median", "rssi_median", "rssi_median", &F::rssi_median, 1},
        {"rssi_min", "rssi_min", "rssi_min", &F::rssi_min, 1},
        {"unevaluated_bytes", "unevaluated_bytes", nullptr, &F::unevaluated_bytes},
        {"sent_total", nullptr, "sent_total", &F::sent_total},
        {"received_ok_total", nullptr, "good_total", &F::good_total},
        {"lost_total", nullptr, "lost_total", &F::lost_total},
        {"success_rate_total", nullptr, "success_rate_total", &F::success_rate_total, 3},
    };
    return table;
}

std::string interval_json(const IntervalFigures& f)
{
    JsonObject o;
    // The type tells an interval's line from other JSON lines in the same output.
    o.text("type", "interval");
    write_figures(o, interval_figure_table(), f);
    return o.str();
}

std::string intervals_csv(const std::vector<IntervalFigures>& intervals)
{
    // Header and rows come from the same table, which keeps the columns aligned; an empty list
    // still gives the header line.
    std::string out = csv_header(interval_figure_table()) + '\n';
    for (const IntervalFigures& f : intervals)
        out += csv_row(interval_figure_table(), f) + '\n';
    return out;
}

}  // namespace lora
