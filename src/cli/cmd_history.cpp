/*
 * Lists, shows, compares, relabels, exports, imports, deletes and reports the stored runs. run
 * picks the action by its first word, and each action checks how many arguments it got before it
 * opens the store. A record or file that cannot be used is thrown as Failed, which run prints on
 * stderr and turns into ExitCode::failed, as it does with a database error no action has caught.
 * Wrong usage is thrown as UsageError and left to run_cli, which answers with its own exit code
 * and a pointer to the help.
 */
#include "commands.h"

#include "serial_lib/base/texts.h"

#include "exit_code.h"
#include "options.h"
#include "run_history.h"
#include "terminal.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/history/channel_model.h"
#include "serial_lib/history/history_store.h"
#include "serial_lib/history/run_comparison.h"
#include "serial_lib/history/run_file.h"
#include "serial_lib/history/run_report.h"
#include "serial_lib/device/port_names.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace lora::cli {

namespace {

const char* const HELP = LORA_TEXT_NOOP("cli", R"(用法: lora-uart-cli history 動作 [選項]

每次封包測試、檔案傳送、速率掃描與校正結束時 (完成、停止或失敗) 都存入歷史紀錄,視窗與命令
列共用同一份。紀錄在使用者的應用程式資料夾裡的 SQLite 檔;環境變數 LORA_HISTORY_DB 可指定
別的檔案,或實驗室共用的 PostgreSQL 伺服器: postgresql://使用者@主機[:埠]/資料庫 (密碼放
在 PGPASSWORD 或 ~/.pgpass,不寫在位址裡)。

動作:
  list [篩選] [--json]      列出紀錄,最新的在前。篩選: --kind packet_test|file_transfer|
                            sweep|calibration、--port 名稱的一部分、--label 標籤的一部分、
                            --search 標籤、備註或摘要裡的文字、--since 日期、--until 日期
                            (2026-12-19 或 2026-12-19T08:30:00Z)、--limit N
  show 編號 [--json]        一筆紀錄的全部內容 (--json: 與匯出檔相同的格式;封包測試另有
                            "channel_model": 由它擬合的通道模型)
  model 編號 --out 檔案     由一次封包測試的每一包擬合通道模型 (好/壞兩個狀態各自的遺失率與
                            平均持續時間、超出最快一包的延遲與 RSSI 的分布),存成 JSON 檔;
                            lora-uart-cli sim --channel 檔案 讓模擬器照它遺失與延遲
  export 編號 檔案          把一筆紀錄存成一個 JSON 檔,可在另一台電腦匯入
  import 檔案...            匯入匯出檔;紀錄會註明從哪裡來。格式不對、不完整或過大的檔案會被拒
                            絕並說明原因,什麼都不改
  label 編號 文字           改一筆紀錄的標籤
  note 編號 文字            改一筆紀錄的備註
  compare 編號 編號 [編號 編號] [--json]
                            2 到 4 筆紀錄並排: 設定與數據的對照表,不同的以 * 標出;--json 另有
                            延遲分布 (CDF)、成功率移動平均、RSSI 分布與掃描曲線的點
  delete 編號...            刪除紀錄
  report 編號... --pdf 檔案 | --html 檔案
                            一筆紀錄的報告,或 2 到 4 筆並排比較: 設定、無線設定、連接埠、
                            結論、數據與圖表,附日期與程式版本;兩個選項可同時給

結束碼: 0 完成;1 沒有這筆紀錄、匯入被拒絕或資料庫錯誤;2 用法錯誤。
)");

using Failed = HistoryFailed;

std::unique_ptr<history::HistoryStore> open_history()
{
    return open_history_for("history");
}

// the model in a line: its bursts, or that its losses came one by one, and the loss rate
std::string channel_text(const BurstModel& m)
{
    // The model holds shares from 0 to 1: 0.125 with two decimals is shown as 12.50%.
    const auto pct = [](double share, int decimals) { return format_fixed(share * 100.0, decimals) + "%"; };
    // Without a bad state the losses are independent of each other, and one rate says it all; with
    // one, the loss inside and outside the bursts is given as well.
    if (!m.bad)
        return fill(ltr("cli", "遺失 %1, 逐包獨立 (沒有突發)"), {pct(m.loss_rate(), 2)});
    return fill(ltr("cli", "%1; 遺失 %2 (突發中 %3, 其餘 %4)"),
                {history::burst_text(m), pct(m.loss_rate(), 2), pct(m.bad->loss, 1), pct(m.good.loss, 2)});
}

// Gives one run as a row of the list: its packets appear as a count, not one by one.
std::string listing_json(const history::RunListing& r)
{
    JsonObject o;
    o.integer("id", r.id)
        .text("kind", r.kind)
        .text("label", r.label)
        .text("started_at", r.started_at)
        .fixed("duration_s", r.duration_s, 3)
        .text("outcome", r.outcome)
        .text("summary", r.summary)
        .text("tx_port", r.tx_port)
        .text("rx_port", r.rx_port)
        .text("radio", r.radio)
        .text("machine", r.machine)
        .text("origin", r.origin)
        .text("notes", r.notes)
        .integer("packets", r.packet_count);
    return o.str();
}

int list(const std::vector<std::string>& args)
{
    const Options o(args, {"kind", "port", "label", "search", "since", "until", "limit"}, {"json"});
    if (!o.positional().empty())
        throw UsageError(fill(ltr("cli", "多餘的參數 '%1'"), {o.positional()[0]}));
    history::RunFilter filter;
    // An empty kind means the option was not given, so only a kind that was typed is checked. The
    // check comes before the store is opened and names the word received.
    filter.kind = o.text("kind", "");
    if (!filter.kind.empty() && !history::known_kind(filter.kind))
        throw UsageError(fill(ltr("cli", "--kind 必須是 packet_test、file_transfer、sweep 或 calibration (收到 '%1')"), {filter.kind}));
    filter.port = o.text("port", "");
    filter.label = o.text("label", "");
    filter.text = o.text("search", "");
    filter.since = o.text("since", "");
    filter.until = o.text("until", "");
    filter.limit = o.integer("limit", 0, 0, 100000000);
    auto store = open_history();
    // Called on the spot so that runs can stay const. A filter value the store rejects comes as
    // std::invalid_argument, which run does not catch: turned into Failed, it is reported like the
    // other history errors. Database errors pass through to run's own handler.
    const auto runs = [&] {
        try {
            return store->list(filter);
        } catch (const std::invalid_argument& e) {
            throw Failed(e.what());
        }
    }();
    if (o.flag("json")) {
        std::vector<std::string> items;
        items.reserve(runs.size());
        for (const auto& r : runs)
            items.push_back(listing_json(r));
        out_printf("{\"runs\": %s}\n", json_array(items).c_str());
        return code(ExitCode::ok);
    }
    // Keeps the first 19 characters of the start time, which in ISO form reach to the seconds, and
    // drops what follows, such as a zone letter. An empty label is printed as "-", so the summary
    // after it is not taken for the label.
    for (const auto& r : runs)
        out_printf("%6lld  %s  %-13s  %-10s  %s  %s\n", r.id, r.started_at.substr(0, 19).c_str(), r.kind.c_str(),
                   r.outcome.c_str(), r.label.empty() ? "-" : r.label.c_str(), r.summary.c_str());
    if (runs.empty())
        out_printf("%s\n", ltr("cli", "(沒有紀錄)").c_str());
    return code(ExitCode::ok);
}


int show(const std::vector<std::string>& args)
{
    const Options o(args, {}, {"json"});
    if (o.positional().size() != 1)
        throw UsageError(ltr("cli", "history show 需要一個紀錄編號"));
    auto store = open_history();
    const history::RunRecord r = load_run(*store, run_id(o.positional()[0]));
    if (o.flag("json")) {
        out_printf("%s", history::run_to_json_with_channel(r).c_str());
        return code(ExitCode::ok);
    }
    out_printf("#%lld  %s  %s  (%s s)\n", r.id, r.kind.c_str(), r.started_at.c_str(), format_fixed(r.duration_s, 1).c_str());
    // Empty values print nothing, so the callers below can pass every field without testing it
    // first.
    const auto line = [](const char* name, const std::string& value) {
        if (!value.empty())
            out_printf("  %-16s %s\n", name, value.c_str());
    };
    line("label", r.label);
    line("notes", r.notes);
    // The fault is joined to the outcome after a colon, and only when there is one.
    line("outcome", r.outcome + (r.fault.empty() ? "" : ": " + r.fault));
    line("summary", r.summary);
    line("machine", r.machine);
    line("origin", r.origin);
    line("version", r.program_version);
    line("baud", std::to_string(r.baud));
    // One line per port, headed by its role. The stored name is an identity and goes through
    // port_from_identity before it is shown; description, USB ids, serial number and latency timer
    // are added where the record has them.
    for (const auto& p : r.ports)
        line(p.role.c_str(), port_from_identity(p.name) + (p.description.empty() ? "" : "  " + p.description) +
                                 (p.vid_pid.empty() ? "" : "  " + p.vid_pid) + (p.serial.empty() ? "" : "  " + p.serial) +
                                 (p.latency_timer_ms ? "  latency " + std::to_string(*p.latency_timer_ms) + " ms" : ""));
    line("radio", history::radio_brief(r.radio));
    for (const auto& [name, value] : r.settings)
        line(name.c_str(), value);
    // Figures and timing are both lists of a name and a number, so one loop prints them, each with
    // three decimals.
    for (const auto* figures : {&r.figures, &r.timing})
        for (const auto& [name, value] : *figures)
            line(name.c_str(), format_fixed(value, 3));
    // Intervals and packets are given as counts here, since a run can hold very many of them.
    line("intervals", std::to_string(r.intervals.size()));
    line("packets", std::to_string(r.packets.size()));
    // The channel line appears only for runs a model can be fitted to; for others this is no
    // error, unlike in model().
    if (const auto model = history::run_channel_model(r))
        line("channel", channel_text(*model));
    return code(ExitCode::ok);
}

int model(const std::vector<std::string>& args)
{
    const Options o(args, {"out"}, {});
    // --out has no default, so leaving it out is a usage error, found before the store is opened.
    if (o.positional().size() != 1 || !o.value("out"))
        throw UsageError(ltr("cli", "history model 需要一個紀錄編號與 --out 檔案"));
    auto store = open_history();
    const history::RunRecord r = load_run(*store, run_id(o.positional()[0]));
    const auto fitted = history::run_channel_model(r);
    // The fit is tested before the output file is touched, so a run without a model leaves no file
    // behind and does not overwrite an old one.
    if (!fitted)
        throw Failed(fill(ltr("cli", "第 %1 筆紀錄不是有每一包紀錄與間隔的封包測試,無法擬合通道模型"), {std::to_string(r.id)}));
    // Caught here to put the path into the message; run's own handler would print the system text
    // alone.
    try {
        history::write_channel_model(*fitted, r, *o.value("out"));
    } catch (const LinkLibraryError& e) {
        throw Failed(fill(ltr("cli", "無法寫入 %1: %2"), {*o.value("out"), e.system_text()}));
    }
    // Both lines come after the write, so the run is not said to be saved when it was not.
    out_printf("%s\n", channel_text(*fitted).c_str());
    out_printf("%s\n", fill(ltr("cli", "第 %1 筆紀錄的通道模型已存到 %2"), {std::to_string(r.id), *o.value("out")}).c_str());
    return code(ExitCode::ok);
}

int export_run(const std::vector<std::string>& args)
{
    const Options o(args, {}, {});
    // Needs exactly the number and the file name; a file name with blanks has to be quoted in the
    // shell, or it counts as more than one.
    if (o.positional().size() != 2)
        throw UsageError(ltr("cli", "history export 需要一個紀錄編號與一個檔名"));
    auto store = open_history();
    const history::RunRecord r = load_run(*store, run_id(o.positional()[0]));
    // As in model(), the error is caught here because this is where the file name is known.
    try {
        history::write_run_file(r, o.positional()[1]);
    } catch (const LinkLibraryError& e) {
        throw Failed(fill(ltr("cli", "無法寫入 %1: %2"), {o.positional()[1], e.system_text()}));
    }
    out_printf("%s\n", fill(ltr("cli", "第 %1 筆紀錄已匯出到 %2"), {std::to_string(r.id), o.positional()[1]}).c_str());
    return code(ExitCode::ok);
}

int import_runs(const std::vector<std::string>& args)
{
    const Options o(args, {}, {});
    if (o.positional().empty())
        throw UsageError(ltr("cli", "history import 需要至少一個檔案"));
    // every file is read and checked before anything is stored
    std::vector<history::RunRecord> runs;
    for (const std::string& path : o.positional()) {
        // Builds the error for both ways a file can fail: content that is turned down and a file
        // that cannot be read. It may say the history is unchanged because the store is not opened
        // until every file has passed; a later change must keep that order.
        const auto refused = [&path](const std::string& why) {
            return Failed(fill(ltr("cli", "拒絕匯入 %1: %2 (歷史紀錄沒有改變)"), {path, why}));
        };
        try {
            auto run = history::read_run_file(path);
            if (!run)
                throw refused(run.why());
            // Each path adds one record or ends the import, so runs[i] belongs to positional()[i],
            // which the messages below rely on.
            runs.push_back(std::move(*run));
        } catch (const LinkLibraryError& e) {
            throw refused(e.system_text());
        }
    }
    auto store = open_history();
    // The records are saved one after another and each is reported at once. If the third of three
    // fails to save, the first two have been stored and their new numbers printed, so this message
    // does not claim the history is unchanged.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        long long id = 0;
        try {
            id = store->save(runs[i]);
        } catch (const LinkLibraryError& e) {
            throw Failed(fill(ltr("cli", "無法存入 %1: %2"), {o.positional()[i], e.system_text()}));
        }
        out_printf("%s\n", fill(ltr("cli", "%1 已匯入為第 %2 筆紀錄"), {o.positional()[i], std::to_string(id)}).c_str());
    }
    return code(ExitCode::ok);
}

// the text and blanks after it up to `columns` (a longer text stays whole)
std::string pad(const std::string& text, std::size_t columns)
{
    // Counts columns rather than bytes: a Chinese character takes three bytes in UTF-8 but not
    // three columns, so size() would put the table out of line. The test before the subtraction
    // keeps a long text from wrapping the count.
    const std::size_t taken = text_columns(text);
    return taken >= columns ? text : text + std::string(columns - taken, ' ');
}

int compare(const std::vector<std::string>& args)
{
    const Options o(args, {}, {"json"});
    const auto& ids = o.positional();
    // The limits come from the comparison code, while the message spells out 2 to 4; if the
    // constants change, the texts have to follow.
    if (ids.size() < history::COMPARE_MIN_RUNS || ids.size() > history::COMPARE_MAX_RUNS)
        throw UsageError(fill(ltr("cli", "history compare 需要 2 到 4 個紀錄編號 (收到 %1 個)"), {std::to_string(ids.size())}));
    // All the numbers are converted before the store is opened, so a word run_id turns down costs
    // no database access.
    std::vector<long long> numbers;
    for (const std::string& text : ids)
        numbers.push_back(run_id(text));
    auto store = open_history();
    std::vector<history::RunRecord> runs;
    // The runs are loaded in the order they were typed.
    for (long long id : numbers)
        runs.push_back(load_run(*store, id));
    const auto c = history::compare_runs(runs);
    if (o.flag("json")) {
        out_printf("%s", history::comparison_json(*c).c_str());
        return code(ExitCode::ok);
    }
    // one column per run, each as wide as its widest value; a row whose values differ starts with *
    std::vector<std::size_t> widths;
    for (std::size_t i = 0; i < c->titles.size(); ++i) {
        // A column starts as wide as its title. A missing value is measured as the "-" that is
        // printed for it, so the widths match the output.
        std::size_t w = text_columns(c->titles[i]);
        for (const auto& row : c->rows)
            w = std::max(w, text_columns(row.values[i].value_or("-")));
        // Wide values count for at most 40 columns. As pad() never cuts, a value of 60 columns is
        // still shown whole and shifts the rest of its own row only.
        widths.push_back(std::min<std::size_t>(w, 40));
    }
    // The heading and the rows share this layout: a mark, a blank, the name in 24 columns, then
    // one cell per run. Each caller passes a function that gives the text for column i, so both
    // stay lined up.
    const auto print_row = [&](const char* mark, const std::string& name, const auto& value_of) {
        std::string line = std::string(mark) + " " + pad(name, 24);
        for (std::size_t i = 0; i < widths.size(); ++i)
            line += "  " + pad(value_of(i), widths[i]);
        out_printf("%s\n", line.c_str());
    };
    // The heading has neither mark nor name, and leaves those columns blank.
    print_row(" ", "", [&](std::size_t i) { return c->titles[i]; });
    for (const history::CompareRow& row : c->rows)
        print_row(row.differs ? "*" : " ", row.group + "." + row.name,
                  [&](std::size_t i) { return row.values[i].value_or("-"); });
    out_printf("%s\n", ltr("cli", "* 各筆紀錄的值不同").c_str());
    return code(ExitCode::ok);
}

// Serves both label and note, which differ only in the store call and the usage text; label
// chooses between them.
int set_text(const std::vector<std::string>& args, bool label)
{
    const Options o(args, {}, {});
    if (o.positional().size() != 2)
        throw UsageError(label ? ltr("cli", "history label 需要一個紀錄編號與標籤") : ltr("cli", "history note 需要一個紀錄編號與備註"));
    auto store = open_history();
    const long long id = run_id(o.positional()[0]);
    // False means no record has this number; it is reported as a failure, not as wrong usage.
    const bool done = label ? store->set_label(id, o.positional()[1]) : store->set_notes(id, o.positional()[1]);
    if (!done)
        throw Failed(fill(ltr("cli", "沒有第 %1 筆紀錄"), {std::to_string(id)}));
    return code(ExitCode::ok);
}

int report(const std::vector<std::string>& args)
{
    const Options o(args, {"pdf", "html"}, {});
    const std::string pdf = o.text("pdf", "");
    const std::string html = o.text("html", "");
    // One path is enough and both may be given, but with neither there would be nothing to write.
    if (o.positional().empty() || (pdf.empty() && html.empty()))
        throw UsageError(ltr("cli", "history report 需要至少一個紀錄編號,以及 --pdf 檔案 或 --html 檔案"));
    history::ReportRequest request;
    request.program_version = LORA_VERSION;
    std::vector<long long> ids;
    for (const std::string& text : o.positional())
        ids.push_back(run_id(text));
    // The returned text is the reason the number of runs will not do, and empty means it is fine.
    // Asking before the store is opened makes it a usage error without loading a run.
    if (const std::string problem = history::report_problem(ids.size()); !problem.empty())
        throw UsageError(problem);
    auto store = open_history();
    // Each run is loaded once, and both formats are written from this one request, so they show
    // the same data.
    for (long long id : ids)
        request.runs.push_back(load_run(*store, id));
    // The PDF comes first, and a format without a path is skipped. A failed write ends the action:
    // when the PDF cannot be written, the HTML is not tried, while a PDF already written stays
    // when the HTML fails.
    for (const auto& [path, pdf_file] : {std::pair{pdf, true}, std::pair{html, false}}) {
        if (path.empty())
            continue;
        try {
            pdf_file ? history::write_report_pdf(request, path) : history::write_report_html(request, path);
        } catch (const LinkLibraryError& e) {
            throw Failed(fill(ltr("cli", "無法寫入 %1: %2"), {path, e.system_text()}));
        }
        out_printf("%s\n", fill(ltr("cli", "報告已寫入 %1"), {path}).c_str());
    }
    return code(ExitCode::ok);
}

int remove(const std::vector<std::string>& args)
{
    const Options o(args, {}, {});
    if (o.positional().empty())
        throw UsageError(ltr("cli", "history delete 需要至少一個紀錄編號"));
    // Every number is converted before the first deletion, so a word that run_id turns down
    // further along the line ends the action with nothing deleted.
    std::vector<long long> ids;
    for (const std::string& text : o.positional())
        ids.push_back(run_id(text));
    auto store = open_history();
    // Stays ok until one deletion fails, and a later success does not set it back. For 3 7 9 where
    // 7 does not exist, 3 and 9 are deleted, 7 gets a line on stderr and the exit code is failed.
    int result = code(ExitCode::ok);
    for (long long id : ids) {
        std::string why;
        // Caught inside the loop, so an error on one record does not keep the remaining ones from
        // being tried; thrown on to run, it would end the whole action.
        try {
            if (store->remove(id)) {
                out_printf("%s\n", fill(ltr("cli", "第 %1 筆紀錄已刪除"), {std::to_string(id)}).c_str());
                // Goes on to the next number, past the error line and the failed result below.
                continue;
            }
            why = fill(ltr("cli", "沒有第 %1 筆紀錄"), {std::to_string(id)});
        } catch (const LinkLibraryError& e) {
            why = e.system_text();
        }
        err_printf("lora-uart-cli history: %s\n", why.c_str());
        result = code(ExitCode::failed);
    }
    return result;
}

int run(const std::vector<std::string>& args)
{
    // args[0] is read next, so an empty list has to be refused first.
    if (args.empty())
        throw UsageError(ltr("cli", "history 需要一個動作: list、show、model、export、import、label、note、compare、delete 或 report"));
    const std::string verb = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    using Action = int (*)(const std::vector<std::string>&);
    // The table holds plain function pointers. The two lambdas convert to that type because they
    // capture nothing; one that captured a value would not compile here. They fix the flag that
    // set_text needs, which gives it the same signature as the rest.
    static const std::pair<std::string_view, Action> actions[] = {
        {"list", list},
        {"show", show},
        {"export", export_run},
        {"model", model},
        {"import", import_runs},
        {"label", [](const std::vector<std::string>& a) { return set_text(a, true); }},
        {"note", [](const std::vector<std::string>& a) { return set_text(a, false); }},
        {"delete", remove},
        {"report", report},
        {"compare", compare},
    };
    // A matching action returns from inside the try, so the code after it is reached only when no
    // name matched.
    try {
        for (const auto& [name, action] : actions)
            if (verb == name)
                return action(rest);
    } catch (const Failed& e) {
        err_printf("lora-uart-cli history: %s\n", e.what());
        return code(ExitCode::failed);
    } catch (const LinkLibraryError& e) {
        // the history's database failed under a list, a label or a note
        err_printf("lora-uart-cli history: %s\n", e.system_text().c_str());
        return code(ExitCode::failed);
    }
    // Stands after the handlers and goes straight to run_cli, as a mistake in the command line and
    // not a failure of the history. The verbs are spelled out here, in the message for a missing
    // action and in the help, so a new one has to be added to each as well as to the table.
    throw UsageError(fill(ltr("cli", "history 沒有 '%1' 這個動作: list、show、model、export、import、label、note、compare、delete 或 report"), {verb}));
}

}  // namespace

const Command HISTORY_COMMAND{"history", LORA_TEXT_NOOP("cli", "列出、查看、比較、匯出、匯入、刪除存下的測試紀錄,或寫成報告"), HELP, run};

}  // namespace lora::cli
