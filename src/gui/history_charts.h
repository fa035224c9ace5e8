#pragma once

// The charts of stored runs: curves of one or more runs on one chart (a comparison overlays
// them), and a packet test's live chart as it stood when the run ended, made again from the
// stored interval reports and packets.

#include "serial_lib/history/run_comparison.h"
#include "serial_lib/packet_test/live_history.h"

#include <QString>

#include <utility>
#include <vector>

class QChartView;
class QWidget;

namespace lora::gui {

struct NamedCurve {
    QString name;
    const history::Curve* curve;
};

// a chart of line curves on shared axes, one line per curve (an empty one is left out); a
// `percent` chart's y axis spans 0–100
QChartView* curve_chart(QWidget* parent, const QString& title, const QString& x_title, const QString& y_title,
                        const std::vector<NamedCurve>& curves, bool percent = false);

// whether any of the curves has a point
bool any_points(const std::vector<NamedCurve>& curves);

// the live chart's view of a stored packet test: its intervals, its newest good packets' delays
// and lost packets at their send times (packet n at n × the interval)
LiveSnapshot snapshot_of(const history::RunRecord& run);

}  // namespace lora::gui
