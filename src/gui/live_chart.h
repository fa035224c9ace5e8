#pragma once

// The packet test's chart while a long run goes on: the delay of every recent packet, the older
// run as its per-interval median and maximum, every lost packet marked along the bottom at the
// time it was sent, the success rate interval by interval and as a moving average over the last
// packets (as many as the user sets) on a second axis, the RSSI on its own axis when the module
// tells it; beside it the run's delays (and RSSI) as histograms.

#include "serial_lib/packet_test/live_history.h"
#include "serial_lib/packet_test/packet_records.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <memory>

class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QSpinBox;
class QValueAxis;

namespace lora::gui {

class LiveChart : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(LiveChart)

public:
    explicit LiveChart(QWidget* parent);

    void show_snapshot(const LiveSnapshot& s);
    // the run's own records: every lost packet, the moving success rate, RSSI, the histograms
    // (drawn again when the user changes the moving average's window)
    void show_records(std::shared_ptr<const PacketRecords> records);
    void clear();
    // how many packets the moving success rate is taken over (the user's choice, 100 at first)
    int window() const;
    QSpinBox* window_box() const { return window_box_; }
    // the chart as shown, at least 1600 pixels wide
    QImage picture() const;
    // the points shown now, for tests: recent delays, interval medians, lost marks, rates
    int delay_points() const;
    int history_points() const;
    int lost_points() const;
    int rate_points() const;
    // the lost packets marked (several can share one mark's pixel), the moving average's points,
    // the RSSI points, and the histograms' bins
    long long lost_marked() const { return lost_marked_; }
    int moving_points() const;
    int rssi_points() const;
    int delay_bins() const { return delay_bins_; }
    int rssi_bins() const { return rssi_bins_; }
    QChartView* histogram_view() const { return histogram_view_; }

    // no more than its least: the page lays its rows out for what they need and the chart takes
    // the room that is left (whatever size the plot's scene has reached)
    QSize sizeHint() const override;

protected:
    // a short chart (the default window) leaves its legend out, so the plot keeps its room and
    // its axes their labels, and names its lines in its tooltip instead
    void resizeEvent(QResizeEvent* event) override;

private:
    void mark_lost(const std::vector<double>& times, double origin, double span);
    // draws `h` as steps into `series`, its axes fitted
    static int draw_histogram(const Histogram& h, QLineSeries* series, QValueAxis* x, QValueAxis* y);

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
    QLineSeries* moving_;
    QLineSeries* rssi_;
    QValueAxis* y_rssi_;
    QSpinBox* window_box_;
    QChart* histogram_;
    QChartView* histogram_view_;
    QLineSeries* delay_hist_;
    QLineSeries* rssi_hist_;
    QValueAxis* hist_x_;
    QValueAxis* hist_y_;
    QValueAxis* hist_rssi_x_;
    std::shared_ptr<const PacketRecords> records_;
    bool from_records_ = false;  // the lost marks are the records' (all of them), not the snapshot's
    long long lost_marked_ = 0;
    int delay_bins_ = 0, rssi_bins_ = 0;
    double span_ = 10.0;         // seconds the time axis spans
};

}  // namespace lora::gui
