#pragma once

// A chart drawn without widgets: a few series of points, as lines or dots, over two axes with
// their ticks, a title and a legend, handed back as a PNG. The report embeds it. Drawing text
// needs the fonts of a running QGuiApplication.

#include <string>
#include <utility>
#include <vector>

namespace lora::history {

struct ChartSeries {
    std::string name;
    std::vector<std::pair<double, double>> points;  // x, y
    bool dots = false;  // dots, not a line
    bool warning = false;  // drawn in the warning colour (lost packets), not the series' own
};

struct Chart {
    std::string title, x_label, y_label;
    std::vector<ChartSeries> series;
    bool y_from_zero = true;  // the y axis starts at 0 (else at the smallest value)
};

// the chart at width × height pixels as PNG bytes; empty where it could not be drawn
std::string chart_png(const Chart& chart, int width, int height);

// a series' colour: one of four told apart, in the order of the runs compared
const char* series_colour(std::size_t index);

}  // namespace lora::history
