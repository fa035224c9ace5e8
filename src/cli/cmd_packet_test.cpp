#include "commands.h"

#include "ctrl_c.h"
#include "device_link_options.h"
#include "exit_code.h"
#include "options.h"
#include "terminal.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/log/csv_stream.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/interval_report.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>

namespace lora::cli {

namespace {

const char* const HELP = R"(usage: lora-uart-cli packet-test --tx PORT --rx PORT [options]

Sends numbered test packets from the TX port at a fixed interval and counts at the RX port
the good, damaged (CRC or content) and lost packets, like the window's packet test.

options:
  --size N          packet size in bytes, at least 4 (default 4)
  --count N         packets to send (default 50; 0 or --duration alone: no limit, until
                    Ctrl-C or the time is up)
  --duration D      send for this long: 90s, 30m, 8h, 1h30m (bare numbers are seconds);
                    with --count, whichever ends first
  --interval MS     pause after each packet, ms, decimals allowed (default 100)
  --baud N          baud rate of both ports (default 115200)
  --csv FILE        write the packet-by-packet log as CSV, row by row as the test runs
  --min-rate R      accept a success rate of at least R percent as a pass (default: every
                    packet must arrive good)
  --settle-max S    wait at most S seconds for a quiet RX line before the first packet
                    (default 60); a test that starts on a busy line says so and never passes
  --json            print the result as JSON
  --report-every D  print the figures of every interval of D (default 10s, with --duration,
                    --count 0 or --json-lines): sent, good, damaged and lost in it, its success rate,
                    the median and p95 delay of its packets, how long ago the last good packet
                    arrived, and the totals so far
  --json-lines      print every interval as one JSON object per line ("type": "interval"),
                    then the result ("type": "summary")

Before the first packet, what the RX port still holds is dropped and the test waits until the
RX line has been quiet for max(0.2 s, 2 x interval) (at most 2 s) -- as long as packets of an
earlier test still arrive, up to --settle-max. After the last packet the test waits
max(0.3 s, 3 x interval), and on while its own packets still arrive (a module airing its
backlog) until none came for max(0.2 s, 2 x interval, 3 x the usual time between them).
While a test runs, packets sent within the expected delay are on their way, not lost.
Ctrl-C ends the sending, waits the same way for the packets already on their way (a second
Ctrl-C skips it) and prints the result.

Each received sequence byte is matched to the test's own packet number (the byte repeats every
256 packets): a module sends in order, so it is the next packet after the newest received that
carries it, unless the time it arrived says otherwise. Damaged packets count only when they
can be tied to a packet sent; other bytes are noise, counted in bytes. The timing line tells
whether the link keeps up with the interval, or its backlog grows, or its full buffer drops
what it cannot air, with what a packet really costs the link.

exit codes: 0 every packet arrived good (or the rate reached --min-rate); 1 below that, or the
line never went quiet; 2 usage error; 3 a port would not open; 4 a device failure ended the
test (send failed, or the RX port stopped delivering); 5 the result was good but the CSV file
could not be written; 130 interrupted (Ctrl-C).
)";

const char* end_name(TestEnd end)
{
    switch (end) {
    case TestEnd::running: return "running";
    case TestEnd::completed: return "completed";
    case TestEnd::send_failed: return "send_failed";
    case TestEnd::rx_stopped: return "rx_stopped";
    case TestEnd::interrupted: return "interrupted";
    }
    return "unknown";
}

std::string report_json(const PacketTestReport& r, const std::string& csv_error)
{
    const TimingSummary& t = r.timing;
    JsonObject stalls;
    stalls.integer("count", t.stalls.count)
        .maybe_fixed("longest_ms", t.stalls.count ? std::optional<double>(t.stalls.longest_ms) : std::nullopt, 1)
        .maybe_integer("longest_seq", t.stalls.count ? std::optional<long long>(t.stalls.longest_packet) : std::nullopt);
    JsonObject o;
    o.integer("sent", r.sent)
        .integer("received_ok", r.ok)
        .integer("crc_fail", r.crc_fail)
        .integer("lost", r.lost)
        .fixed("success_rate", r.success_rate, 3)
        .integer("duplicates", r.duplicates)
        .integer("foreign", r.foreign)
        .integer("late", r.late)
        .integer("noise_bytes", r.noise_bytes)
        .boolean("all_good", r.all_good)
        .boolean("settled", r.settled)
        .fixed("settle_waited_s", r.settle_waited, 3)
        .text("ended", end_name(r.outcome.end))
        .maybe_text("error", r.outcome.error.empty() ? std::nullopt : std::optional<std::string>(r.outcome.error))
        .maybe_text("csv_error", csv_error.empty() ? std::nullopt : std::optional<std::string>(csv_error))
        .maybe_fixed("send_period_ms", t.send_period_ms, 3)
        .maybe_fixed("receive_period_ms", t.receive_period_ms, 3)
        .maybe_fixed("delay_min_ms", t.delay_min_ms, 3)
        .maybe_fixed("delay_median_ms", t.delay_median_ms, 3)
        .maybe_fixed("delay_p95_ms", t.delay_p95_ms, 3)
        .maybe_fixed("delay_max_ms", t.delay_max_ms, 3)
        .maybe_fixed("delay_trend_ms_per_packet", t.trend_ms_per_packet, 3)
        .maybe_fixed("delay_plateau_ms", t.plateau_ms, 3)
        .maybe_fixed("cost_ms", t.cost_ms, 3)
        .maybe_fixed("merged_share", t.merged_share, 3);
    if (t.conclusive())
        o.boolean("saturated", t.saturated());
    else
        o.null("saturated");
    o.text("link_verdict", verdict_key(t.verdict))
        .raw("stalls", stalls.str())
        .raw("damage", tally_json(r.damage))
        .text("detail", r.detail)
        .text("timing", r.timing_text);
    return o.str();
}

int run(const std::vector<std::string>& args)
{
    const Options o(args,
                    {"tx", "rx", "size", "count", "interval", "baud", "csv", "min-rate", "settle-max", "duration",
                     "report-every"},
                    {"json", "json-lines"});
    if (!o.positional().empty())
        throw UsageError("unexpected argument '" + o.positional()[0] + "'");
    PacketTestPlan plan;
    plan.size = o.integer("size", 4, static_cast<long long>(TEST_MIN_SIZE), 4096);
    const auto duration_of = [&o](const char* name) -> std::optional<double> {
        const auto v = o.value(name);
        if (!v)
            return std::nullopt;
        const auto d = parse_duration(*v);
        if (!d || *d < 0.1)
            throw UsageError(std::string("--") + name + " must be a time of at least 0.1 s, as 90s, 30m, 8h or 1h30m (got '" +
                             *v + "')");
        return d;
    };
    plan.duration = duration_of("duration");
    plan.count = o.integer("count", plan.duration ? 0 : 50, 0, 100000000);
    if (plan.count == 0)
        plan.count = std::numeric_limits<long long>::max();  // until Ctrl-C or the time is up
    plan.interval = o.real("interval", 100.0, 0.0, 3600000.0) / 1000.0;
    plan.settle_limit = o.real("settle-max", 60.0, 0.0, 86400.0);
    std::optional<double> min_rate;
    if (o.value("min-rate"))
        min_rate = o.real("min-rate", 100.0, 0.0, 100.0);
    const bool json = o.flag("json");
    const bool json_lines = o.flag("json-lines");
    if (json && json_lines)
        throw UsageError("--json and --json-lines cannot be used together");
    std::optional<double> report_every = duration_of("report-every");
    if (!report_every && (plan.duration || json_lines || plan.count == std::numeric_limits<long long>::max()))
        report_every = 10.0;
    OpenLink devices(o);

    // the log keeps its window of events; the CSV file gets every row as it is logged
    DebugLogger log;
    LogCsvStream csv;
    std::string csv_error;
    const auto csv_path = o.value("csv");
    if (csv_path) {
        if (std::string why; !csv.open(utf8_path(*csv_path), LogCsvStream::Mode::replace, &why)) {
            csv_error = "無法寫入 " + *csv_path + ": " + why;
            std::fprintf(stderr, "lora-uart-cli packet-test: %s (測試照常進行,結果照樣印出)\n", csv_error.c_str());
        } else {
            csv.attach(log);
        }
    }

    PacketTestRun test(devices.link(), plan, &log);
    const bool progress = stdout_is_terminal() && !json && !json_lines;
    auto last_print = std::chrono::steady_clock::time_point{};
    std::atomic<int> presses{0};
    std::optional<IntervalReporter> intervals;
    if (report_every) {
        intervals.emplace(*report_every);
        test.on_packet = [&intervals](const CountedPacket& p) { intervals->packet(p); };
    }
    const bool open_ended = plan.count == std::numeric_limits<long long>::max();
    if (progress || intervals) {
        test.on_report = [&](const PacketTestReport& r) {
            if (intervals) {
                for (const IntervalFigures& f : intervals->report(r)) {
                    if (json_lines)
                        std::printf("%s\n", interval_json(f).c_str());
                    else
                        std::printf(progress ? "\r%s\033[K\n" : "%s\n", format_interval(f).c_str());
                    std::fflush(stdout);
                }
            }
            if (!progress)
                return;
            const auto now = std::chrono::steady_clock::now();
            if (now - last_print < std::chrono::milliseconds(200) || r.phase == RunPhase::finished)
                return;
            last_print = now;
            if (r.phase == RunPhase::settling)
                std::printf("\r%s   ", r.summary.c_str());
            else if (r.phase == RunPhase::tail && presses > 0)
                std::printf("\r等待在途封包 (再按 Ctrl-C 立即結束)... %s   ", r.summary.c_str());
            else if (open_ended)
                std::printf("\r已送出 %lld  %s   ", r.sent, r.summary.c_str());
            else
                std::printf("\r已送出 %lld/%lld  %s   ", r.sent, r.count, r.summary.c_str());
            std::fflush(stdout);
        };
    }
    PacketTestReport report;
    {
        CtrlC ctrl_c([&](int) {
            ++presses;
            test.cancel();
        });
        report = test.run();
    }
    if (progress)
        std::printf("\n");
    if (csv_path && csv_error.empty() && !csv.detach())
        csv_error = "寫入 " + *csv_path + " 失敗";

    if (json) {
        std::printf("%s\n", report_json(report, csv_error).c_str());
    } else if (json_lines) {
        std::printf("{\"type\": \"summary\", %s\n", report_json(report, csv_error).substr(1).c_str());
    } else {
        std::printf("%s\n", report.summary.c_str());
        if (!report.detail.empty())
            std::printf("%s\n", report.detail.c_str());
        if (!report.timing_text.empty())
            std::printf("%s\n", report.timing_text.c_str());
    }
    std::fflush(stdout);
    int result = test_exit_code(test.counter(), report.sent, min_rate);
    if (!csv_error.empty()) {
        std::fprintf(stderr, "lora-uart-cli packet-test: CSV 沒有寫成: %s\n", csv_error.c_str());
        if (result == code(ExitCode::ok))
            result = code(ExitCode::csv);
    }
    return result;
}

}  // namespace

const Command PACKET_TEST_COMMAND{"packet-test", "send numbered test packets from one port and count them at the other",
                                  HELP, run};

}  // namespace lora::cli
