#pragma once

// A chart as a picture for a report: laid out at `size` (logical pixels) and drawn at twice the
// pixels, straight into the format the PNG writer takes (no conversion of a large image, which Qt
// would spread over its thread pool). The chart is back at its own size afterwards.

#include <QImage>
#include <QSize>

class QChart;

namespace lora::gui {

QImage chart_picture(QChart* chart, QSize size);

}  // namespace lora::gui
