#include "commands.h"

#include "ctrl_c.h"
#include "device_link_options.h"
#include "exit_code.h"
#include "options.h"
#include "terminal.h"

#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/log/debug_logger.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace lora::cli {

namespace {

const char* const HELP = R"(usage: lora-uart-cli send-file --tx PORT --rx PORT FILE [options]

Sends FILE from the TX port as META, DATA slices and END, receives it at the RX port into the
save folder and judges it by sequence gaps and by the MD5 of the file sent. The save folder is
checked before anything is sent. What the RX port holds from before is dropped first, and only a
transfer whose META names this very file (name, size, MD5) is judged; any other that completes
meanwhile is reported as not ours. Without END, the verdict comes once the line has gone quiet:
incomplete, with what arrived kept as recv_<name>.partial (missing slices as zero bytes). A
received file never replaces one that exists: recv_a.txt becomes "recv_a (1).txt". The expected
sending time is printed first (stderr), and the time left while sending.

exit codes: 0 complete and MD5-correct; 1 incomplete, wrong or never ended; 2 usage error;
3 a port would not open; 4 a device failure (send failed, or the RX port stopped delivering);
130 interrupted (Ctrl-C).

options:
  --slice N         content bytes per DATA packet, 1-4096 (default 32)
  --interval MS     pause after META and each DATA packet, ms, decimals allowed (default 80)
  --save-dir DIR    where recv_<name> is written (default ./received)
  --baud N          baud rate of both ports (default 115200)
  --wait S          how long the line must be quiet after the last frame before the receiving
                    side gives its verdict without END, s (default: max(0.2, 2 x interval,
                    3 x the time between frames))
  --json            print the result as JSON
)";

std::optional<std::string> maybe(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::string report_json(const FileTransferReport& r)
{
    std::vector<std::string> foreign;
    for (const std::string& name : r.foreign)
        foreign.push_back(json_string(name));
    return JsonObject()
        .maybe_text("send_error", maybe(r.send_error))
        .maybe_text("receive_error", maybe(r.receive_error))
        .maybe_text("rx_error", maybe(r.rx_error))
        .boolean("judged", r.judged)
        .boolean("complete", r.complete)
        .boolean("ok", r.ok)
        .text("path", r.path)
        .integer("lost_count", r.info.lost_count)
        .text("expected_md5", r.info.expected_md5)
        .text("actual_md5", r.info.actual_md5)
        .integer("chunks_received", static_cast<long long>(r.info.chunks_received))
        .integer("excess_bytes", static_cast<long long>(r.info.excess_bytes))
        .maybe_text("write_error", maybe(r.info.write_error))
        .maybe_text("given_up", maybe(r.info.given_up))
        .text("sent_md5", r.sent_md5)
        .raw("foreign_transfers", json_array(foreign))
        .boolean("interrupted", r.interrupted)
        .boolean("settled", r.settled)
        .text("verdict", r.verdict)
        .str();
}

ExitCode exit_code_of(const FileTransferReport& r)
{
    if (r.interrupted)
        return ExitCode::interrupted;
    if (r.complete && r.ok)
        return ExitCode::ok;
    if (!r.send_error.empty() || !r.rx_error.empty())
        return ExitCode::device_failure;
    return ExitCode::failed;
}

int run(const std::vector<std::string>& args)
{
    const Options o(args, {"tx", "rx", "slice", "interval", "save-dir", "baud", "wait"}, {"json"});
    if (o.positional().size() != 1)
        throw UsageError("give exactly one FILE to send");
    FileTransferPlan plan;
    plan.path = o.positional()[0];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(utf8_path(plan.path), ec))
        throw UsageError("'" + utf8_replace_invalid(plan.path) + "' is not a readable file");
    plan.slice = static_cast<std::size_t>(o.integer("slice", 32, 1, FILE_MAX_PAYLOAD));
    plan.interval = o.real("interval", 80.0, 0.0, 3600000.0) / 1000.0;
    if (o.value("wait"))
        plan.quiet = o.real("wait", 3.0, 0.0, 3600.0);
    plan.baud = static_cast<int>(o.integer("baud", 115200, 1, 100000000));
    plan.save_dir = o.text("save-dir", path_utf8(std::filesystem::current_path() / "received"));
    const bool json = o.flag("json");
    OpenLink devices(o);

    DebugLogger log;
    std::unique_ptr<FileTransferRun> run_holder;
    try {
        run_holder = std::make_unique<FileTransferRun>(devices.link(), plan, &log);
    } catch (const SaveFolderError& e) {
        throw UsageError(std::string("the save folder cannot be used: ") + e.what());
    }
    FileTransferRun& transfer = *run_holder;
    std::fprintf(stderr, "預計傳送時間 %s (%llu 個切片)\n", format_duration(transfer.expected_seconds()).c_str(),
                 static_cast<unsigned long long>(transfer.frames().slices()));
    const bool progress = stdout_is_terminal() && !json;
    auto last_print = std::chrono::steady_clock::time_point{};
    if (progress) {
        transfer.on_report = [&](const FileTransferReport& r) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_print < std::chrono::milliseconds(200) || r.phase == RunPhase::finished)
                return;
            last_print = now;
            std::printf("\r%s | %s | 剩餘 %s   ", format_transfer_progress("已送出", r.sent_bytes, r.total_bytes).c_str(),
                        format_transfer_progress("已收到", r.received_bytes, r.announced_bytes).c_str(),
                        format_duration(r.seconds_left).c_str());
            std::fflush(stdout);
        };
    }
    FileTransferReport r;
    {
        CtrlC ctrl_c([&](int) { transfer.cancel(); });
        r = transfer.run();
    }
    if (progress)
        std::printf("\n");

    if (json) {
        std::printf("%s\n", report_json(r).c_str());
    } else {
        if (r.interrupted)
            std::printf("傳送被中斷\n");
        else
            std::printf("%s\n", r.send_error.empty() ? "傳送完成" : ("傳送失敗: " + r.send_error).c_str());
        if (!r.receive_error.empty())
            std::printf("接收失敗: %s\n", printable_text(r.receive_error).c_str());
        std::string foreign_text;
        for (const std::string& name : r.foreign)
            foreign_text += (foreign_text.empty() ? "" : "、") + name;
        if (!foreign_text.empty())
            std::printf("收到不屬於這次傳送的檔案(未採計): %s\n", printable_text(foreign_text).c_str());
        if (r.complete)
            std::printf("接收完成: %s\n", printable_text(r.path).c_str());
        else if (r.judged && !r.path.empty())
            std::printf("接收未完成,已收到的部分存成: %s\n", printable_text(r.path).c_str());
        std::printf("%s\n", printable_text(r.verdict).c_str());
    }
    return code(exit_code_of(r));
}

}  // namespace

const Command SEND_FILE_COMMAND{"send-file", "send a file from one port, receive and verify it at the other", HELP, run};

}  // namespace lora::cli
