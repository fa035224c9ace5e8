#pragma once

// What is behind a port name: the platform's serial port, or a port inside the program (the
// built-in simulated pair, sim/). A SerialDevice runs one opening of its port on one back end;
// code outside device/ that provides ports, or drives them without a SerialDevice, sees device/
// only through this header.

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/link_error.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/device/port_list.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lora {

// what a device that went away is called, before the system's own words in brackets
inline constexpr const char* DEVICE_LOST_TEXT = LORA_TEXT_NOOP("link", "裝置已移除或無回應");

// why an open that was given up ends
inline constexpr const char* OPEN_CANCELLED_TEXT = LORA_TEXT_NOOP("link", "已取消");

// what kind of failure a SerialDeviceError is, for a front that says what to do about it in
// terms of its own controls
enum class DeviceFault {
    other,
    port_not_found,  // the port does not exist (any more): the adapter is out, or the list is old
};

// device misuse and open failures of a SerialDevice: the whole story in what(), and for a fault
// a front words itself, the port and the system's own text. A back end's open throws one with
// the reason alone and no port; open_failed() makes the device's of it.
class SerialDeviceError : public LinkLibraryError {
public:
    explicit SerialDeviceError(const std::string& text, DeviceFault fault = DeviceFault::other,
                               std::string port = {}, std::string system_text = {})
        : LinkLibraryError(text, fault == DeviceFault::port_not_found ? LinkFault::port_not_found : LinkFault::other,
                           FaultPlace::port, std::move(port), std::move(system_text)),
          fault_(fault)
    {
    }
    DeviceFault fault() const { return fault_; }
    const std::string& port() const { return where(); }

private:
    DeviceFault fault_;
};

// "開啟 <port> 失敗: <why>", the error of a failed open, with the fault and the system's text when
// `why` is a SerialDeviceError
SerialDeviceError open_failed(const std::string& port, const std::exception& why);

// the output control lines a program sets (a module's mode pin is often wired to one of them)
enum class ControlLine { rts, dtr };

// The modem lines of an open port as the platform reports them: a line it cannot report (a
// pseudo-terminal has none, a port inside the program neither) is absent, never shown as off.
// The output lines too where the platform reads them back.
struct LineStates {
    std::optional<bool> cts, dsr, cd, ri;
    std::optional<bool> rts, dtr;
    // true when the platform reported none of the input lines
    bool none_reported() const { return !cts && !dsr && !cd && !ri; }
};

// the reason a port without control lines gives when one is set
inline constexpr const char* NO_CONTROL_LINES_TEXT = LORA_TEXT_NOOP("link", "這個連接埠沒有可設定的控制線 (RTS/DTR)");

// One opening of one port: open() once, then write() (one at a time) and discard_input() from
// any thread, then close(). A failure is a std::runtime_error (an open's a SerialDeviceError)
// with the reason alone, in the UI's language; whoever shows it names the port.
class PortBackend {
public:
    struct Events {
        // what arrived, in chunks of at most 1024 bytes, on the back end's own thread
        std::function<void(Bytes)> chunk;
        // the device went away while open (the system's words), on the back end's thread, once;
        // the back end lets the port go by itself
        std::function<void(const std::string& system_text)> lost;
    };

    virtual ~PortBackend() = default;

    // opens the port at `baudrate`, waiting at most `limit` seconds for the driver and giving up
    // at once when `cancel` is set; `events` are called from then until close() returns
    virtual void open(int baudrate, double limit, const std::atomic<bool>& cancel, Events events) = 0;
    // writes the whole byte string and returns once it has left the driver, within `timeout`
    // seconds; what a failed write leaves queued is dropped, so it never reaches the module later
    virtual void write(BytesView data, double timeout) = 0;
    // drops what has arrived and not been handed to `chunk` yet
    virtual void discard_input() = 0;
    // raises or drops RTS or DTR; a port that has no such line throws std::runtime_error with
    // the reason (NO_CONTROL_LINES_TEXT, or the system's words)
    virtual void set_control_line(ControlLine, bool) { throw std::runtime_error(ltr("link", NO_CONTROL_LINES_TEXT)); }
    // the modem lines as the platform reports them now (none for a port without them)
    virtual LineStates line_states() { return {}; }
    // hands to `chunk` every byte the driver holds by the time of the call, and returns once it
    // did: a reader held up (a busy computer) has then caught up with the line
    virtual void catch_up() {}
    // lets the port go; also from inside `chunk`, in which case the back end's thread ends once
    // the call returns
    virtual void close() = 0;
};

// A maker of back ends for port names that are not the platform's: it returns one for a name it
// owns and null for every other. Makers register once, at start-up.
using PortBackendMaker = std::function<std::unique_ptr<PortBackend>(const std::string& port)>;
void add_port_backend_maker(PortBackendMaker maker);

// the back end of a port name: a registered maker's, else the platform's serial port
std::unique_ptr<PortBackend> make_port_backend(const std::string& port);

// the platform's serial port (Qt SerialPort, on an I/O thread of its own)
std::unique_ptr<PortBackend> make_serial_port_backend(const std::string& port);

}  // namespace lora
