/*
 * Sends one file in frames through the TX port, receives it on the RX port and reports whether the
 * copy is complete and correct. run() fills a FileTransferPlan from the options, refuses bad ones
 * before a port is opened, and hands the plan to FileTransferRun, which does both sides and
 * reports progress through on_report. The final FileTransferReport then feeds the text or JSON
 * output, the history record and the exit code.
 */
#include "commands.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"

#include "ctrl_c.h"
#include "device_link_options.h"
#include "exit_code.h"
#include "link_words.h"
#include "options.h"
#include "radio_options.h"
#include "run_history.h"
#include "terminal.h"

#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/file_transfer/transfer_names.h"
#include "serial_lib/file_transfer/transfer_ending.h"
#include "serial_lib/log/debug_logger.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace lora::cli {

namespace {

const char* const HELP = LORA_TEXT_NOOP("cli", R"(用法: lora-uart-cli send-file --tx 序列埠 --rx 序列埠 檔案 [選項]

從 TX 序列埠以 META、DATA 切片與 END 送出檔案,在 RX 序列埠收進儲存資料夾,依序號跳號與送出
檔案的 MD5 判定結果。送出任何資料前會先確認儲存資料夾。RX 序列埠先前留著的資料會先丟掉,而
且只判定 META 指名這個檔案 (名稱、大小、MD5) 的傳輸;其間完成的其他傳輸會註明不屬於這次。沒
有 END 時,等線路安靜下來才判定: 不完整,收到的部分存成 recv_<名稱>.partial (缺少的切片以 0
填補)。收到的檔案不會覆蓋已經存在的檔案: recv_a.txt 會改名為 "recv_a (1).txt"。先印出預計
傳送時間 (stderr),傳送中顯示剩餘時間。

結束碼: 0 完整且 MD5 正確;1 不完整、內容有誤或沒有結束;2 用法錯誤;3 序列埠無法開啟;4 裝置
故障 (送出失敗,或 RX 序列埠不再送出資料);130 被中斷 (Ctrl-C)。

選項:
  --slice N         每個 DATA 封包的內容 bytes, 1-4096 (預設 32)
  --interval MS     從一個訊框開始到下一個訊框開始的時間, ms, 可有小數 (預設 80)
  --save-dir DIR    recv_<名稱> 寫到哪裡 (預設: 文件資料夾裡的 LoRa UART received,和視窗相同)
  --baud N          兩個序列埠的鮑率 (預設 115200)
  --wait S          最後一個訊框之後線路要安靜多久,接收端才在沒有 END 時判定, 秒 (預設:
                    max(0.2, 2 × 間隔, 3 × 訊框之間的時間));還沒到的訊框模組可能還在送,就
                    再等訊框之間的時間 × 這些訊框數 (最多 120 秒)
  --sf N --bw KHZ --cr N --preamble N
                    已知的無線參數 (沒給的用 SF7、250 kHz、CR 4/5、8): 開始前線路至少要
                    安靜 2 × 一個 DATA 訊框的 airtime
  --sub-packet N    模組的子封包大小, 1-255 bytes (預設 240;也可寫 --subpacket): 較長的資料
                    在空中分成幾包,每包有自己的前導與標頭,airtime 全部算進去;開著
                    --rssi-byte 時,每個訊框都要放得進一個子封包,否則不開始
  --rssi-byte M     RX 模組在每個訊框後附加 1 byte RSSI: dbm256、half 或 raw (預設不附加);
                    解析前先拿掉
  --json            以 JSON 印出結果
  --label TEXT      存入歷史紀錄時的標籤;--note TEXT 備註;--no-history 不存入
)");

// The report uses an empty string for "none"; this turns it into the empty optional that
// maybe_text expects.
std::optional<std::string> maybe(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The outcome has one fault text, and its end decides the key: send_error for a failed send,
// rx_error for a failed receiver. At most one of the two is therefore filled, and an interrupted
// run fills neither.
std::string report_json(const FileTransferReport& r)
{
    std::vector<std::string> foreign;
    for (const std::string& name : r.foreign)
        foreign.push_back(json_string(name));
    std::vector<std::string> gaps;
    // json_array gets elements that are already JSON, so each gap is rendered to an object here,
    // just as the foreign names went through json_string for quoting.
    for (const SliceGap& g : r.info.gaps)
        gaps.push_back(JsonObject()
                           .integer("first_slice", g.first)
                           .integer("last_slice", g.last)
                           .integer("from_byte", static_cast<long long>(g.from_byte))
                           .integer("to_byte", static_cast<long long>(g.to_byte))
                           .str());
    return JsonObject()
        .maybe_text("send_error", maybe(r.outcome.end == RunEnd::send_failed ? r.outcome.fault : ""))
        .maybe_text("receive_error", maybe(r.receive_error))
        .maybe_text("rx_error", maybe(r.outcome.end == RunEnd::rx_failed ? r.outcome.fault : ""))
        .boolean("judged", r.judged)
        .boolean("complete", r.complete)
        .boolean("ok", r.ok)
        .text("path", r.path)
        .integer("lost_count", r.info.lost_count)
        .text("expected_md5", r.info.expected_md5)
        .text("actual_md5", r.info.actual_md5)
        .integer("chunks_received", static_cast<long long>(r.info.chunks_received))
        .integer("excess_bytes", static_cast<long long>(r.info.excess_bytes))
        .integer("stored_bytes", static_cast<long long>(r.info.stored_bytes))
        .integer("slice_size", static_cast<long long>(r.info.slice_size))
        .raw("gaps", json_array(gaps))
        .integer("gap_count", r.info.gap_count)
        .integer("foreign_frames", r.info.foreign_frames)
        .maybe_text("write_error", maybe(r.info.write_error))
        .maybe_text("given_up", maybe(r.info.given_up))
        .text("sent_md5", r.sent_md5)
        .raw("foreign_transfers", json_array(foreign))
        .boolean("interrupted", r.outcome.end == RunEnd::stopped)
        .boolean("settled", r.settled)
        .text("verdict", file_verdict_text(r))
        .str();
}

int run(const std::vector<std::string>& args)
{
    const Options o(args, with_history_values(with_radio({"tx", "rx", "slice", "interval", "save-dir", "baud", "wait", "rssi-byte"})),
                    with_history_flags({"json"}));
    if (o.positional().size() != 1)
        throw UsageError(ltr("cli", "請給一個要送出的檔案"));
    FileTransferPlan plan;
    plan.path = o.positional()[0];
    std::error_code ec;
    // The overload with an error_code returns false for a missing or unreadable path instead of
    // throwing, so such a path ends in the same usage error as a directory.
    if (!std::filesystem::is_regular_file(utf8_path(plan.path), ec))
        throw UsageError(fill(ltr("cli", "'%1' 不是可以讀取的檔案"), {printable_text(plan.path)}));
    plan.slice = static_cast<std::size_t>(o.integer("slice", 32, 1, FILE_MAX_PAYLOAD));
    // The option is in milliseconds and the plan in seconds: the default 80 becomes 0.08, and the
    // upper limit is one hour.
    plan.interval = o.real("interval", 80.0, 0.0, 3600000.0) / 1000.0;
    // Set only when the option is given; otherwise the plan keeps its own quiet rule, which the
    // help describes as depending on the interval and the frame spacing. The 3.0 is just the
    // argument real() requires.
    if (o.value("wait"))
        plan.quiet = o.real("wait", 3.0, 0.0, 3600.0);
    plan.baud = static_cast<int>(o.integer("baud", 115200, 1, 100000000));
    // Worked out for a full DATA frame, the slice plus its FILE_OVERHEAD, because the overhead is
    // on the air too.
    if (const auto radio = radio_if_given(o))
        plan.air_time = lora_airtime(*radio, plan.slice + FILE_OVERHEAD);
    plan.save_dir = o.text("save-dir", default_save_folder());
    plan.rssi_byte = rssi_byte_from(o);
    const bool json = o.flag("json");
    // refused before a port is opened
    const auto split = plan.rssi_byte == RssiByte::off
                           ? std::nullopt
                           : rssi_split(FileFrames(plan.path, plan.slice), plan.rssi_byte, radio_from(o));
    if (split) {
        std::string text = fill(ltr("cli", "--rssi-byte 開著時每個訊框都要放得進一個子封包,但 %1 訊框有 %2 bytes,子封包只有 %3 bytes: 模組會把它分成幾包送出,每包後面都附加自己的 RSSI byte"),
                                {split->frame_type, std::to_string(split->frame_bytes), std::to_string(split->sub_packet)});
        // A largest_slice of 0 means that no slice size would fit, so the message suggests a
        // larger sub-packet instead of a smaller slice.
        text += split->largest_slice > 0
                    ? fill(ltr("cli", "。請用 --slice %1 以下的切片,或不用 --rssi-byte"), {std::to_string(split->largest_slice)})
                    : ltr("cli", "。請用較大的 --sub-packet,或不用 --rssi-byte");
        throw UsageError(text);
    }
    OpenLink devices(o);

    DebugLogger log;
    // The holder lets the object be built inside the try and live on after it. Only a
    // SaveFolderError from construction becomes a usage error; errors thrown by run() aren't
    // caught here.
    std::unique_ptr<FileTransferRun> run_holder;
    try {
        run_holder = std::make_unique<FileTransferRun>(devices.link(), plan, &log);
    } catch (const SaveFolderError& e) {
        throw UsageError(fill(ltr("cli", "儲存資料夾不能用: %1"), {format_save_folder_error(e)}));
    }
    FileTransferRun& transfer = *run_holder;
    // Created after the save folder has been accepted, so a refused folder never gets as far as a
    // history record.
    RunHistory history(o, history::KIND_FILE_TRANSFER, "send-file");
    // the radio the run assumed: the one given, else the tool's default (as the window keeps it)
    history.record().radio = history::radio_texts(radio_from(o));
    // The estimate goes to stderr, which keeps it out of the result on stdout, also with --json.
    err_printf("%s\n",
                 fill(ltr("cli", "預計傳送時間 %1 (%2 個切片)"),
                      {format_duration(transfer.expected_seconds()), std::to_string(transfer.frames().slices())})
                     .c_str());
    const bool progress = stdout_is_terminal() && !json;
    auto last_print = std::chrono::steady_clock::time_point{};
    ProgressLine line;
    if (progress) {
        transfer.on_report = [&](const FileTransferReport& r) {
            const auto now = std::chrono::steady_clock::now();
            // Redraws at most about five times a second and skips the finished report, whose place
            // the result takes.
            if (now - last_print < std::chrono::milliseconds(200) || r.phase == RunPhase::finished)
                return;
            last_print = now;
            // While frames are still waiting in the module, the sent bytes and the time left give
            // way to the backlog text.
            if (r.backlog.waiting()) {
                line.show(format_transfer_progress(ltr("cli", "已收到"), r.received_bytes, r.announced_bytes) + " | " +
                          backlog_text(r.backlog));
                return;
            }
            line.show(fill(ltr("cli", "%1 | %2 | 剩餘 %3"),
                           {format_transfer_progress(ltr("cli", "已送出"), r.sent_bytes, r.total_bytes),
                            format_transfer_progress(ltr("cli", "已收到"), r.received_bytes, r.announced_bytes),
                            format_duration(r.seconds_left)}));
        };
    }
    FileTransferReport r;
    {
        // Ctrl-C only asks the transfer to cancel; run() still returns a report, so an interrupted
        // transfer is printed and stored like the others. The handler lives no longer than the
        // run.
        CtrlC ctrl_c([&](int) { transfer.cancel(); });
        r = transfer.run();
    }
    // Done before the first use of the path, so text, JSON and history show the same form. On
    // Windows, a/b becomes a\b.
    if (!r.path.empty())
        r.path = path_utf8(utf8_path(r.path).make_preferred());  // one kind of separator, the platform's
    line.clear();  // the result is printed in its place

    if (json) {
        out_printf("%s\n", report_json(r).c_str());
    } else {
        // The ending has two independent sides, because sending can finish while the received file
        // is incomplete. Each side therefore gets its own switch and its own line.
        const TransferEnding ending = transfer_ending(r);
        switch (ending.send) {
        case TransferEnding::Send::failed:
            out_printf("%s\n", fill(ltr("cli", "傳送失敗: %1"), {r.outcome.fault}).c_str());
            break;
        case TransferEnding::Send::cancelled:
            out_printf("%s\n", ltr("cli", "傳送被中斷").c_str());
            break;
        case TransferEnding::Send::finished:
            out_printf("%s\n", ltr("cli", "傳送完成").c_str());
            break;
        }
        if (!r.receive_error.empty())
            out_printf("%s\n", fill(ltr("cli", "接收失敗: %1"), {printable_text(r.receive_error)}).c_str());
        std::string foreign_text;
        // These names come from META frames received on the line, so the joined list goes through
        // printable_text before it reaches the terminal.
        for (const std::string& name : r.foreign)
            foreign_text += (foreign_text.empty() ? "" : ltr("link", "、")) + name;
        if (!foreign_text.empty())
            out_printf("%s\n", fill(ltr("cli", "收到不屬於這次傳送的檔案(未採計): %1"), {printable_text(foreign_text)}).c_str());
        switch (ending.received) {
        case TransferEnding::Received::complete:
        case TransferEnding::Received::complete_unsaved:  // the verdict below says why it was not saved
            out_printf("%s\n", fill(ltr("cli", "接收完成: %1"), {printable_text(r.path)}).c_str());
            break;
        case TransferEnding::Received::partial_saved:
            out_printf("%s\n", fill(ltr("cli", "接收未完成,已收到的部分存成: %1"), {printable_text(r.path)}).c_str());
            break;
        // Nothing is printed for these two, as the verdict line below explains them.
        case TransferEnding::Received::incomplete:
        case TransferEnding::Received::nothing:
            break;
        }
        out_printf("%s\n", printable_text(file_verdict_text(r)).c_str());
    }
    // The slice fates are read from the transfer object, not the report, so the object has to be
    // alive here. store() comes last, once the record has been filled.
    history::add_file_transfer(history.record(), plan, r, transfer.frames().slices());
    history::add_slices(history.record(), transfer.slice_fates());
    history.store(r.outcome);
    // Both flags are needed: a file can arrive complete and still have wrong content, which the
    // help lists as exit code 1. Device faults and interruption are taken from the outcome.
    return code(exit_code_of(r.outcome, r.complete && r.ok));
}

}  // namespace

const Command SEND_FILE_COMMAND{"send-file", LORA_TEXT_NOOP("cli", "從一個序列埠送出檔案,在另一個接收並驗證"), HELP, run};

}  // namespace lora::cli
