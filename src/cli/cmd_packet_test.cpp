/*
 * Sends numbered packets through one serial port, counts them on the other and reports how many
 * arrived intact, damaged or not at all. run() works in a fixed order: argument checks, ports,
 * history record, optional CSV files, then the PacketTestRun. During the test, the on_packet and
 * on_report callbacks feed the interval figures, the per-packet CSV and the live line through
 * references to run()'s locals. Afterwards one PacketTestReport supplies the printed result, the
 * history entry and the exit code. A CSV file that can't be opened doesn't stop the test: its
 * error text is kept and reported at the end.
 */
#include "commands.h"

#include "serial_lib/base/texts.h"

#include "ctrl_c.h"
#include "device_link_options.h"
#include "exit_code.h"
#include "link_words.h"
#include "options.h"
#include "radio_options.h"
#include "run_history.h"
#include "terminal.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/history/channel_model.h"
#include "serial_lib/log/csv_stream.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/interval_report.h"
#include "serial_lib/packet_test/packet_test_plan.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/protocol/rssi.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

namespace lora::cli {

namespace {

// Some defaults quoted here are also written as numbers in run(), such as 60 for --settle-max and
// 10s for --report-every, so change both places together.
const char* const HELP = LORA_TEXT_NOOP("cli", R"(用法: lora-uart-cli packet-test --tx 序列埠 --rx 序列埠 [選項]

從 TX 序列埠以固定間隔送出編號的測試封包,在 RX 序列埠計算正確、損壞 (CRC 或內容) 與遺失的封
包,與視窗的封包測試相同。

選項:
  --size N          封包大小, bytes, 至少 4 (預設 4)
  --count N         送出的封包數 (預設 50;0 或只給 --duration: 不限數量,直到 Ctrl-C 或
                    時間到)
  --duration D      送出這麼久: 90s、30m、8h、1h30m (只寫數字是秒);與 --count 一起時先到
                    者為準
  --interval MS     從一包開始到下一包開始的時間, ms, 可有小數 (預設 100);一包在序列埠上
                    比間隔還久時,一包接著一包送出
  --baud N          兩個序列埠的鮑率 (預設 115200)
  --csv FILE        把逐包紀錄寫成 CSV,測試進行中逐列寫入
  --packets-csv FILE
                    每個封包編號一列: 送出與收到的時間、延遲、結果 (ok、lost、damaged、
                    late、duplicate)、遺失的可能原因、診斷;測試進行中逐列寫入
  --min-rate R      成功率至少 R % 就算通過 (預設: 每一包都要正確收到)
  --settle-max S    送出第一包之前最多等 S 秒讓 RX 線路安靜下來 (預設 60);在忙碌的線路上開
                    始的測試會註明,而且不會通過
  --adapter-delay MS
                    兩個轉接器本身的延遲 (lora-uart-cli calibrate 量出的中位數): 時間那一
                    行的延遲扣掉它,顯示無線連線本身的延遲
  --sf N --bw KHZ --cr N --preamble N
                    已知的無線參數 (沒給的用 SF7、250 kHz、CR 4/5、8): 開始前線路至少要
                    安靜 2 × 一包的 airtime
  --sub-packet N    模組的子封包大小, 1-255 bytes (預設 240;也可寫 --subpacket): 較長的資料
                    在空中分成幾包,每包有自己的前導與標頭,airtime 全部算進去
  --rssi-byte M     RX 模組在每包後附加 1 byte RSSI,換算方式: dbm256 (−(256 − x) dBm)、
                    half (−x/2 dBm) 或 raw (原值);這個 byte 記為那一包的 RSSI,不算雜訊或損壞
  --json            以 JSON 印出結果
  --report-every D  每 D 印出一段的統計 (搭配 --duration、--count 0 或 --json-lines 時預設
                    10s): 這段的送出、正確、損壞與遺失、成功率、封包延遲的中位數與 p95、
                    最後一次正確收到是多久前,以及到目前為止的總計
  --json-lines      每段印成一行 JSON ("type": "interval"),最後是結果 ("type": "summary")
  --label TEXT      存入歷史紀錄時的標籤 (例如 "天線 A, 3 m, 室內")
  --note TEXT       存入歷史紀錄時的備註
  --no-history      不存入歷史紀錄 (lora-uart-cli history --help)

送出第一包之前,先丟掉 RX 序列埠還留著的資料,等 RX 線路安靜 max(0.2 秒, 2 × 間隔) (最多
2 秒),給了無線參數時至少 2 × 一包的 airtime,等待中看到的到達間隔較長時為它的 2 倍 (最多
30 秒) -- 上一次測試的封包若還陸續到達,就一直等,最多 --settle-max。送完最後一包後再等
max(0.3 秒, 3 × 間隔);本次的封包若仍陸續到達 (模組正在送出積壓),就等到
max(0.2 秒, 2 × 間隔, 3 × 平常的到達間隔) 內都沒有封包為止;還沒到也還不能算遺失的封包,模組
可能還在送,就再等每包實際的成本 × 這些封包數 (最多 120 秒,進度列會顯示)。測試進行中,在預期延遲內送出
的封包算在途,不算遺失。Ctrl-C 停止送出,同樣等待途中的封包 (再按一次 Ctrl-C 不等) 後印出結
果。

收到的每個序號 byte 都對回測試自己的封包編號 (這個 byte 每 256 包重複一次): 模組依序送出,所
以它是最新收到那一包之後、帶著這個 byte 的下一包,除非到達時間另有說明。損壞的封包只有能對應
到某一包送出的封包時才計入;其餘的位元組算雜訊,以 bytes 計。時間那一行說明連線跟得上這個間
隔、積壓持續增加,還是緩衝已滿而丟掉來不及送出的封包,以及連線每包實際的成本。

結束碼: 0 每一包都正確收到 (重複、晚到、非本次的封包與雜訊只註明,不影響結束碼),或成功率達到
--min-rate;1 未達到,或線路一直沒有安靜;2 用法
錯誤;3 序列埠無法開啟;4 裝置故障使測試結束 (送出失敗,或 RX 序列埠不再送出資料);5 結果
正確但 CSV 檔沒有寫成;130 被中斷 (Ctrl-C)。
)");

// Gives the value of "ended" in the JSON result, so rewording a string changes the output format
// for its readers. The switch has no default, which lets a compiler warn about a RunEnd without a
// case; the last return covers a value outside the enum's names.
const char* end_name(RunEnd end)
{
    switch (end) {
    case RunEnd::running: return "running";
    case RunEnd::finished: return "completed";
    case RunEnd::send_failed: return "send_failed";
    case RunEnd::rx_failed: return "rx_stopped";
    case RunEnd::stopped: return "interrupted";
    }
    return "unknown";
}

// Builds one JSON object from two shared figure tables plus the fields added by hand. The text has
// to start with its opening brace, because run() cuts off that first character to put a type field
// in front for --json-lines.
std::string report_json(const PacketTestReport& r, const std::string& csv_error, const DetailFiles& files,
                        const std::optional<AdapterDelay>& adapters)
{
    const TimingSummary& t = r.timing;
    JsonObject stalls;
    // With no stalls the two longest_ values are passed as empty optionals, so a count of 0
    // doesn't come with a longest stall of 0 ms at packet 0.
    stalls.integer("count", t.stalls.count)
        .maybe_fixed("longest_ms", t.stalls.count ? std::optional<double>(t.stalls.longest_ms) : std::nullopt, 1)
        .maybe_integer("longest_seq", t.stalls.count ? std::optional<long long>(t.stalls.longest_packet) : std::nullopt);
    JsonObject o;
    write_figures(o, report_figure_table(), r);
    // An empty string means no error in both the report and csv_error, so it is turned into an
    // empty optional rather than written as an empty text.
    o.text("ended", end_name(r.outcome.end))
        .maybe_text("error", r.outcome.fault.empty() ? std::nullopt : std::optional<std::string>(r.outcome.fault))
        .maybe_text("csv_error", csv_error.empty() ? std::nullopt : std::optional<std::string>(csv_error));
    write_figures(o, timing_figure_table(), t);
    // the delays above are as measured; this is what the timing line took off them
    o.maybe_fixed("adapter_delay_ms", adapters ? std::optional<double>(adapters->median_ms) : std::nullopt, 3);
    // This field has three states: true, false, and null when the timing gave no conclusion. A
    // reader can then tell "not saturated" from "not known".
    if (t.conclusive())
        o.boolean("saturated", t.saturated());
    else
        o.null("saturated");
    // raw() takes finished JSON text, which is why a run without RSSI passes the literal null.
    o.text("link_verdict", verdict_key(t.verdict))
        .raw("stalls", stalls.str())
        .raw("damage", tally_json(r.damage))
        .raw("rssi", r.rssi ? rssi_json(*r.rssi) : "null")
        .boolean("extra_byte_each_packet", r.extra_byte_each)
        .text("detail", packet_detail_text(r.advice, r.detail, files))
        .text("timing", r.timing_text);
    // Unlike rssi, which is present as null when empty, this key is left out altogether when there
    // are no causes to give.
    if (const auto causes = causes_json(r.loss_causes))
        o.raw("loss_causes", *causes);
    return o.str();
}

int run(const std::vector<std::string>& args)
{
    // The first list holds the options that take a value, the second the bare flags. The with_
    // helpers add the shared radio and history options to them, so a new option of this command
    // has to be added here as well as in the help.
    const Options o(args,
                    with_history_values(with_radio({"tx", "rx", "size", "count", "interval", "baud", "csv", "packets-csv",
                                                    "min-rate", "settle-max", "duration", "report-every", "adapter-delay",
                                                    "rssi-byte"})),
                    with_history_flags({"json", "json-lines"}));
    if (!o.positional().empty())
        throw UsageError(fill(ltr("cli", "多餘的參數 '%1'"), {o.positional()[0]}));
    // The raw option texts go in unparsed, and either a plan or an error comes back. The plan may
    // be dereferenced only after the error check.
    const PlanFromFields from = packet_test_plan({o.value("size"), o.value("count"), o.value("interval"), o.value("duration")});
    if (from.error)
        throw UsageError(field_error(*from.error));
    PacketTestPlan plan = *from.plan;  // a count of 0 runs until Ctrl-C or the time is up
    // Reads an optional duration: empty when the option is absent, a UsageError when the text
    // can't be parsed or is shorter than MIN_TEST_DURATION. The test's own --duration doesn't pass
    // through here but through packet_test_plan.
    const auto duration_of = [&o](const char* name) -> std::optional<double> {
        const auto v = o.value(name);
        if (!v)
            return std::nullopt;
        const auto d = parse_duration(*v);
        if (!d || *d < MIN_TEST_DURATION)
            throw UsageError(duration_error(name, *v));
        return d;
    };
    plan.settle_limit = o.real("settle-max", 60.0, 0.0, 86400.0);
    // The airtime is set only when radio options were given. The history record below uses
    // radio_from() instead, which falls back to the default radio.
    if (const auto radio = radio_if_given(o))
        plan.air_time = lora_airtime(*radio, static_cast<std::size_t>(plan.size));
    plan.rssi_byte = rssi_byte_from(o);
    // The option carries a single number, so it serves as minimum, median and p95 alike: 2.5 gives
    // 2.5 ms for all three.
    if (o.value("adapter-delay")) {
        AdapterDelay adapters;
        adapters.median_ms = o.real("adapter-delay", 0.0, 0.0, 1000.0);
        adapters.min_ms = adapters.p95_ms = adapters.median_ms;
        plan.adapters = adapters;
    }
    // Left empty when the option is absent, because packet_test_passed judges that case by a
    // different rule: per the help, every packet must arrive correctly.
    std::optional<double> min_rate;
    if (o.value("min-rate"))
        min_rate = o.real("min-rate", 100.0, 0.0, 100.0);
    const bool json = o.flag("json");
    const bool json_lines = o.flag("json-lines");
    if (json && json_lines)
        throw UsageError(ltr("cli", "--json 與 --json-lines 不能一起使用"));
    std::optional<double> report_every = duration_of("report-every");
    // Interval reports are switched on by default for runs with a duration or without a packet
    // limit, and for --json-lines. For example, --duration 30m gives about 180 intervals of 10 s,
    // while --count 50 alone gives none.
    if (!report_every && (plan.duration || json_lines || plan.count == std::numeric_limits<long long>::max()))
        report_every = 10.0;
    // The ports are opened only after the checks above, so a mistake in those arguments is refused
    // without touching a device.
    OpenLink devices(o);

    // The record is filled in stages: plan and radio now, intervals during the run, result and
    // packets after it. The settings have to be in before the CSV file opens, since its run
    // identity is taken from this record.
    RunHistory history(o, history::KIND_PACKET_TEST, "packet-test");
    history::add_packet_test_plan(history.record(), plan);
    // the radio the run assumed: the one given, else the tool's default (as the window keeps it)
    history.record().radio = history::radio_texts(radio_from(o));
    if (min_rate)
        history.record().settings.emplace_back("min_rate", format_fixed(*min_rate, 3));

    // the log keeps its window of events; the CSV file gets every row as it is logged, after the
    // run's identity
    DebugLogger log;
    // Declared after log so that it is destroyed first, while the log it is attached to still
    // exists.
    LogCsvStream csv;
    std::string csv_error;
    const auto csv_path = o.value("csv");
    if (csv_path) {
        try {
            csv.open(utf8_path(*csv_path), LogCsvStream::Mode::replace, history::run_identity(history.record()));
            csv.attach(log);
        } catch (const LinkLibraryError& e) {
            // A non-empty csv_error also serves as the mark that this file isn't in use: the code
            // after the run then skips detach() and leaves the file out of the advice.
            csv_error = fill(ltr("cli", "無法寫入 %1: %2"), {*csv_path, e.system_text()});
            err_printf("lora-uart-cli packet-test: %s\n",
                         fill(ltr("cli", "%1 (測試照常進行,結果照樣印出)"), {csv_error}).c_str());
        }
    }

    // The run keeps a pointer to log, so log has to outlive it. Records must be switched on before
    // run(), because on_report and the history code dereference test.records().
    PacketTestRun test(devices.link(), plan, &log);
    // every packet's fate, for the history and a per-packet CSV
    test.keep_records(std::make_shared<PacketRecords>());
    // every packet's fate, a row per packet number as its fate settles
    PacketCsvFile packets_csv;
    std::string packets_csv_error;
    const auto packets_csv_path = o.value("packets-csv");
    if (packets_csv_path) {
        // Describes the run in the file by the values in effect, not the options as typed: the
        // baud rate is read from the open port, and the interval is turned back from seconds, so
        // 0.1 becomes 100 ms.
        std::string settings = fill("packet-test --tx %1 --rx %2 --baud %3 --size %4 --interval %5 ms",
                                    {*o.value("tx"), *o.value("rx"), std::to_string(devices.tx()->baudrate()),
                                     std::to_string(plan.size), format_number(plan.interval * 1000.0)});
        if (plan.rssi_byte != RssiByte::off)
            settings += std::string(" --rssi-byte ") + rssi_byte_key(plan.rssi_byte);
        settings += ", " + local_iso_time(wall_seconds());
        try {
            packets_csv.open(utf8_path(*packets_csv_path), settings);
        } catch (const LinkLibraryError& e) {
            packets_csv_error = fill(ltr("cli", "無法寫入 %1: %2"), {*packets_csv_path, e.system_text()});
            err_printf("lora-uart-cli packet-test: %s\n",
                       fill(ltr("cli", "%1 (測試照常進行,結果照樣印出)"), {packets_csv_error}).c_str());
        }
    }
    const bool progress = stdout_is_terminal() && !json && !json_lines;
    // Starts at the clock's epoch, so the first report normally gets past the 200 ms limit and is
    // drawn at once.
    auto last_print = std::chrono::steady_clock::time_point{};
    ProgressLine line;
    // Atomic because the Ctrl-C callback increments it while on_report may be reading it.
    std::atomic<int> presses{0};
    std::optional<IntervalReporter> intervals;
    if (report_every) {
        intervals.emplace(*report_every, plan.rssi_byte);
        test.on_packet = [&intervals](const CountedPacket& p) { intervals->packet(p); };
    }
    // The largest long long marks a test without a packet limit, for which the live line shows no
    // total.
    const bool open_ended = plan.count == std::numeric_limits<long long>::max();
    if (progress || intervals || packets_csv.is_open()) {
        // The CSV rows and intervals come first, because the live-line part below returns early
        // when it is off or was drawn too recently. Work that each report needs must stay above
        // those returns. The callback refers to locals declared after test, so they are gone
        // before test is destroyed.
        test.on_report = [&](const PacketTestReport& r) {
            if (packets_csv.is_open()) {
                // a packet settled lost may still come late: rows go out a little behind
                // (at the end every row: those an early end left on their way too)
                const auto rows = static_cast<long long>(test.records()->size());
                packets_csv.write_until(*test.records(), r.phase == RunPhase::finished
                                                             ? rows
                                                             : test.records()->settled() - PACKET_CSV_LAG);
            }
            if (intervals) {
                // One report may close several intervals or none. Each is stored in the history
                // whatever the output mode, and flushed so that a reader on a pipe sees it
                // promptly.
                for (const IntervalFigures& f : intervals->report(r)) {
                    history.record().intervals.push_back(history::interval_figures(f));
                    if (json_lines)
                        out_printf("%s\n", interval_json(f).c_str());
                    else {
                        line.clear();  // the figures take the live line's place, which comes back below them
                        out_printf("%s\n", format_interval(f).c_str());
                    }
                    std::fflush(stdout);
                }
            }
            if (!progress)
                return;
            const auto now = std::chrono::steady_clock::now();
            // Limits redrawing to about five times a second. The finished report isn't drawn,
            // since the printed result takes the line's place.
            if (now - last_print < std::chrono::milliseconds(200) || r.phase == RunPhase::finished)
                return;
            last_print = now;
            // The order of the cases matters: a waiting backlog is shown even after Ctrl-C, and
            // the hint about pressing again appears only in a tail that has no backlog.
            if (r.phase == RunPhase::settling)
                line.show(r.summary);
            else if (r.phase == RunPhase::tail && r.backlog.waiting())
                line.show(backlog_text(r.backlog) + "  " + r.summary);
            else if (r.phase == RunPhase::tail && presses > 0)
                line.show(fill(ltr("cli", "等待在途封包 (再按 Ctrl-C 立即結束)... %1"), {r.summary}));
            else if (open_ended)
                line.show(fill(ltr("cli", "已送出 %1  %2"), {std::to_string(r.sent), r.summary}));
            else
                line.show(fill(ltr("cli", "已送出 %1/%2  %3"), {std::to_string(r.sent), std::to_string(r.count), r.summary}));
        };
    }
    PacketTestReport report;
    {
        // Each press makes the same cancel() call, and presses only chooses the live text; telling
        // a first press from a second is left to the run. The block ends the handler's life
        // together with the run.
        CtrlC ctrl_c([&](int) {
            ++presses;
            test.cancel();
        });
        report = test.run();
    }
    line.clear();  // the result is printed in its place
    // The result and the packets go into the record before run_channel_model, which reads the
    // record to find the bursts.
    history::add_packet_test(history.record(), report);
    history.record().packets = history::stored_packets(*test.records());
    // where the losses came in bursts, how long and how often
    const auto channel = history::run_channel_model(history.record());
    const std::string bursts = channel ? history::burst_text(*channel) : std::string();
    // detach() is reached only if the file was opened, and false from it means the rows weren't
    // all written.
    if (csv_path && csv_error.empty() && !csv.detach())
        csv_error = fill(ltr("cli", "寫入 %1 失敗"), {*csv_path});
    if (packets_csv.is_open()) {
        // Asks for all records without the lag, so no row stays behind even if the last report
        // wasn't a finished one.
        packets_csv.write_until(*test.records(), static_cast<long long>(test.records()->size()));
        if (!packets_csv.close())
            packets_csv_error = fill(ltr("cli", "寫入 %1 失敗"), {*packets_csv_path});
    }
    // the advice points at the files that hold each packet, the per-packet one first
    DetailFiles detail_files;
    // asked stays true when a file was requested but failed, so the advice can tell that from no
    // request at all; written lists just the files without an error.
    detail_files.asked = csv_path || packets_csv_path;
    if (packets_csv_path && packets_csv_error.empty())
        detail_files.written.push_back(*packets_csv_path);
    if (csv_path && csv_error.empty())
        detail_files.written.push_back(*csv_path);
    // Both files share one error field, and the --csv error wins. This must follow the two checks
    // above: merged earlier, a failed --packets-csv would drop a good --csv file from the list.
    if (csv_error.empty())
        csv_error = packets_csv_error;

    if (json) {
        out_printf("%s\n", report_json(report, csv_error, detail_files, plan.adapters).c_str());
    } else if (json_lines) {
        // Replaces the opening brace to add the type in front: {"a": 1} becomes {"type":
        // "summary", "a": 1}.
        out_printf("{\"type\": \"summary\", %s\n", report_json(report, csv_error, detail_files, plan.adapters).substr(1).c_str());
    } else {
        out_printf("%s\n", report.summary.c_str());
        if (!bursts.empty())
            out_printf("%s\n", bursts.c_str());
        if (const std::string detail = packet_detail_text(report.advice, report.detail, detail_files); !detail.empty())
            out_printf("%s\n", detail.c_str());
        if (!report.timing_text.empty())
            out_printf("%s\n", report.timing_text.c_str());
    }
    std::fflush(stdout);
    // Stored after the flush, so the result is already out if writing the history is slow or
    // fails.
    history.store(report.outcome);
    int result = code(exit_code_of(report.outcome, packet_test_passed(report, min_rate)));
    if (!csv_error.empty()) {
        err_printf("lora-uart-cli packet-test: %s\n", fill(ltr("cli", "CSV 沒有寫成: %1"), {csv_error}).c_str());
        // A CSV failure replaces only the ok code. A passed test with a failed file returns 5 as
        // the help lists it, while a missed rate or an interrupted run keeps its own code.
        if (result == code(ExitCode::ok))
            result = code(ExitCode::csv);
    }
    return result;
}

}  // namespace

const Command PACKET_TEST_COMMAND{"packet-test", LORA_TEXT_NOOP("cli", "從一個序列埠送出編號的測試封包,在另一個計數"),
                                  HELP, run};

}  // namespace lora::cli
