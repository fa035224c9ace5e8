#pragma once

// One terminal activity over one device that its owner has already opened (the window's device A
// or B, the command line's port): the session never opens a handle of its own. It sends what the
// user typed paced at the baud rate, in slices, with progress and a stop; it hands out the chunks
// that arrived, with their stamps, as the owner passes them on from the device's reading thread;
// and it runs a saved sequence step by step, waiting between the steps.

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/interrupter.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/terminal/terminal_input.h"
#include "serial_lib/terminal/terminal_view.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lora {

class SerialDevice;

// a command the user saved: a name and what it sends, text or hex as typed; a sequence's step
// waits `wait_after` seconds before the next step
struct SavedCommand {
    std::string name;
    std::string typed;
    TerminalInputMode mode = TerminalInputMode::Text;
    double wait_after = 0.5;

    bool operator==(const SavedCommand&) const = default;
};

inline constexpr double SEQUENCE_WAIT_MIN = 0.1;
inline constexpr double SEQUENCE_WAIT_MAX = 10.0;

// the wait kept within SEQUENCE_WAIT_MIN…SEQUENCE_WAIT_MAX
double clamp_sequence_wait(double seconds);

// saved commands as one line each, for a settings file: "name<TAB>text|hex<TAB>wait<TAB>typed",
// with tab, newline and backslash in the fields escaped; read back whole, a malformed line
// skipped
std::string save_commands(const std::vector<SavedCommand>& commands);
std::vector<SavedCommand> load_commands(std::string_view saved);

// how a send or a sequence ended
enum class TerminalSendEnd { Finished, Stopped, Failed, BadInput };

struct TerminalSendProgress {
    std::size_t sent = 0;    // bytes of the current send
    std::size_t total = 0;
    std::size_t step = 0;    // a sequence's step under way (0 for a single send)
    std::size_t steps = 1;
};

struct TerminalSendResult {
    TerminalSendEnd end = TerminalSendEnd::Finished;
    std::size_t sent = 0;                       // bytes that left, over all steps
    std::string error;                          // Failed: the device's text
    std::optional<TerminalInputFault> fault;    // BadInput: what was wrong (nothing was sent)
    std::size_t step = 0;                       // BadInput, Failed: the step it concerns
};

class TerminalSession {
public:
    struct Callbacks {
        // every chunk received and every chunk sent, in order, each once; on the device's reading
        // thread (received) or the sending thread (sent)
        std::function<void(const TerminalChunk&)> on_chunk;
        // now and then while sending, on the sending thread
        std::function<void(const TerminalSendProgress&)> on_progress;
        // once per send or sequence, on the sending thread, last
        std::function<void(const TerminalSendResult&)> on_done;
    };

    // `device` must stay open while the session sends; the owner calls received() with what it
    // reads from it
    TerminalSession(SerialDevice& device, Callbacks callbacks);
    ~TerminalSession();  // stops a send under way and waits for it

    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // the bytes at most one slice holds (each is paced at the baud rate)
    static constexpr std::size_t DEFAULT_SLICE = 64;
    void set_slice(std::size_t bytes) { slice_ = bytes == 0 ? 1 : bytes; }

    // from the device's reading thread, each chunk as it came
    void received(BytesView chunk, Stamp at = Stamp::now());

    // false (and nothing starts) while a send or a sequence is under way; sending() is false
    // again once on_done has returned
    bool send(Bytes bytes);
    // every step is encoded with `format` (its mode taken from the step) before any is sent; a
    // fault in one sends nothing and ends with BadInput (on_done then on the calling thread)
    bool run_sequence(std::vector<SavedCommand> steps, TerminalInputFormat format);
    // from any thread: the send stops after the slice on its way, a sequence's wait at once
    void stop();
    bool sending() const { return busy_.load(); }
    // waits until the send under way has ended (its on_done called); never from a callback
    void wait();

private:
    bool start(std::vector<Bytes> parts, std::vector<double> waits);
    void work(const std::vector<Bytes>& parts, const std::vector<double>& waits);
    // one part in slices, each slice at least its UART time after the previous began
    bool send_paced(const Bytes& bytes, std::size_t step, std::size_t steps, TerminalSendResult& result);

    SerialDevice& device_;
    Callbacks callbacks_;
    std::size_t slice_ = DEFAULT_SLICE;
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};
    std::unique_ptr<Interrupter> pause_;
    std::mutex thread_mutex_;
    std::thread thread_;
};

}  // namespace lora
