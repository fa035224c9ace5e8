/*
 * Puts several stored runs side by side, as a table of their fields and as curves computed from
 * their packets and figures. compare_runs flattens each run with run_fields and sorts the fields
 * into one RowGroup per group, so that a row holds one value per run; next to that it builds four
 * curves for each run. ids, titles, curves and the values of a row all share the order of the runs
 * passed in, and comparison_json relies on that when it writes the result out.
 */
#include "serial_lib/history/run_comparison.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/device/port_names.h"

#include <algorithm>
#include <map>

namespace lora::history {

namespace {

// the rows of one group, fields in the order the runs first name them
class RowGroup {
public:
    // `runs` fixes the width of the rows; put needs a run index below it.
    RowGroup(std::string group, std::size_t runs) : group_(std::move(group)), runs_(runs) {}

    const std::string& name() const { return group_; }

    void put(std::size_t run, const std::string& name, std::string value)
    {
        // index_ maps a name to its place in rows_, so the rows keep the order of first mention
        // while lookup goes by name. A new row starts with no value for any run; a name put twice
        // for the same run keeps the later value.
        auto [at, added] = index_.try_emplace(name, rows_.size());
        if (added)
            rows_.push_back({group_, name, std::vector<std::optional<std::string>>(runs_), false});
        rows_[at->second].values[run] = std::move(value);
    }

    void append_to(std::vector<CompareRow>& rows)
    {
        for (CompareRow& row : rows_) {
            // A run that lacks the field has nullopt, which is unequal to any text, so a field
            // missing from one run counts as a difference. All runs are compared with the first,
            // which is enough to find one that deviates.
            row.differs = std::any_of(row.values.begin(), row.values.end(),
                                      [&](const auto& v) { return v != row.values.front(); });
            // The rows are moved out, so a group can be appended only once.
            rows.push_back(std::move(row));
        }
    }

private:
    std::string group_;
    std::size_t runs_;
    std::map<std::string, std::size_t> index_;
    std::vector<CompareRow> rows_;
};

// a sample as a distribution: value → % at most that value, thinned to CURVE_POINTS_MAX points and
// the last
Curve distribution(std::vector<double> values)
{
    Curve curve;
    if (values.empty())
        return curve;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Rounded up, so the loop adds no more than CURVE_POINTS_MAX points; a sample that fits within
    // the limit has step 1 and keeps every value.
    const std::size_t step = (n + CURVE_POINTS_MAX - 1) / CURVE_POINTS_MAX;
    // The values 7, 5, 7 give (5, 33.3), (7, 66.7) and (7, 100) at step 1: equal values make a
    // vertical rise.
    for (std::size_t i = 0; i < n; i += step)
        curve.push_back({values[i], 100.0 * static_cast<double>(i + 1) / static_cast<double>(n)});
    // Thinning may pass over the largest value; it is added so that the curve still ends at 100 %.
    if (curve.back().y < 100.0)
        curve.push_back({values.back(), 100.0});
    return curve;
}

std::string title(const RunRecord& run)
{
    // Run 12 with the label bench becomes "#12 bench"; without a label it is just "#12".
    std::string t("#");
    t.append(std::to_string(run.id));
    if (!run.label.empty())
        t.append(" ").append(run.label);
    return t;
}

std::string json_curve(const Curve& c)
{
    std::vector<std::string> points;
    points.reserve(c.size());
    for (const CurvePoint& p : c)
        points.push_back(std::string("[").append(format_number(p.x)).append(", ").append(format_number(p.y)).append("]"));
    return json_array(points);
}

}  // namespace

std::optional<double> run_interval_ms(const RunRecord& run)
{
    // An entry that is no number, or not above zero, is passed over like a missing one, so callers
    // can scale by the result without checking it again.
    for (const auto& [name, value] : run.settings)
        if (name == "interval_ms")
            if (const auto v = parse_number(value); v && *v > 0.0)
                return v;
    return std::nullopt;
}

Curve delay_cdf(const RunRecord& run)
{
    std::vector<double> delays;
    // Counts records, not packet numbers: two records of one number that both carry a delay add
    // two samples. Records with a negative number are left out.
    for (const PacketRecord& p : run.packets)
        if (p.number >= 0 && p.delay_ms)
            delays.push_back(*p.delay_ms);
    return distribution(std::move(delays));
}

Curve rssi_cdf(const RunRecord& run)
{
    std::vector<double> rssi;
    // Unlike the delays, a signal reading counts whatever the record's number, negative ones
    // included.
    for (const PacketRecord& p : run.packets)
        if (p.rssi_dbm)
            rssi.push_back(*p.rssi_dbm);
    return distribution(std::move(rssi));
}

Curve moving_success(const RunRecord& run, std::size_t window, std::optional<double> interval_ms)
{
    // a packet is good when any of its records says so (a duplicate after it does not undo that)
    long long last = -1;
    for (const PacketRecord& p : run.packets)
        last = std::max(last, p.number);
    Curve curve;
    // No numbered packet, or a window of nothing, gives an empty curve; past this point span is at
    // least 1, so the division below is sound.
    if (last < 0 || window == 0)
        return curve;
    // One slot for each number from 0 to the highest seen, so a number without a record counts as
    // not good.
    std::vector<char> good(static_cast<std::size_t>(last) + 1, 0);
    for (const PacketRecord& p : run.packets)
        if (p.number >= 0 && p.fate == "good")
            good[static_cast<std::size_t>(p.number)] = 1;
    const std::size_t n = good.size();
    // A run shorter than the window is judged as a whole and gives a single point.
    const std::size_t span = std::min(window, n);
    const std::size_t windows = n - span + 1;
    const std::size_t step = (windows + CURVE_POINTS_MAX - 1) / CURVE_POINTS_MAX;
    std::size_t in_window = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A running count: the packet entering is added and the one leaving subtracted, so the
        // cost does not grow with the window. With window 3 and good flags 1, 1, 0, 1 the count is
        // 2 at packet 2 and again 2 at packet 3, which gives 66.7 % twice.
        in_window += good[i];
        if (i >= span)
            in_window -= good[i - span];
        // Nothing is drawn until the window is full; then every step-th window is kept, and the
        // last one whatever the step.
        if (i + 1 < span || ((i + 1 - span) % step != 0 && i + 1 != n))
            continue;
        // A point sits at the last packet of its window. Packet 250 at an interval of 40 ms lands
        // at 10 s; this is the planned send time worked out from the number, not a measured one.
        const double x = interval_ms ? static_cast<double>(i) * *interval_ms / 1000.0 : static_cast<double>(i);
        curve.push_back({x, 100.0 * static_cast<double>(in_window) / static_cast<double>(span)});
    }
    return curve;
}

Curve sweep_curve(const RunRecord& run)
{
    // figures "size_<B>_safe_interval_ms", smallest size first
    Curve curve;
    const std::string prefix = "size_", suffix = "_safe_interval_ms";
    for (const auto& [name, value] : run.figures) {
        // The length test comes first: it leaves at least one character between prefix and suffix
        // and keeps the subtractions from wrapping. "size_64_safe_interval_ms" has 24 characters,
        // 22 of them fixed, so "64" remains and becomes x.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (const auto size = parse_decimal(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())))
            curve.push_back({static_cast<double>(*size), value});
    }
    // Sorted by the parsed number, as the order of the names would put 128 before 64.
    std::sort(curve.begin(), curve.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
    return curve;
}

std::vector<RunField> run_fields(const RunRecord& r)
{
    std::vector<RunField> fields;
    const auto add = [&fields](const char* group, const std::string& name, const std::string& value) {
        // An empty value is not listed at all, so in a comparison it shows as missing and not as
        // an empty text.
        if (!value.empty())
            fields.push_back({group, name, value});
    };
    add("run", "kind", r.kind);
    add("run", "label", r.label);
    add("run", "notes", r.notes);
    add("run", "started_at", r.started_at);
    add("run", "duration_s", format_fixed(r.duration_s, 1));
    add("run", "outcome", r.outcome);
    add("run", "fault", r.fault);
    add("run", "machine", r.machine);
    add("run", "origin", r.origin);
    add("run", "program_version", r.program_version);
    // A baud of zero or less is treated as not recorded.
    if (r.baud > 0)
        add("ports", "baud", std::to_string(r.baud));
    for (const RunPort& p : r.ports) {
        // The role leads the names of a port's fields, so ports with the same role in different
        // runs share rows even when the port names differ.
        add("ports", p.role, port_from_identity(p.name));  // the built-in pair alike in either language
        add("ports", p.role + "_description", p.description);
        add("ports", p.role + "_vid_pid", p.vid_pid);
        add("ports", p.role + "_serial", p.serial);
        if (p.latency_timer_ms)
            add("ports", p.role + "_latency_timer_ms", std::to_string(*p.latency_timer_ms));
    }
    for (const auto& [name, value] : r.radio)
        add("radio", name, value);
    for (const auto& [name, value] : r.settings)
        add("settings", name, value);
    for (const auto& [name, value] : r.figures)
        add("figures", name, format_number(value));
    for (const auto& [name, value] : r.timing)
        add("timing", name, format_number(value));
    return fields;
}

std::optional<RunComparison> compare_runs(const std::vector<RunRecord>& runs, std::size_t window)
{
    if (runs.size() < COMPARE_MIN_RUNS || runs.size() > COMPARE_MAX_RUNS)
        return std::nullopt;
    const std::size_t n = runs.size();
    RunComparison c;
    c.window = window;
    // One unit for all curves: a single run without a usable interval puts every run on packet
    // numbers, since seconds and numbers cannot share an axis.
    c.success_in_seconds = std::all_of(runs.begin(), runs.end(), [](const RunRecord& r) { return run_interval_ms(r).has_value(); });
    std::vector<RowGroup> groups;
    // These names must match the groups used in run_fields; a field of a group not listed here
    // gets no row. Their order is also the order of the rows.
    for (const char* g : {"run", "ports", "radio", "settings", "figures", "timing"})
        groups.emplace_back(g, n);
    for (std::size_t i = 0; i < n; ++i) {
        const RunRecord& r = runs[i];
        c.ids.push_back(r.id);
        c.titles.push_back(title(r));
        for (RunField& f : run_fields(r))
            for (RowGroup& g : groups)
                if (g.name() == f.group)
                    g.put(i, f.name, std::move(f.value));
        RunCurves curves;
        curves.delay_cdf = delay_cdf(r);
        curves.success_rate = moving_success(r, window, c.success_in_seconds ? run_interval_ms(r) : std::nullopt);
        curves.rssi_cdf = rssi_cdf(r);
        curves.sweep = sweep_curve(r);
        c.curves.push_back(std::move(curves));
    }
    for (RowGroup& g : groups)
        g.append_to(c.rows);
    return c;
}

std::string comparison_json(const RunComparison& c)
{
    std::vector<std::string> runs, rows, curves;
    for (std::size_t i = 0; i < c.ids.size(); ++i)
        runs.push_back(JsonObject().integer("id", c.ids[i]).text("title", c.titles[i]).str());
    for (const CompareRow& row : c.rows) {
        std::vector<std::string> values;
        // A missing value is written as null, which keeps the position of each value tied to its
        // run.
        for (const auto& v : row.values)
            values.push_back(v ? json_string(*v) : "null");
        rows.push_back(JsonObject()
                           .text("group", row.group)
                           .text("name", row.name)
                           .raw("values", json_array(values))
                           .boolean("differs", row.differs)
                           .str());
    }
    // The id is repeated with the curves, so a reader can match them without counting positions.
    for (std::size_t i = 0; i < c.curves.size(); ++i) {
        const RunCurves& rc = c.curves[i];
        curves.push_back(JsonObject()
                             .integer("id", c.ids[i])
                             .raw("delay_cdf", json_curve(rc.delay_cdf))
                             .raw("success_rate", json_curve(rc.success_rate))
                             .raw("rssi_cdf", json_curve(rc.rssi_cdf))
                             .raw("sweep", json_curve(rc.sweep))
                             .str());
    }
    return JsonObject()
               .raw("runs", json_array(runs))
               .raw("rows", json_array(rows))
               .raw("curves", json_array(curves))
               .text("success_x", c.success_in_seconds ? "seconds" : "packet")
               .integer("window", static_cast<long long>(c.window))
               .str() +
           "\n";
}

}  // namespace lora::history
