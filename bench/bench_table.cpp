// Reads Google Benchmark JSON output and prints one table: each figure beside the reference
// measured in the same run, and their ratio.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Gathers the benchmark entries of the result files into one map keyed by full benchmark name,
// from which main builds a list of rows and prints them as a table. The rows look their numbers up
// through field and time_ms, which answer with an empty optional when the name is not in the map.
// That emptiness travels through Row to the printing loop, where it becomes "n/a", so a partial
// set of results still gives a complete table. The map has to be filled before the first row is
// built, because the rows hold computed values and not lookups.
std::map<std::string, QJsonObject> load(int argc, char** argv)
{
    std::map<std::string, QJsonObject> runs;
    for (int i = 1; i < argc; ++i) {
        QFile f(QString::fromLocal8Bit(argv[i]));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            // An unreadable file costs only its own figures: the remaining files are still loaded
            // and the exit status stays 0.
            continue;
        }
        // Text that does not parse gives a null document, whose object and array are empty, so
        // such a file adds no entries and prints no message.
        const QJsonArray benchmarks = QJsonDocument::fromJson(f.readAll()).object()["benchmarks"].toArray();
        for (const auto& b : benchmarks) {
            const QJsonObject o = b.toObject();
            // Assignment overwrites, so when a name occurs twice, in one file or across files, the
            // entry read last wins and the order of the arguments matters.
            runs[o["name"].toString().toStdString()] = o;
        }
    }
    return runs;
}

struct Row {
    std::string name;
    // Empty means not measured, which is kept apart from a measured 0: the first prints "n/a", the
    // second "0.000".
    std::optional<double> figure;
    std::string unit;
    std::string reference_name;
    std::optional<double> reference;
    bool higher_is_better;
};

// The scale is applied to the stored number, for example 250,000,000 bytes per second times 1e-6
// gives 250 MB/s. A missing run or key gives an empty result, but a key that is present with a
// non-numeric value reads as 0.
std::optional<double> field(const std::map<std::string, QJsonObject>& runs, const std::string& name,
                            const char* key, double scale = 1.0)
{
    const auto it = runs.find(name);
    if (it == runs.end() || !it->second.contains(key))
        return std::nullopt;
    return it->second[key].toDouble() * scale;
}

std::optional<double> time_ms(const std::map<std::string, QJsonObject>& runs, const std::string& name)
{
    const auto it = runs.find(name);
    if (it == runs.end())
        return std::nullopt;
    const QString unit = it->second["time_unit"].toString();
    // Brings the entry's own unit to milliseconds: 2,500,000 ns times 1e-6 is 2.5 ms. Any unit
    // other than ns, us or s, including a missing one, is taken as milliseconds already.
    const double scale = unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1.0;
    return it->second["real_time"].toDouble() * scale;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_table RESULT.json...\n");
        return 2;
    }
    const auto runs = load(argc, argv);
    const double mb = 1e-6;
    // The lookup names must match the reported ones exactly, including suffixes such as
    // "/iterations:3" that Google Benchmark appends; a benchmark registered with other settings
    // turns its row into "n/a" without an error. Figure and reference must share a unit for the
    // ratio to mean anything, which is why file_MB is scaled by 1e3 to stand beside a figure in
    // kB.
    std::vector<Row> rows = {
        {"TestStreamParser, 32-byte packets", field(runs, "BM_TestStreamParser_32B", "bytes_per_second", mb),
         "MB/s", "bare CRC-8 pass, same bytes", field(runs, "BM_Crc8_SameBytes", "bytes_per_second", mb), true},
        {"TestStreamParser, 32-byte packets + RSSI byte, stamped chunks",
         field(runs, "BM_TestStreamParser_32B_RssiStamped", "bytes_per_second", mb), "MB/s",
         "bare CRC-8 pass, same bytes", field(runs, "BM_Crc8_SameBytes", "bytes_per_second", mb), true},
        {"FileStreamParser, clean 192-byte DATA", field(runs, "BM_FileStreamParser_Clean192B", "bytes_per_second", mb),
         "MB/s", "bare CRC-16 pass, same bytes", field(runs, "BM_Crc16_SameBytes", "bytes_per_second", mb), true},
        {"FileStreamParser, hostile LEN-4096 headers",
         field(runs, "BM_FileStreamParser_Hostile4096", "bytes_per_second", mb), "MB/s",
         "clean stream", field(runs, "BM_FileStreamParser_Clean192B", "bytes_per_second", mb), true},
        {"Receive path (link, matching, counting, log), 4-byte packets",
         field(runs, "BM_ReceivePath4B", "items_per_second", 1e-6), "M packets/s",
         "TestStreamParser alone", field(runs, "BM_TestStreamParser_4B", "items_per_second", 1e-6), true},
        {"File receiver, 64 MB in 32-byte slices (to disk, MD5)",
         field(runs, "BM_FileReceiver_64MB_32B/iterations:3", "bytes_per_second", mb), "MB/s",
         "FileStreamParser alone", field(runs, "BM_FileStreamParser_64MB_32B/iterations:3", "bytes_per_second", mb), true},
        {"  held by the receiver at most, 64 MB file", field(runs, "BM_FileReceiver_64MB_32B/iterations:3", "held_peak_kB"),
         "kB", "the file", field(runs, "BM_FileReceiver_64MB_32B/iterations:3", "file_MB", 1e3), false},
        {"Debug log refresh, 5000 rows + 1000 new", time_ms(runs, "BM_DebugLogTabRefresh"), "ms",
         "the 500 ms refresh cycle", 500.0, false},
    };
    for (const auto& [args, label] : std::vector<std::pair<std::string, std::string>>{
             {"0/300", "random 300 kB/s"}, {"1/300", "hostile 300 kB/s"}, {"1/0", "hostile, no limit"}}) {
        const std::string name = "BM_UiLatency/" + args + "/iterations:1/real_time";
        const bool unlimited = args == "1/0";
        // The run without a limit has no p99 goal, so its reference is empty and its ratio prints
        // "n/a". The explicit optional gives both branches of the conditional a common type.
        rows.push_back({"UI posted-call delay p99, " + label, field(runs, name, "p99_ms"), "ms",
                        unlimited ? "-" : "goal p99", unlimited ? std::nullopt : std::optional<double>(16.0), false});
        rows.push_back({"UI posted-call delay max, " + label, field(runs, name, "max_ms"), "ms",
                        unlimited ? "goal max (no limit)" : "goal max", unlimited ? 100.0 : 50.0, false});
    }
    rows.push_back({"  backlog left after 3 s fed without limit", field(runs, "BM_UiLatency/1/0/iterations:1/real_time", "backlog_kB"),
                    "kB", "received in those 3 s", field(runs, "BM_UiLatency/1/0/iterations:1/real_time", "received_kB"), false});
    {
        const std::string soak = "BM_MillionPacketsSoak/1000000/iterations:1/real_time";
        // Here the reference is a fixed goal and not a measurement, so a ratio up to 1 means the
        // goal is met: growth of 15 MB against 30 prints 0.5000.
        rows.push_back({"Soak, 1,000,000 packets: resident memory growth", field(runs, soak, "rss_growth_MB"), "MB",
                        "goal", 30.0, false});
        rows.push_back({"Soak, 1,000,000 packets: UI posted-call delay p99", field(runs, soak, "p99_ms"), "ms", "goal p99",
                        16.0, false});
    }
    {
        const std::string flood = "BM_FloodMemory/iterations:1/real_time";
        rows.push_back({"Flood of 4-byte packets, 20 s: resident memory growth", field(runs, flood, "rss_growth_MB"), "MB",
                        "delivered by the relay", field(runs, flood, "delivered_MB"), false});
        rows.push_back({"  dropped unevaluated (told in the result)", field(runs, flood, "unevaluated_MB"), "MB",
                        "delivered by the relay", field(runs, flood, "delivered_MB"), false});
        const std::string file = "BM_SendFileIntervalZero/200/iterations:1/real_time";
        rows.push_back({"200 MB file at interval 0: resident memory growth", field(runs, file, "rss_growth_MB"), "MB",
                        "goal", 64.0, false});
        rows.push_back({"  judged whole (1 yes)", field(runs, file, "complete"), "", "goal", 1.0, true});
    }
    for (int interval : {5, 20, 100}) {
        const std::string name = "BM_SendPeriod/" + std::to_string(interval) + "/iterations:1/real_time";
        const auto mean = field(runs, name, "mean_err_ms");
        const auto p99 = field(runs, name, "p99_err_ms");
        // The benchmark reports the deviation from the interval, so the interval is added back to
        // get a period: an error of 0.3 ms at 20 ms gives 20.3 and a ratio of 1.0150. The check
        // comes first so that a missing error stays empty and does not pass for a perfect period.
        rows.push_back({"Send period at " + std::to_string(interval) + " ms, mean",
                        mean ? std::optional<double>(interval + *mean) : std::nullopt, "ms",
                        "set interval", static_cast<double>(interval), false});
        rows.push_back({"Send period at " + std::to_string(interval) + " ms, p99",
                        p99 ? std::optional<double>(interval + *p99) : std::nullopt, "ms",
                        "set interval", static_cast<double>(interval), false});
    }

    rows.push_back({"History: list 10,000 runs (SQLite)", time_ms(runs, "BM_HistoryList10000"), "ms",
                    "what a click may take", 100.0, false});
    rows.push_back({"History: open a 1,000,000-packet run", time_ms(runs, "BM_HistoryOpen1M/iterations:3"), "ms",
                    "its export file read", time_ms(runs, "BM_RunFileRead1M/iterations:3"), false});
    rows.push_back({"History: store a 1,000,000-packet run (writer thread)", time_ms(runs, "BM_HistorySave1M/iterations:3"),
                    "ms", "its export file read", time_ms(runs, "BM_RunFileRead1M/iterations:3"), false});
    rows.push_back({"Lone packet delay (8 B, SF7/125 kHz)",
                    field(runs, "BM_TimingLoneDelay/iterations:1/real_time", "measured_ms"), "ms",
                    "model: idle + T + UART", field(runs, "BM_TimingLoneDelay/iterations:1/real_time", "model_ms"),
                    false});
    rows.push_back({"Receive period at 0.8 T (16 B)",
                    field(runs, "BM_TimingSaturatedPeriod/iterations:1/real_time", "measured_ms"), "ms",
                    "model: T", field(runs, "BM_TimingSaturatedPeriod/iterations:1/real_time", "model_ms"), false});
    for (int pct : {120, 90}) {
        const std::string name = "BM_TimingVerdict/" + std::to_string(pct) + "/iterations:1/real_time";
        // The verdict is a counter holding 0 or 1, hence the comparison with 0.5. A missing run
        // falls back to -1, which shows as "saturated=no, lost -1"; the negative count tells it
        // from a real verdict.
        rows.push_back({"Delay trend at " + std::to_string(pct) + " % of T (8 B), saturated=" +
                            (field(runs, name, "saturated").value_or(-1) > 0.5 ? "yes" : "no") +
                            ", lost " + std::to_string(static_cast<int>(field(runs, name, "lost").value_or(-1))),
                        field(runs, name, "trend_ms"), "ms/packet", "model: T - send period",
                        [&]() -> std::optional<double> {
                            const auto t = field(runs, name, "model_t_ms");
                            const auto sp = field(runs, name, "send_period_ms");
                            if (!t || !sp)
                                return std::nullopt;
                            // Backlog grows only when packets are sent faster than the air carries
                            // them. With T at 36 ms, sending at 90 % means every 32.4 ms and a
                            // trend of 3.6 ms per packet; at 120 % the difference is -7.2, clamped
                            // to 0, and the zero reference then leaves the ratio at "n/a".
                            return std::max(0.0, *t - *sp);
                        }(),
                        false});
    }

    // the safe-rate finder: every case on the model (virtual clock) and on the simulator (real time)
    for (const auto& [name, run] : runs) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The map is sorted by name, which puts the model's rows ahead of the simulator's.
        const bool model = name.rfind("BM_SweepOnModel/", 0) == 0;
        if (!model && name.rfind("BM_SweepOnSimulator/", 0) != 0)
            continue;
        char label[200];
        std::snprintf(label, sizeof label, "Sweep %s, %s: answers %+.1f..%+.1f %% of T", model ? "model" : "sim",
                      run["label"].toString().toStdString().c_str(), field(runs, name, "min_over_pct").value_or(NAN),
                      field(runs, name, "max_over_pct").value_or(NAN));
        // Trial and error is measured on case 0 only, so only that case gets it as a reference.
        const bool base = name.rfind(model ? "BM_SweepOnModel/0/" : "BM_SweepOnSimulator/0/", 0) == 0;
        rows.push_back({label, field(runs, name, "link_s"), "s link", base ? "trial and error, same sizes" : "",
                        base ? field(runs, "BM_SweepTrialAndError/iterations:1", "link_s") : std::nullopt, false});
        std::string checks;
        // The simulator benchmark erases both counters together when it did not check the answers,
        // so testing for one of them covers the pair.
        if (run.contains("lost_at_answers"))
            checks += "lost at the answers " + std::to_string(static_cast<long long>(run["lost_at_answers"].toDouble())) +
                      ", answers whose 0.9 x kept up " + std::to_string(static_cast<long long>(run["loose_at_0.9"].toDouble()));
        if (run.contains("spread_pct")) {
            // The buffer can be reused because the row pushed above holds its own std::string copy
            // of the label.
            std::snprintf(label, sizeof label, "%sspread over runs %.1f %%", checks.empty() ? "" : ", ",
                          run["spread_pct"].toDouble());
            checks += label;
        }
        // A text-only row: the findings sit in the name column, while figure, reference and ratio
        // print "n/a".
        if (!checks.empty())
            rows.push_back({"  " + checks, std::nullopt, "", "", std::nullopt, false});
    }

    // The widths here must match those of the row format below, or the columns drift apart. They
    // are minimums, so a longer name is printed whole and pushes its row to the right.
    std::printf("%-58s %12s  %-12s %-30s %12s  %8s\n", "benchmark", "figure", "unit", "reference", "ref figure",
                "ratio");
    std::printf("%s\n", std::string(140, '-').c_str());
    for (const Row& r : rows) {
        auto num = [](std::optional<double> v) {
            char buf[32];
            if (!v)
                return std::string("n/a");
            std::snprintf(buf, sizeof buf, "%.3f", *v);
            return std::string(buf);
        };
        std::string ratio = "n/a";
        // A zero reference is excluded as well as a missing one, since dividing by it would print
        // inf or nan.
        if (r.figure && r.reference && *r.reference != 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.4f", *r.figure / *r.reference);
            ratio = buf;
        }
        // The strings returned by num are temporaries that live until the end of this full
        // expression, so their c_str pointers stay valid for the call.
        std::printf("%-58s %12s  %-12s %-30s %12s  %8s\n", r.name.c_str(), num(r.figure).c_str(), r.unit.c_str(),
                    r.reference_name.c_str(), num(r.reference).c_str(), ratio.c_str());
    }
    return 0;
}
