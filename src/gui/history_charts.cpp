/*
 * Draws the curves of stored runs as line charts and turns a stored run back into the snapshot a
 * live chart works from. The two jobs share no state: curve_chart() builds a complete view from
 * the curves it is given, while snapshot_of() reads a record's intervals and packets.
 */
#include "history_charts.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace lora::gui {

// One curve with a point is enough; an empty list gives false.
bool any_points(const std::vector<NamedCurve>& curves)
{
    return std::any_of(curves.begin(), curves.end(), [](const NamedCurve& c) { return !c.curve->empty(); });
}

// The view takes over the chart, and the chart its axes and series, so the caller has only the
// view to look after, which belongs to parent.
QChartView* curve_chart(QWidget* parent, const QString& title, const QString& x_title, const QString& y_title,
                        const std::vector<NamedCurve>& curves, bool percent)
{
    auto* chart = new QChart;
    chart->setTitle(title);
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    x->setTitleText(x_title);
    y->setTitleText(y_title);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // The bounds start inside out, so the first point sets all four. If no curve has a point, x_lo
    // stays above x_hi and the axes are left as they are.
    double x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY;
    for (const NamedCurve& c : curves) {
        if (c.curve->empty())
            continue;
        auto* line = new QLineSeries;
        line->setName(c.name);
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(c.curve->size()));
        for (const history::CurvePoint& p : *c.curve) {
            points << QPointF(p.x, p.y);
            x_lo = std::min(x_lo, p.x);
            x_hi = std::max(x_hi, p.x);
            y_lo = std::min(y_lo, p.y);
            y_hi = std::max(y_hi, p.y);
        }
        line->replace(points);
        chart->addSeries(line);
        // A series can be attached to an axis only once both are in the chart, so this follows
        // addSeries().
        line->attachAxis(x);
        line->attachAxis(y);
    }
    if (x_lo <= x_hi) {
        // a single value still gets a span to be drawn in
        const double x_pad = x_hi > x_lo ? 0.0 : std::max(1.0, std::abs(x_lo) * 0.1);
        // Values from 20 to 40 get 5 % of their span on each side, 19 to 41. A flat line at 50
        // gets 5, so 45 to 55; near zero the padding is at least 1.
        const double y_pad = y_hi > y_lo ? (y_hi - y_lo) * 0.05 : std::max(1.0, std::abs(y_lo) * 0.1);
        x->setRange(x_lo - x_pad, x_hi + x_pad);
        if (percent) {
            y->setRange(0.0, 100.0);
            // Six ticks put the marks at 0, 20, 40, 60, 80 and 100.
            y->setTickCount(6);
        } else {
            y->setRange(y_lo - y_pad, y_hi + y_pad);
        }
        x->applyNiceNumbers();
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    return view;
}

namespace {

// Returns the first entry of that name. A missing one is absent and not 0, so the caller can tell
// the two apart.
std::optional<double> figure(const history::Figures& f, const char* name)
{
    for (const auto& [key, value] : f)
        if (key == name)
            return value;
    return std::nullopt;
}

}  // namespace

LiveSnapshot snapshot_of(const history::RunRecord& run)
{
    LiveSnapshot s;
    s.started = true;
    for (const history::Figures& f : run.intervals) {
        IntervalFigures i;
        // Counts and times that are missing become 0, while the success rate, the delays and the
        // last good age stay absent.
        i.index = static_cast<int>(figure(f, "index").value_or(0));
        i.from_s = figure(f, "from_s").value_or(0);
        i.to_s = figure(f, "to_s").value_or(0);
        i.sent = static_cast<long long>(figure(f, "sent").value_or(0));
        i.good = static_cast<long long>(figure(f, "good").value_or(0));
        i.damaged = static_cast<long long>(figure(f, "damaged").value_or(0));
        i.lost = static_cast<long long>(figure(f, "lost").value_or(0));
        i.success_rate = figure(f, "success_rate");
        i.delay_min_ms = figure(f, "delay_min_ms");
        i.delay_median_ms = figure(f, "delay_median_ms");
        i.delay_p95_ms = figure(f, "delay_p95_ms");
        i.delay_max_ms = figure(f, "delay_max_ms");
        i.last_good_age_s = figure(f, "last_good_age_s");
        s.now_s = std::max(s.now_s, i.to_s);
        s.history.push_back(i);
    }
    const double interval_s = history::run_interval_ms(run).value_or(0.0) / 1000.0;
    // as the live chart held them: the newest good packets at full resolution
    std::size_t good = 0;
    // Goes from the newest record back and stops at RECENT good packets, so losses older than
    // those are left out too.
    for (auto p = run.packets.rbegin(); p != run.packets.rend() && good < LiveHistory::RECENT; ++p) {
        if (p->number < 0)
            continue;
        // Time is rebuilt from the number: packet 50 at 80 ms lies at 4.0 s. Without a known
        // interval every packet lands at 0.
        const double t = static_cast<double>(p->number) * interval_s;
        if (p->fate == "good" && p->delay_ms) {
            s.delays.push_back({t, *p->delay_ms});
            ++good;
        } else if (p->fate == "lost") {
            s.lost_at.push_back(t);
        }
    }
    // The walk collected the newest first. The sort puts time in rising order, which back() below
    // relies on for the latest delay.
    std::sort(s.delays.begin(), s.delays.end(), [](const LivePoint& a, const LivePoint& b) { return a.t_s < b.t_s; });
    std::sort(s.lost_at.begin(), s.lost_at.end());
    if (!s.delays.empty())
        s.now_s = std::max(s.now_s, s.delays.back().t_s);
    return s;
}

}  // namespace lora::gui
