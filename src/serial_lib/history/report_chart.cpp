/*
 * Draws a chart into an off-screen image and returns it as PNG bytes. The range of the finite
 * points is gathered first, then a tick step is picked for each axis and both ranges are widened
 * to whole ticks; after that px and py map values to pixels for the grid, the labels and the
 * series. The layout is measured in line heights of the chosen font, so the font has to be set
 * before the plot rectangle is worked out.
 */
#include "serial_lib/history/report_chart.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lora::history {

namespace {

constexpr const char* COLOURS[] = {"#1f5fbf", "#d9822b", "#2a9d4b", "#8e44ad"};
constexpr const char* WARNING_COLOUR = "#c0392b";

// a step of 1, 2 or 5 × 10^k that cuts `span` into about `parts`
double tick_step(double span, int parts)
{
    // Zero, negative and NaN spans end here, before the logarithm.
    if (!(span > 0.0))
        return 1.0;
    // A span of 100 in 6 parts gives raw 16.67 and power 10: a step of 10 is too small, 20 is
    // enough, so 20 is returned. When 5 × power is too small as well, the next power of ten is
    // taken.
    const double raw = span / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power)
            return m * power;
    return 10.0 * power;
}

QString tick_text(double v, double step)
{
    // Enough decimals to tell neighbouring ticks apart: a step of 0.05 gives ceil(1.3) = 2, a step
    // of 20 gives none.
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    // Stepping up from a negative low can miss zero by a rounding error; anything below a
    // thousandth of a step is shown as a plain 0.
    return QString::number(std::fabs(v) < step / 1000.0 ? 0.0 : v, 'f', std::min(decimals, 6));
}

struct Range {
    // The ends start crossed, so empty() holds until the first value taken sets both.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    void take(double v)
    {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool empty() const { return low > high; }
    // a range of some width, its ends on ticks
    void widen(double step)
    {
        // With a step of 20, the range 3 to 97 becomes 0 to 100.
        low = std::floor(low / step) * step;
        high = std::ceil(high / step) * step;
        if (high <= low)
            high = low + step;
    }
};

}  // namespace

const char* series_colour(std::size_t index)
{
    return COLOURS[index % std::size(COLOURS)];
}

std::string chart_png(const Chart& chart, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    Range xs, ys;
    for (const ChartSeries& s : chart.series)
        for (const auto& [x, y] : s.points) {
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            xs.take(x);
            ys.take(y);
        }
    // x and y are taken in pairs, so one test covers both; a chart without finite points still
    // gets axes, from 0 to 1.
    if (xs.empty()) {
        xs.take(0.0);
        ys.take(0.0);
    }
    // Zero joins the range instead of replacing its low end, so negative values stay in view.
    if (chart.y_from_zero)
        ys.take(0.0);
    // A single value has no width; one unit is added so that there is a span to divide into ticks.
    if (xs.high == xs.low)
        xs.high = xs.low + 1.0;
    if (ys.high == ys.low)
        ys.high = ys.low + 1.0;
    const double x_step = tick_step(xs.high - xs.low, 6);
    const double y_step = tick_step(ys.high - ys.low, 5);
    xs.widen(x_step);
    ys.widen(y_step);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(std::max(11, height / 28));
    p.setFont(font);
    const QFontMetrics fm(font);
    const int line = fm.height();
    // Two lines above the plot hold the title, three below it the tick labels, the axis label and
    // spacing, and each started group of three series adds a legend row: 4 series take 2 rows.
    const QRect plot(line * 4, line * 2, width - line * 5, height - line * 5 - line * ((static_cast<int>(chart.series.size()) + 2) / 3));
    p.setPen(Qt::black);
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(0, 0, width, line * 2), Qt::AlignCenter, QString::fromStdString(chart.title));
    p.setFont(font);

    const auto px = [&](double x) { return plot.left() + (x - xs.low) / (xs.high - xs.low) * plot.width(); };
    // Pixel rows count downwards, so larger values are subtracted from the bottom.
    const auto py = [&](double y) { return plot.bottom() - (y - ys.low) / (ys.high - ys.low) * plot.height(); };
    // the grid and the ticks
    p.setPen(QPen(QColor("#dddddd"), 1));
    // Half a step of slack keeps the last tick when repeated addition lands slightly above the
    // high end.
    for (double x = xs.low; x <= xs.high + x_step / 2; x += x_step)
        p.drawLine(QPointF(px(x), plot.top()), QPointF(px(x), plot.bottom()));
    for (double y = ys.low; y <= ys.high + y_step / 2; y += y_step)
        p.drawLine(QPointF(plot.left(), py(y)), QPointF(plot.right(), py(y)));
    p.setPen(Qt::black);
    p.drawRect(plot);
    for (double x = xs.low; x <= xs.high + x_step / 2; x += x_step) {
        // under its tick, but inside the picture: the last one would stick out past the right edge
        const QString text = tick_text(x, x_step);
        const double half = fm.horizontalAdvance(text) / 2.0 + 1;
        const double centre = std::clamp(px(x), half, width - half);
        p.drawText(QRectF(centre - line * 3, plot.bottom() + 2, line * 6, line), Qt::AlignHCenter | Qt::AlignTop, text);
    }
    for (double y = ys.low; y <= ys.high + y_step / 2; y += y_step)
        p.drawText(QRectF(0, py(y) - line / 2.0, plot.left() - 4, line), Qt::AlignRight | Qt::AlignVCenter,
                   tick_text(y, y_step));
    p.drawText(QRect(plot.left(), plot.bottom() + line, plot.width(), line), Qt::AlignCenter,
               QString::fromStdString(chart.x_label));
    // The origin moves to the left edge at mid-height and is turned, so the text runs upwards and
    // its rectangle is as wide as the plot is high.
    p.save();
    p.translate(line * 0.2, plot.center().y());
    p.rotate(-90);
    p.drawText(QRect(-plot.height() / 2, 0, plot.height(), line), Qt::AlignCenter, QString::fromStdString(chart.y_label));
    p.restore();

    // the series, clipped to the plot
    p.setClipRect(plot.adjusted(-2, -2, 2, 2));
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        const ChartSeries& s = chart.series[i];
        const QColor colour(s.warning ? WARNING_COLOUR : series_colour(i));
        if (s.dots) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            // Smaller dots keep a crowded series readable.
            const double r = s.points.size() > 2000 ? 1.2 : 2.2;
            for (const auto& [x, y] : s.points)
                if (std::isfinite(x) && std::isfinite(y))
                    p.drawEllipse(QPointF(px(x), py(y)), r, r);
            p.setBrush(Qt::NoBrush);
            continue;
        }
        QPainterPath path;
        bool first = true;
        for (const auto& [x, y] : s.points) {
            // A skipped point leaves no gap: the line joins its neighbours directly.
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            if (first)
                path.moveTo(px(x), py(y));
            else
                path.lineTo(px(x), py(y));
            first = false;
        }
        p.setPen(QPen(colour, 2));
        p.drawPath(path);
    }
    // The legend lies outside the plot and would be cut away with the clip still on.
    p.setClipping(false);

    // the legend under the plot, three to a row
    const int column = width / 3;
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        const ChartSeries& s = chart.series[i];
        const int row = static_cast<int>(i / 3);
        const int x = static_cast<int>(i % 3) * column + line;
        const int y = plot.bottom() + line * 2 + line / 2 + row * line;
        // Has to be the same choice as in the drawing loop, or the legend would name the wrong
        // line.
        const QColor colour(s.warning ? WARNING_COLOUR : series_colour(i));
        p.fillRect(QRect(x, y + line / 4, line, line / 2), colour);
        p.setPen(Qt::black);
        p.drawText(QRect(x + line + 4, y, column - line * 2, line), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(QString::fromStdString(s.name), Qt::ElideRight, column - line * 2));
    }
    p.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png.toStdString();
}

}  // namespace lora::history
