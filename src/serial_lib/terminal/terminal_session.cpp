/*
 * Stores saved commands as escaped, tab-separated lines, and sends bytes to the device on a worker
 * thread at the pace of the serial line. A single send and a sequence both become a list of byte
 * parts handed to `start`, which claims `busy_` and launches `work`; that sends the parts in
 * slices and waits between them. A stop sets `stop_`, which is checked before each slice, and
 * interrupts `pause_`, which ends a wait early. `busy_` is released last, after on_done, so one
 * activity is over before the next can begin.
 */
#include "serial_lib/terminal/terminal_session.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/uart_time.h"
#include "serial_lib/device/serial_device.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace lora {

namespace {

// Afterwards the field holds no raw tab or newline, which is what lets load_commands split on
// them. The backslash is escaped too, so a typed backslash followed by t does not come back as a
// tab.
std::string escape_field(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::optional<std::string> unescape_field(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end has nothing to escape, so the field is refused, as is one
        // with an unknown escape.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// Empty parts are kept: an empty text gives one empty part, and "a,,b" split at the comma gives
// three. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at)
{
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = text.find(at, from);
        parts.push_back(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
        if (to == std::string_view::npos)
            return parts;
        from = to + 1;
    }
}

// Reads the four fields in the order save_commands writes them: name, mode, wait, typed. The
// fields are split before they are unescaped, so an escaped tab inside one cannot add a field.
std::optional<SavedCommand> load_command(std::string_view line)
{
    const auto fields = split(line, '\t');
    if (fields.size() != 4 || (fields[1] != "text" && fields[1] != "hex"))
        return std::nullopt;
    const auto name = unescape_field(fields[0]);
    const auto typed = unescape_field(fields[3]);
    const auto wait = parse_number(fields[2]);
    if (!name || !typed || !wait)
        return std::nullopt;
    return SavedCommand{*name, *typed, fields[1] == "hex" ? TerminalInputMode::Hex : TerminalInputMode::Text,
                        clamp_sequence_wait(*wait)};
}

}  // namespace

// A wait of 0 becomes 0.1 and one of 60 becomes 10. It is applied on saving, on loading and when a
// sequence starts, so a value set elsewhere is bounded as well.
double clamp_sequence_wait(double seconds)
{
    return std::clamp(seconds, SEQUENCE_WAIT_MIN, SEQUENCE_WAIT_MAX);
}

std::string save_commands(const std::vector<SavedCommand>& commands)
{
    std::string out;
    for (const SavedCommand& command : commands) {
        out += escape_field(command.name);
        out += command.mode == TerminalInputMode::Hex ? "\thex\t" : "\ttext\t";
        out += format_number(clamp_sequence_wait(command.wait_after));
        out += '\t';
        out += escape_field(command.typed);
        out += '\n';
    }
    return out;
}

std::vector<SavedCommand> load_commands(std::string_view saved)
{
    std::vector<SavedCommand> commands;
    // The newline after the last command leaves an empty final part; it has one field instead of
    // four and is skipped like a malformed line.
    for (const std::string_view line : split(saved, '\n'))
        if (auto command = load_command(line))
            commands.push_back(std::move(*command));
    return commands;
}

TerminalSession::TerminalSession(SerialDevice& device, Callbacks callbacks)
    : device_(device), callbacks_(std::move(callbacks))
{
}

// The worker uses this object, so it must be joined before the members go. Stopping first keeps
// the join from lasting for the rest of a long send.
TerminalSession::~TerminalSession()
{
    stop();
    wait();
}

// Runs the callback on the caller's thread and takes no part in the sending state, so data can
// arrive while a send is under way. Empty chunks are dropped.
void TerminalSession::received(BytesView chunk, Stamp at)
{
    if (callbacks_.on_chunk && !chunk.empty())
        callbacks_.on_chunk({TerminalDirection::Received, Bytes(chunk), at});
}

bool TerminalSession::send(Bytes bytes)
{
    std::vector<Bytes> parts;
    parts.push_back(std::move(bytes));
    return start(std::move(parts), {});
}

// The steps are all encoded before `start` is called, so a fault in the third step leaves the
// first two unsent as well. True means the request was taken, even when it ended at once with
// BadInput.
bool TerminalSession::run_sequence(std::vector<SavedCommand> steps, TerminalInputFormat format)
{
    std::vector<Bytes> parts;
    std::vector<double> waits;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        format.mode = steps[i].mode;
        TerminalInput input = encode_terminal_input(steps[i].typed, format);
        if (!input.ok()) {
            // While another activity runs, the caller gets a plain refusal and on_done is not
            // called, since that would look like the end of the running send.
            if (busy_.load())
                return false;
            TerminalSendResult result;
            result.end = TerminalSendEnd::BadInput;
            result.fault = input.fault;
            result.step = i;
            if (callbacks_.on_done)
                callbacks_.on_done(result);
            return true;
        }
        parts.push_back(std::move(input.bytes));
        waits.push_back(clamp_sequence_wait(steps[i].wait_after));
    }
    return start(std::move(parts), std::move(waits));
}

bool TerminalSession::start(std::vector<Bytes> parts, std::vector<double> waits)
{
    bool idle = false;
    // The exchange tests and claims in one step, so of two threads calling at the same time just
    // one goes on.
    if (!busy_.compare_exchange_strong(idle, true))
        return false;
    std::lock_guard lock(thread_mutex_);
    // A worker that has finished is still joinable, and assigning over a joinable std::thread ends
    // the program. The join also ensures that the old worker no longer uses `pause_` when it is
    // replaced.
    if (thread_.joinable())
        thread_.join();
    stop_.store(false);
    // A new one for each activity, so an interrupt from an earlier stop does not cut short the
    // waits of this one.
    pause_ = std::make_unique<Interrupter>();
    thread_ = std::thread([this, parts = std::move(parts), waits = std::move(waits)] { work(parts, waits); });
    return true;
}

void TerminalSession::stop()
{
    stop_.store(true);
    std::lock_guard lock(thread_mutex_);
    if (pause_)
        pause_->interrupt();
}

// Joins while holding the mutex. From a callback on the sending thread, the thread would be
// joining itself.
void TerminalSession::wait()
{
    std::lock_guard lock(thread_mutex_);
    if (thread_.joinable())
        thread_.join();
}

void TerminalSession::work(const std::vector<Bytes>& parts, const std::vector<double>& waits)
{
    TerminalSendResult result;
    for (std::size_t step = 0; step < parts.size(); ++step) {
        result.step = step;
        if (!send_paced(parts[step], step, parts.size(), result))
            break;
        // No wait follows the last step. A single send comes with an empty `waits`, which the
        // second test allows for.
        if (step + 1 < parts.size() && step < waits.size() &&
            !pause_->wait_for(std::chrono::duration<double>(waits[step]))) {
            result.end = TerminalSendEnd::Stopped;
            break;
        }
    }
    if (callbacks_.on_done)
        callbacks_.on_done(result);
    // Cleared after on_done, so a send started from inside that callback is refused instead of
    // `start` joining the thread it runs on.
    busy_.store(false);
}

bool TerminalSession::send_paced(const Bytes& bytes, std::size_t step, std::size_t steps, TerminalSendResult& result)
{
    // This count covers the current part and starts again at 0 for each step, whereas
    // `result.sent` adds up over all steps.
    TerminalSendProgress progress{0, bytes.size(), step, steps};
    if (callbacks_.on_progress)
        callbacks_.on_progress(progress);
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (stop_.load()) {
            result.end = TerminalSendEnd::Stopped;
            return false;
        }
        // The last slice may be shorter: 150 bytes in slices of 64 go out as 64, 64 and 22.
        const BytesView slice = BytesView(bytes).substr(at, slice_);
        // Taken before the write, so time spent inside the device call counts towards the slice's
        // line time. If a slice needs 66 ms and the call took 10, the wait is about 56 ms.
        const auto began = std::chrono::steady_clock::now();
        const Stamp stamp = Stamp::now();
        try {
            device_.send(slice);
        } catch (const std::exception& error) {
            result.end = TerminalSendEnd::Failed;
            result.error = error.what();
            return false;
        }
        // Counted only once the device call has returned, so after a failure the totals leave out
        // the slice that failed.
        at += slice.size();
        result.sent += slice.size();
        progress.sent = at;
        if (callbacks_.on_chunk)
            callbacks_.on_chunk({TerminalDirection::Sent, Bytes(slice), stamp});
        if (callbacks_.on_progress)
            callbacks_.on_progress(progress);
        // the next slice no sooner than this one's time on the line: the module's UART takes
        // no more, and a driver's buffer would hide a Stop for as long as it holds
        const auto line_time = std::chrono::duration<double>(uart_seconds(static_cast<double>(slice.size()), device_.baudrate()));
        // After the last slice there is nothing to pace, so the part ends at once.
        if (at < bytes.size() &&
            !pause_->wait_until(began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(line_time))) {
            result.end = TerminalSendEnd::Stopped;
            return false;
        }
    }
    return true;
}

}  // namespace lora
