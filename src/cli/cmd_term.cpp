/*
 * Sends lines to a serial port and prints what comes back, either one scripted line with an
 * optional text to wait for, or lines read from standard input. Received chunks go from the device
 * into the session and from there, by callback, first to the printer and then to the collected
 * replies that the main thread waits on. A send is matched with its result through a mutex and a
 * condition variable. Ctrl-C sets one flag and wakes these waits, and the ways out after opening
 * share closing steps that also settle the exit code.
 */
#include "commands.h"

#include "serial_lib/base/texts.h"

#include "ctrl_c.h"
#include "exit_code.h"
#include "options.h"
#include "terminal.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/thread_safe_queue.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/device/serial_device.h"
#include "serial_lib/terminal/terminal_session.h"
#include "serial_lib/terminal/terminal_texts.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lora::cli {

namespace {

const char* const HELP = LORA_TEXT_NOOP("cli", R"(用法: lora-uart-cli term --port 序列埠 [選項]
      lora-uart-cli term --port 序列埠 --send 文字|--send-hex 十六進位 [--expect 文字] [--timeout 秒]

模組本身的終端機: 設定模組 (空中速率、頻道、位址、子封包大小…) 或看它說了什麼。打的每一行送出
(加上 --eol 的行尾),收到的 bytes 印出來;按 Ctrl-C 結束,標準輸入結束時等線路安靜 1 秒後結束。
很長的輸入依鮑率分段送出。

給腳本用: --send 送出一行後等回應,收到 --expect 的文字就以 0 結束,等了 --timeout 秒還沒收到就
以 1 結束;兩種情形都印出收到的內容。沒有 --expect 時印出 --timeout 秒內收到的內容。

選項:
  --port P          序列埠 (模擬器的 A 或 B 也可以)
  --baud N          鮑率 (預設 115200)
  --hex             打的每一行是十六進位 (48 65 6C、0x48,0x65 或 48656C),收到的以十六進位印出
  --latin1          文字以 Latin-1 送出與顯示 (預設 UTF-8)
  --eol E           行尾: none、cr、lf 或 crlf (預設 crlf;--hex 與 --send-hex 預設 none)
  --buffer N        模組緩衝區, bytes: 比它長的一行不送出 (預設 512;0 不限)
  --send TEXT       送出這一行文字
  --send-hex HEX    送出這些十六進位 bytes
  --expect TEXT     等這段文字回來
  --timeout S       等回應的秒數 (預設 2)

結束碼: 0 完成 (有 --expect 時: 收到了);1 沒有收到 --expect 的文字;2 用法錯誤或無法送出的輸
入;3 序列埠無法開啟;4 送出失敗;130 被中斷 (Ctrl-C)。
)");

LineEnding parse_eol(const std::string& given)
{
    if (given == "none")
        return LineEnding::None;
    if (given == "cr")
        return LineEnding::Cr;
    if (given == "lf")
        return LineEnding::Lf;
    if (given == "crlf")
        return LineEnding::CrLf;
    throw UsageError(fill(ltr("cli", "--eol 必須是 none、cr、lf 或 crlf (收到 '%1')"), {given}));
}

// received bytes as the console shows them, chunk by chunk: text keeps its line breaks and
// escapes what could move the cursor (a character split between two chunks waits for its rest),
// hex is a line per chunk
class Printer {
public:
    explicit Printer(TerminalShow show) : show_(show) {}

    void print(BytesView chunk)
    {
        if (show_ == TerminalShow::Hex) {
            write_out(terminal_show_bytes(chunk, show_) + "\n");
            return;
        }
        // Held bytes go in front of the new chunk. For E4 B8 followed by AD, the first call holds
        // both bytes and prints nothing, and the second joins them into one three-byte character.
        Bytes bytes = held_ + Bytes(chunk);
        held_.clear();
        if (show_ == TerminalShow::Utf8)
            held_ = incomplete_tail(bytes);
        bytes.resize(bytes.size() - held_.size());
        std::string out;
        std::size_t from = 0;
        while (from < bytes.size()) {
            std::size_t to = bytes.find('\n', from);
            const bool line_end = to != Bytes::npos;
            BytesView line = BytesView(bytes).substr(from, line_end ? to - from : Bytes::npos);
            if (line_end && !line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            out += terminal_show_bytes(line, show_);
            // An unfinished last line is written at once without a line break, so a prompt such as
            // "> " shows before its line is complete.
            if (line_end)
                out += '\n';
            from = line_end ? to + 1 : bytes.size();
        }
        if (!out.empty())
            write_out(out);
    }

    // what is still held back, at the end
    void flush()
    {
        if (!held_.empty())
            write_out(terminal_show_bytes(held_, show_));
        held_.clear();
    }

private:
    // the start of a UTF-8 character at the end whose continuation bytes have not come yet
    static Bytes incomplete_tail(BytesView bytes)
    {
        // A UTF-8 character has at most four bytes, so an unfinished one has at most three to look
        // through.
        for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((c & 0xC0) == 0x80)
                continue;  // a continuation byte: look further back for its lead
            // back counts the bytes present from the lead on. E4 B8 gives needs 3 and back 2, so
            // both are held; once AD is there, back is 3 and nothing is held.
            const std::size_t needs = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return needs > back ? Bytes(bytes.substr(bytes.size() - back)) : Bytes();
        }
        // Reached when just continuation bytes were in view, as after a complete four-byte
        // character, whose lead lies one byte further back; nothing is held then.
        return {};
    }

    TerminalShow show_;
    Bytes held_;
};

// what came back, for waiting on it
class Replies {
public:
    void add(BytesView chunk)
    {
        {
            std::lock_guard lock(mutex_);
            all_ += chunk;
            last_ = std::chrono::steady_clock::now();
        }
        cv_.notify_all();
    }
    void wake() { cv_.notify_all(); }

    // until `expect` is among the replies (true), `until` passed or `stop` was set
    bool wait_for(const std::string& expect, std::chrono::steady_clock::time_point until, const std::atomic<bool>& stop)
    {
        std::unique_lock lock(mutex_);
        // The search covers all replies so far, so a text split over two chunks, "O" and then "K",
        // is found. Stop also ends the wait, and the last test makes that count as not found.
        return cv_.wait_until(lock, until, [&] { return stop.load() || all_.find(expect) != Bytes::npos; }) &&
               !stop.load();
    }

    // until the line has been quiet for `quiet` since `since` and the newest arrival, or `stop`
    void wait_quiet(std::chrono::duration<double> quiet, std::chrono::steady_clock::time_point since,
                    const std::atomic<bool>& stop)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // last_ is the clock's epoch until something arrives, so since wins at first. With a
            // quiet time of 1 s, since at 10 s and an arrival at 10.6 s, the deadline moves from
            // 11 s to 11.6 s.
            const auto from = std::max(since, last_);
            const auto until = from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(quiet);
            if (stop.load() || std::chrono::steady_clock::now() >= until)
                return;
            cv_.wait_until(lock, until);
        }
    }

    bool empty() const
    {
        std::lock_guard lock(mutex_);
        return all_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Bytes all_;
    std::chrono::steady_clock::time_point last_{};
};

// ends a send: how it went, on stderr where it did not simply finish
struct SendEnd {
    std::mutex mutex;
    std::condition_variable cv;
    // Empty while a send is under way; the session's callback fills it.
    std::optional<TerminalSendResult> result;
    std::size_t total = 0;
};

int run(const std::vector<std::string>& args)
{
    const Options o(args, {"port", "baud", "eol", "buffer", "send", "send-hex", "expect", "timeout"}, {"hex", "latin1"});
    if (!o.positional().empty())
        throw UsageError(fill(ltr("cli", "多餘的參數 '%1'"), {o.positional()[0]}));
    const auto port = o.value("port");
    if (!port)
        throw UsageError(ltr("cli", "需要 --port"));
    const int baud = static_cast<int>(o.integer("baud", 115200, 1, 100000000));
    const bool hex = o.flag("hex");
    const auto send_text = o.value("send");
    const auto send_hex = o.value("send-hex");
    if (send_text && send_hex)
        throw UsageError(ltr("cli", "--send 與 --send-hex 只能給一個"));
    const bool scripted = send_text || send_hex;
    const auto expect = o.value("expect");
    if (!scripted && (expect || o.value("timeout")))
        throw UsageError(ltr("cli", "--expect 與 --timeout 要搭配 --send 或 --send-hex"));
    // An empty text would be found even in no reply at all, and the wait would succeed at once.
    if (expect && expect->empty())
        throw UsageError(ltr("cli", "--expect 的文字不能是空的"));
    const double timeout = o.real("timeout", 2.0, 0.0, 3600.0);

    TerminalInputFormat format;
    format.encoding = o.flag("latin1") ? TerminalEncoding::Latin1 : TerminalEncoding::Utf8;
    // --hex governs typed lines and the display, but not --send: --hex --send AT sends the text AT
    // and shows the reply in hex.
    const bool hex_input = send_hex || (hex && !send_text);
    format.mode = hex_input ? TerminalInputMode::Hex : TerminalInputMode::Text;
    format.ending = parse_eol(o.text("eol", hex_input ? "none" : "crlf"));
    format.line_limit = static_cast<std::size_t>(o.integer("buffer", 512, 0, 1 << 24));

    std::optional<Bytes> scripted_bytes;
    if (scripted) {
        // Encoding comes before the port is opened, so a line that cannot be sent is a usage error
        // and leaves the port untouched.
        TerminalInput input = encode_terminal_input(send_text ? *send_text : *send_hex, format);
        if (!input.ok())
            throw UsageError(terminal_input_fault_text(*input.fault));
        scripted_bytes = std::move(input.bytes);
    }

    Printer printer(hex ? TerminalShow::Hex : format.encoding == TerminalEncoding::Latin1 ? TerminalShow::Latin1
                                                                                           : TerminalShow::Utf8);
    Replies replies;
    SendEnd send_end;
    // Declared ahead of device because the device's callback refers to it. The session in turn is
    // given the device, so it can only be created afterwards.
    std::unique_ptr<TerminalSession> session;
    SerialDevice device(*port, baud, [&](const Bytes& chunk) { session->received(chunk); });
    session = std::make_unique<TerminalSession>(
        device, TerminalSession::Callbacks{[&](const TerminalChunk& chunk) {
                                               // Sent chunks are passed over: counted as replies,
                                               // the command itself could satisfy --expect.
                                               if (chunk.direction == TerminalDirection::Received) {
                                                   // Printed before it is added, so that when wait_for
                                                   // succeeds the matching chunk has already gone
                                                   // through the printer.
                                                   printer.print(chunk.bytes);
                                                   replies.add(chunk.bytes);
                                               }
                                           },
                                           {},
                                           [&](const TerminalSendResult& result) {
                                               std::lock_guard lock(send_end.mutex);
                                               send_end.result = result;
                                               send_end.cv.notify_all();
                                           }});
    // Opened last, so that session is set before the port can deliver a chunk; the callback uses
    // it without a null check.
    device.open();

    std::atomic<bool> stopped{false};
    CtrlC ctrl_c([&](int) {
        // The flag goes first, so that whatever is woken next finds it set.
        stopped = true;
        session->stop();
        replies.wake();
        send_end.cv.notify_all();
    });
    // sends and waits for the send to end; false when it did not finish (said on stderr)
    auto send = [&](Bytes bytes) {
        {
            std::lock_guard lock(send_end.mutex);
            // A result left from the previous send would end the wait below at once.
            send_end.result.reset();
            send_end.total = bytes.size();
        }
        session->send(std::move(bytes));
        std::unique_lock lock(send_end.mutex);
        // Waits for a result alone, not for stopped, so an interrupted send still has to report
        // its end.
        send_end.cv.wait(lock, [&] { return send_end.result.has_value(); });
        if (send_end.result->end == TerminalSendEnd::Finished)
            return true;
        if (send_end.result->end != TerminalSendEnd::Stopped)
            write_err("lora-uart-cli term: " + terminal_send_result_text(*send_end.result, send_end.total) + "\n");
        return false;
    };
    auto finish = [&](int status) {
        // The session is stopped and waited for and the port closed before the flush, so that the
        // held bytes are written after the last received chunk. An interruption overrides the
        // given status.
        session->stop();
        session->wait();
        device.close();
        printer.flush();
        return stopped ? code(ExitCode::interrupted) : status;
    };

    if (scripted) {
        if (!send(*scripted_bytes))
            return finish(code(ExitCode::device_failure));
        const auto sent = std::chrono::steady_clock::now();
        const auto until = sent + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
        if (!expect) {
            replies.wait_quiet(std::chrono::duration<double>(timeout), sent, stopped);
            return finish(code(ExitCode::ok));
        }
        if (replies.wait_for(*expect, until, stopped))
            return finish(code(ExitCode::ok));
        const int status = finish(code(ExitCode::failed));
        // finish may have turned the status into interrupted; Ctrl-C is no missing reply, so the
        // message is left out then.
        if (status == code(ExitCode::failed))
            write_err(fill(ltr("cli", "lora-uart-cli term: %1 秒內沒有收到 '%2'%3"),
                           {format_number(timeout), printable_text(*expect),
                            replies.empty() ? ltr("cli", " (什麼都沒有收到)") : std::string()}) +
                      "\n");
        return status;
    }

    // the typed lines come on a thread of their own: a read of the console does not end for Ctrl-C
    auto lines = std::make_shared<ThreadSafeQueue<std::optional<std::string>>>();
    // The detached thread may still sit in a read when run returns, so it holds its own shared_ptr
    // to the queue and refers to no other local of run. An empty optional marks the end of input.
    std::thread([lines] {
        std::string line;
        while (read_input_line(line))
            lines->push(line);
        lines->push(std::nullopt);
    }).detach();
    write_err(fill(ltr("cli", "終端機: %1 @ %2;打一行按 Enter 送出,Ctrl-C 結束"), {*port, std::to_string(baud)}) + "\n");
    while (!stopped) {
        // The 100 ms limit lets the loop notice stopped with nobody typing. Two layers of optional
        // tell a timeout (outer empty) from the end of input (inner empty).
        const auto item = lines->pop_for(std::chrono::milliseconds(100));
        if (!item)
            continue;
        if (!*item) {
            // the input ended (a file or a pipe): what it asked for still comes back
            replies.wait_quiet(std::chrono::seconds(1), std::chrono::steady_clock::now(), stopped);
            break;
        }
        TerminalInput input = encode_terminal_input(**item, format);
        if (!input.ok()) {
            write_err("lora-uart-cli term: " + terminal_input_fault_text(*input.fault) + "\n");
            continue;
        }
        // A send cut short by Ctrl-C falls through to the loop condition, and finish then reports
        // the interruption and not a device failure.
        if (!send(std::move(input.bytes)) && !stopped)
            return finish(code(ExitCode::device_failure));
    }
    return finish(code(ExitCode::ok));
}

}  // namespace

const Command TERM_COMMAND{"term", LORA_TEXT_NOOP("cli", "模組的終端機: 送出打的每一行,印出收到的 bytes"), HELP, run};

}  // namespace lora::cli
