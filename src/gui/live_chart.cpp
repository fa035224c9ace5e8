#include "live_chart.h"

#include "chart_picture.h"
#include "field_help.h"

#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QScatterSeries>
#include <QSpinBox>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lora::gui {

namespace {

// the least the chart and its histograms take, so the default window holds the whole tab
constexpr QSize CHART_LEAST(0, 120);
constexpr QSize HISTOGRAM_LEAST(180, 60);

// 1, 2 or 5 times a power of ten, at least `raw`
double nice_step(double raw)
{
    const double power = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-9))));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10.0 * power;
}

// a chart without shadow, its legend at the bottom
QChart* plain_chart(int margin)
{
    auto* chart = new QChart;
    chart->setMargins(QMargins(margin, margin, margin, margin));
    chart->setDropShadowEnabled(false);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

// a value axis with whole-number labels
QValueAxis* value_axis(const QString& title)
{
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat("%.0f");
    return axis;
}

}  // namespace

LiveChart::LiveChart(QWidget* parent) : QWidget(parent)
{
    chart_ = plain_chart(4);

    delays_ = new QLineSeries;
    delays_->setName(tr("延遲 (ms)"));
    medians_ = new QLineSeries;
    medians_->setName(tr("每段中位延遲"));
    maxima_ = new QLineSeries;
    maxima_->setName(tr("每段最大延遲"));
    QPen dashed = maxima_->pen();
    dashed.setStyle(Qt::DashLine);
    maxima_->setPen(dashed);
    lost_ = new QScatterSeries;
    lost_->setName(tr("遺失"));
    lost_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    lost_->setMarkerSize(6);
    lost_->setColor(QColor("#d93025"));
    lost_->setBorderColor(QColor("#d93025"));
    rates_ = new QLineSeries;
    rates_->setName(tr("成功率 (%)"));
    rates_->setColor(QColor("#1e8e3e"));

    x_ = new QValueAxis;
    x_->setTitleText(tr("時間 (s)"));
    x_->setLabelFormat("%.0f");
    x_->setTickType(QValueAxis::TicksDynamic);
    x_->setTickAnchor(0);
    y_delay_ = new QValueAxis;
    y_delay_->setTitleText("ms");
    y_delay_->setLabelFormat("%.0f");
    y_rate_ = new QValueAxis;
    y_rate_->setTitleText("%");
    // a little above 100 %, so a run without loss does not hide on the frame
    y_rate_->setRange(0, 105);
    y_rate_->setTickType(QValueAxis::TicksDynamic);
    y_rate_->setTickAnchor(0);
    y_rate_->setTickInterval(25);
    y_rate_->setLabelFormat("%.0f");
    chart_->addAxis(x_, Qt::AlignBottom);
    chart_->addAxis(y_delay_, Qt::AlignLeft);
    chart_->addAxis(y_rate_, Qt::AlignRight);
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{medians_, maxima_, delays_, lost_}) {
        chart_->addSeries(s);
        s->attachAxis(x_);
        s->attachAxis(y_delay_);
    }
    chart_->addSeries(rates_);
    rates_->attachAxis(x_);
    rates_->attachAxis(y_rate_);
    moving_ = new QLineSeries;
    moving_->setPen(QPen(QColor("#0b8043"), 1.5, Qt::DotLine));
    chart_->addSeries(moving_);
    for (QAbstractAxis* axis : std::initializer_list<QAbstractAxis*>{x_, y_rate_})
        moving_->attachAxis(axis);
    // the signal, on an axis of its own, only while the module tells it
    rssi_ = new QLineSeries;
    rssi_->setName(tr("RSSI (dBm)"));
    rssi_->setColor(QColor("#8e24aa"));
    y_rssi_ = value_axis("dBm");
    chart_->addAxis(y_rssi_, Qt::AlignRight);
    chart_->addSeries(rssi_);
    rssi_->attachAxis(x_);
    rssi_->attachAxis(y_rssi_);

    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setFocusPolicy(Qt::NoFocus);  // a picture: nothing in it takes keys, and it shows no focus
    view_->setMinimumSize(CHART_LEAST);  // the default window shows the whole tab, the chart included

    // the run's delays (and RSSI) as histograms, beside the chart
    histogram_ = plain_chart(2);
    delay_hist_ = new QLineSeries;
    delay_hist_->setName(tr("延遲分布 (ms)"));
    rssi_hist_ = new QLineSeries;
    rssi_hist_->setName(tr("RSSI 分布 (dBm)"));
    rssi_hist_->setColor(QColor("#8e24aa"));
    hist_x_ = value_axis("ms");
    hist_rssi_x_ = value_axis("dBm");
    hist_y_ = value_axis(tr("包數"));
    histogram_->addAxis(hist_x_, Qt::AlignBottom);
    histogram_->addAxis(hist_rssi_x_, Qt::AlignTop);
    histogram_->addAxis(hist_y_, Qt::AlignLeft);
    histogram_->addSeries(delay_hist_);
    delay_hist_->attachAxis(hist_x_);
    delay_hist_->attachAxis(hist_y_);
    histogram_->addSeries(rssi_hist_);
    rssi_hist_->attachAxis(hist_rssi_x_);
    rssi_hist_->attachAxis(hist_y_);
    histogram_view_ = new QChartView(histogram_, this);
    histogram_view_->setRenderHint(QPainter::Antialiasing);
    histogram_view_->setMinimumSize(HISTOGRAM_LEAST);  // no taller than the chart beside it needs
    histogram_view_->setFocusPolicy(Qt::NoFocus);  // a picture too

    window_box_ = new QSpinBox(this);
    window_box_->setRange(10, 100000);
    window_box_->setValue(100);
    window_box_->setSuffix(tr(" 包"));
    window_box_->setToolTip(tr("成功率的移動平均取最近多少個封包"));
    window_box_->setPrefix(tr("移動平均 "));
    connect(window_box_, &QSpinBox::valueChanged, this, [this] {
        if (records_)
            show_records(records_);
    });

    // beside the chart, as high as it is: the moving average's window over the run's histograms
    // (no row of their own: the default window has no height to spare)
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(view_, 3);
    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(2);
    side->addWidget(window_box_, 0, Qt::AlignLeft);
    side->addWidget(histogram_view_, 1);
    layout->addLayout(side, 1);
    clear();
}

QSize LiveChart::sizeHint() const
{
    return QWidget::sizeHint().boundedTo(QSize(QWIDGETSIZE_MAX, minimumSizeHint().height()));
}

namespace {

// a chart too short for its legend leaves it out, so the plot keeps its room and its axes their
// labels, and names its lines in its tooltip instead; true when it changed
bool fit_legend(QChart* chart, QChartView* view, bool short_chart)
{
    if (chart->legend()->isVisible() != short_chart)
        return false;
    chart->legend()->setVisible(!short_chart);
    QStringList names;
    for (const QAbstractSeries* s : chart->series())
        if (!s->name().isEmpty())
            names << s->name();
    view->setToolTip(short_chart ? names.join("\n") : QString());
    // and its axes' titles, which would leave their numbers no room (their names are known)
    for (QAbstractAxis* axis : chart->axes())
        axis->setTitleVisible(!short_chart);
    return true;
}

}  // namespace

void LiveChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool short_chart = height() < 200;
    if (fit_legend(chart_, view_, short_chart))
        y_rate_->setLabelsVisible(!short_chart);  // its numbers are cut at this height: the tooltip names it
    fit_legend(histogram_, histogram_view_, short_chart);
    // a chart view raises its least to what its chart needed while it was tall (its legend and
    // axis titles) and never lowers it: a window made small again gets its small least back
    if (short_chart) {
        view_->setMinimumSize(CHART_LEAST);
        histogram_view_->setMinimumSize(HISTOGRAM_LEAST);
    }
}

int LiveChart::window() const
{
    return window_box_->value();
}

void LiveChart::mark_lost(const std::vector<double>& times, double origin, double span)
{
    // one mark per pixel column that lost packets (a mark is an item of its own to draw)
    const auto columns = static_cast<double>(std::max(200, view_->width()));
    QList<QPointF> lost;
    long long last_column = -1;
    for (double time : times) {
        const double t = time - origin;
        const auto column = static_cast<long long>(t / span * columns);
        if (column != last_column)
            lost << QPointF(t, 0.0);
        last_column = column;
    }
    lost_->replace(lost);
}

int LiveChart::draw_histogram(const Histogram& h, QLineSeries* series, QValueAxis* x, QValueAxis* y)
{
    QList<QPointF> steps;
    long long top = 0;
    for (std::size_t i = 0; i < h.counts.size(); ++i) {
        const double left = h.from + h.width * static_cast<double>(i);
        const auto c = static_cast<double>(h.counts[i]);
        steps << QPointF(left, 0.0) << QPointF(left, c) << QPointF(left + h.width, c) << QPointF(left + h.width, 0.0);
        top = std::max(top, h.counts[i]);
    }
    series->replace(steps);
    if (!h.counts.empty()) {
        x->setRange(h.from, h.from + h.width * static_cast<double>(h.counts.size()));
        y->setRange(0, std::max(y->max(), static_cast<double>(top) * 1.1));
    }
    return static_cast<int>(h.counts.size());
}

void LiveChart::show_records(std::shared_ptr<const PacketRecords> records)
{
    records_ = std::move(records);
    if (!records_ || records_->size() == 0)
        return;
    // the chart's zero: the first packet's send
    const double origin = records_->at(0).sent_at;
    const std::size_t columns = static_cast<std::size_t>(std::max(200, view_->width()));
    const RecordSeries s = records_->series(static_cast<std::size_t>(window()), columns);
    from_records_ = true;
    lost_marked_ = static_cast<long long>(s.lost_at.size());
    mark_lost(s.lost_at, origin, span_);
    moving_->setName(tr("移動成功率 %1 包").arg(window()));
    QList<QPointF> moving, rssi;
    for (const auto& [t, v] : s.success)
        moving << QPointF(t - origin, v);
    double lo = 0.0, hi = -200.0;
    for (const auto& [t, v] : s.rssi) {
        rssi << QPointF(t - origin, v);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    moving_->replace(moving);
    rssi_->replace(rssi);
    const bool with_rssi = !rssi.isEmpty();
    rssi_->setVisible(with_rssi);
    y_rssi_->setVisible(with_rssi);
    if (with_rssi) {
        y_rssi_->setRange(std::floor(lo / 10.0) * 10.0 - 10.0, std::ceil(hi / 10.0) * 10.0 + 10.0);
    }
    hist_y_->setRange(0, 1);
    delay_bins_ = draw_histogram(s.delays, delay_hist_, hist_x_, hist_y_);
    rssi_bins_ = draw_histogram(s.rssi_counts, rssi_hist_, hist_rssi_x_, hist_y_);
    // counts on round numbers
    hist_y_->applyNiceNumbers();
    rssi_hist_->setVisible(rssi_bins_ > 0);
    hist_rssi_x_->setVisible(rssi_bins_ > 0);
}

void LiveChart::clear()
{
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{delays_, medians_, maxima_, lost_, rates_, moving_, rssi_,
                                                         delay_hist_, rssi_hist_})
        s->clear();
    records_.reset();
    from_records_ = false;
    lost_marked_ = 0;
    delay_bins_ = rssi_bins_ = 0;
    span_ = 10.0;
    moving_->setName(tr("移動成功率 %1 包").arg(window()));
    for (QAbstractSeries* s : std::initializer_list<QAbstractSeries*>{rssi_, rssi_hist_})
        s->setVisible(false);
    y_rssi_->setVisible(false);
    hist_rssi_x_->setVisible(false);
    y_rssi_->setRange(-130, -20);
    hist_x_->setRange(0, 100);
    hist_rssi_x_->setRange(-130, -20);
    hist_y_->setRange(0, 1);
    x_->setRange(0, 10);
    x_->setTickInterval(2);
    y_delay_->setRange(0, 100);
}

void LiveChart::show_snapshot(const LiveSnapshot& s)
{
    if (!s.started)
        return;
    // the older run as interval figures, up to where the recent packets begin
    const double recent_from = s.delays.empty() ? s.now_s : s.delays.front().t_s;
    QList<QPointF> medians, maxima, rates, delays;
    double top = 1.0;
    for (const IntervalFigures& f : s.history) {
        const double mid = (f.from_s + f.to_s) / 2.0;
        if (f.success_rate)
            rates << QPointF(mid, *f.success_rate);
        if (f.to_s > recent_from)
            continue;
        if (f.delay_median_ms) {
            medians << QPointF(mid, *f.delay_median_ms);
            top = std::max(top, *f.delay_median_ms);
        }
        if (f.delay_max_ms) {
            maxima << QPointF(mid, *f.delay_max_ms);
            top = std::max(top, *f.delay_max_ms);
        }
    }
    // no more than two points per pixel column: the lowest and the highest delay of each run
    // of packets that would share one (a line through every point of a long run costs the
    // window its answers while it is drawn)
    const std::size_t columns = static_cast<std::size_t>(std::max(200, view_->width()));
    const std::size_t per_column = std::max<std::size_t>(1, (s.delays.size() + columns - 1) / columns);
    delays.reserve(static_cast<qsizetype>(2 * columns + 2));
    for (std::size_t i = 0; i < s.delays.size(); i += per_column) {
        const std::size_t end = std::min(s.delays.size(), i + per_column);
        const auto [lo, hi] = std::minmax_element(s.delays.begin() + static_cast<std::ptrdiff_t>(i),
                                                  s.delays.begin() + static_cast<std::ptrdiff_t>(end),
                                                  [](const LivePoint& a, const LivePoint& b) { return a.delay_ms < b.delay_ms; });
        const auto& first = lo->t_s <= hi->t_s ? *lo : *hi;
        const auto& second = lo->t_s <= hi->t_s ? *hi : *lo;
        delays << QPointF(first.t_s, first.delay_ms);
        if (per_column > 1)
            delays << QPointF(second.t_s, second.delay_ms);
        top = std::max(top, hi->delay_ms);
    }
    span_ = std::max(10.0, s.now_s);
    if (!from_records_) {
        mark_lost(s.lost_at, 0.0, span_);
        lost_marked_ = static_cast<long long>(s.lost_at.size());
    }
    medians_->replace(medians);
    maxima_->replace(maxima);
    delays_->replace(delays);
    rates_->replace(rates);
    // the axis ends where the run is now, its ticks on round numbers
    const double end = std::max(10.0, s.now_s);
    x_->setRange(0, end);
    x_->setTickInterval(nice_step(end / 5.0));
    y_delay_->setRange(0, top * 1.15);
    y_delay_->applyNiceNumbers();
}

QImage LiveChart::picture() const
{
    // laid out at the shown size (800 × 450 at the least), with the legend a short chart leaves out
    const bool legend = chart_->legend()->isVisible();
    chart_->legend()->setVisible(true);
    const QImage image = chart_picture(chart_, view_->size().expandedTo(QSize(800, 450)));
    chart_->legend()->setVisible(legend);
    return image;
}

int LiveChart::delay_points() const { return static_cast<int>(delays_->count()); }
int LiveChart::history_points() const { return static_cast<int>(medians_->count()); }
int LiveChart::lost_points() const { return static_cast<int>(lost_->count()); }
int LiveChart::rate_points() const { return static_cast<int>(rates_->count()); }
int LiveChart::moving_points() const { return static_cast<int>(moving_->count()); }
int LiveChart::rssi_points() const { return static_cast<int>(rssi_->count()); }

}  // namespace lora::gui
