#include "live_chart.h"

#include "chart_picture.h"

#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lora::gui {

namespace {

// 1, 2 or 5 times a power of ten, at least `raw`
double nice_step(double raw)
{
    const double power = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-9))));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10.0 * power;
}

}  // namespace

LiveChart::LiveChart(QWidget* parent) : QWidget(parent)
{
    chart_ = new QChart;
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->setDropShadowEnabled(false);
    chart_->legend()->setAlignment(Qt::AlignBottom);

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

    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setFocusPolicy(Qt::NoFocus);  // a picture: nothing in it takes keys, and it shows no focus
    view_->setMinimumHeight(120);  // the default window shows the whole tab, the chart included
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    clear();
}

QSize LiveChart::sizeHint() const
{
    return QWidget::sizeHint().boundedTo(QSize(QWIDGETSIZE_MAX, minimumSizeHint().height()));
}

void LiveChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool short_chart = height() < 200;
    if (chart_->legend()->isVisible() == short_chart) {
        chart_->legend()->setVisible(!short_chart);
        QStringList names;
        for (const QAbstractSeries* s : chart_->series())
            names << s->name();
        view_->setToolTip(short_chart ? names.join("\n") : QString());
        // and its axes' titles, which would leave their numbers no room (their names are known)
        for (QAbstractAxis* axis : chart_->axes())
            axis->setTitleVisible(!short_chart);
        y_rate_->setLabelsVisible(!short_chart);  // its numbers are cut at this height: the tooltip names it
    }
}

void LiveChart::clear()
{
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{delays_, medians_, maxima_, lost_, rates_})
        s->clear();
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
    QList<QPointF> medians, maxima, rates, delays, lost;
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
    // one mark per pixel column that lost packets (a mark is an item of its own to draw)
    const double span = std::max(10.0, s.now_s);
    long long last_column = -1;
    for (double t : s.lost_at) {
        const auto column = static_cast<long long>(t / span * static_cast<double>(columns));
        if (column != last_column)
            lost << QPointF(t, 0.0);
        last_column = column;
    }
    medians_->replace(medians);
    maxima_->replace(maxima);
    delays_->replace(delays);
    lost_->replace(lost);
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

}  // namespace lora::gui
