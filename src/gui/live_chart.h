#pragma once

// The packet test's chart while a long run goes on: the delay of every recent packet, the older
// run as its per-interval median and maximum, lost packets marked on the time axis, and the
// success rate interval by interval on a second axis.

#include "serial_lib/packet_test/live_history.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace lora::gui {

class LiveChart : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(LiveChart)

public:
    explicit LiveChart(QWidget* parent);

    void show_snapshot(const LiveSnapshot& s);
    void clear();
    // the chart as shown, at least 1600 pixels wide
    QImage picture() const;
    // the points shown now, for tests: recent delays, interval medians, lost marks, rates
    int delay_points() const;
    int history_points() const;
    int lost_points() const;
    int rate_points() const;

    // no more than its least: the page lays its rows out for what they need and the chart takes
    // the room that is left (whatever size the plot's scene has reached)
    QSize sizeHint() const override;

protected:
    // a short chart (the default window) leaves its legend out, so the plot keeps its room and
    // its axes their labels, and names its lines in its tooltip instead
    void resizeEvent(QResizeEvent* event) override;

private:
    QChart* chart_;
    QChartView* view_;
    QLineSeries* delays_;
    QLineSeries* medians_;
    QLineSeries* maxima_;
    QScatterSeries* lost_;
    QLineSeries* rates_;
    QValueAxis* x_;
    QValueAxis* y_delay_;
    QValueAxis* y_rate_;
};

}  // namespace lora::gui
