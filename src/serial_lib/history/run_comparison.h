#pragma once

// Two to four runs side by side: which of their settings and figures differ, and the curves the
// window overlays and the command line prints — each run's delay distribution, its success rate
// over time (a moving average over its packets), its RSSI distribution where the module reported
// it, and a sweep's safe interval per packet size.

#include "serial_lib/history/run_record.h"

#include <optional>
#include <string>
#include <vector>

namespace lora::history {

inline constexpr std::size_t COMPARE_MIN_RUNS = 2;
inline constexpr std::size_t COMPARE_MAX_RUNS = 4;

struct CurvePoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const CurvePoint&) const = default;
};
using Curve = std::vector<CurvePoint>;

// one line of the table: a field and each run's value (absent where the run has none)
struct CompareRow {
    std::string group;  // run, ports, radio, settings, figures, timing
    std::string name;
    std::vector<std::optional<std::string>> values;
    bool differs = false;  // not every run has it, or not with the same value
};

struct RunCurves {
    Curve delay_cdf;     // delay (ms) → % of the arrived packets that took at most that long
    Curve success_rate;  // time (s, or packet number: see `success_in_seconds`) → % good in the window
    Curve rssi_cdf;      // RSSI (dBm) → % of the reports at most that strong; empty where none
    Curve sweep;         // packet size (B) → safe interval (ms); empty for runs that are no sweep
};

struct RunComparison {
    std::vector<long long> ids;
    std::vector<std::string> titles;  // "#12 天線 A", "#13"
    std::vector<CompareRow> rows;
    std::vector<RunCurves> curves;  // one per run, in the runs' order
    // the success rate's x: seconds from the run's first packet where every run has an interval,
    // else the packet number
    bool success_in_seconds = false;
    std::size_t window = 0;  // the packets the moving success rate averages over
};

// one field of a run: its group (run, ports, radio, settings, figures, timing), name and value
struct RunField {
    std::string group, name, value;
};
// every field of the run that has a value, group by group, as a run opened on its own and a
// comparison's table show them
std::vector<RunField> run_fields(const RunRecord& run);

// the packets a moving success rate averages over unless told otherwise
inline constexpr std::size_t SUCCESS_WINDOW = 20;
// at most this many points per curve, and its last (a million-packet run is drawn from a sample)
inline constexpr std::size_t CURVE_POINTS_MAX = 400;

// the runs compared; nullopt for fewer than COMPARE_MIN_RUNS or more than COMPARE_MAX_RUNS
std::optional<RunComparison> compare_runs(const std::vector<RunRecord>& runs, std::size_t window = SUCCESS_WINDOW);

// The curves of one run, also for a single run opened on its own. `interval_ms`, where given,
// turns packet numbers into seconds for the success rate (packet n at n × interval).
Curve delay_cdf(const RunRecord& run);
Curve rssi_cdf(const RunRecord& run);
Curve moving_success(const RunRecord& run, std::size_t window, std::optional<double> interval_ms);
Curve sweep_curve(const RunRecord& run);

// the run's interval setting in ms, where it has one
std::optional<double> run_interval_ms(const RunRecord& run);

// the comparison as one JSON object: {"runs": […], "rows": […], "curves": […], …}
std::string comparison_json(const RunComparison& c);

}  // namespace lora::history
