#pragma once

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/thread_safe_queue.h"
#include "serial_lib/device/port_backend.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lora {

// One UART device (one LoRa module). Each opening runs on the back end its port name calls for
// (make_port_backend: the platform's serial port, with an I/O thread of its own that owns the
// port, or a port inside the program): it reads continuously and hands every chunk (at most 1024
// bytes) to on_data on the back end's thread, or to a queue (get_received, drain_received) when
// on_data is absent. send() may be called from any thread; one send at a time per device, and it
// returns once the bytes have left the driver.
//
// Needs a QCoreApplication (or QApplication) object to exist, as every Qt I/O class does.
class SerialDevice {
public:
    using DataCallback = std::function<void(const Bytes&)>;

    explicit SerialDevice(std::string port, int baudrate = 115200, DataCallback on_data = {},
                          double write_timeout = 2.0);
    ~SerialDevice();

    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the port, waiting for the driver at most open_time_limit() seconds: a driver that does
    // not answer by then (Bluetooth ports, some USB drivers) makes it fail with a message that
    // says so, and its open is left behind on a thread of its own, never waited for again.
    void open();
    // from any thread: an open under way, or any later one, gives up at once (it fails with
    // OPEN_CANCELLED_TEXT); for a window that goes away, or a user who stops waiting
    void cancel_open();
    void close();

    static constexpr double DEFAULT_OPEN_TIME_LIMIT = 5.0;
    double open_time_limit() const { return open_time_limit_; }
    void set_open_time_limit(double seconds) { open_time_limit_ = seconds; }
    bool is_open() const;

    // writes the whole byte string and waits until it has been transmitted; returns the count
    std::size_t send(BytesView data);

    // raises or drops RTS or DTR of the open port (a module's mode pin); throws
    // SerialDeviceError when the port is not open or has no such line, with the reason
    void set_control_line(ControlLine line, bool on);
    // the modem lines as the platform reports them (LineStates: absent where it cannot); none
    // while the port is not open
    LineStates line_states();

    std::optional<Bytes> get_received(double timeout = 0.05);
    std::vector<Bytes> drain_received();

    // drops every received byte not yet delivered: the serial library's buffer and the queue
    // (what on_data already got, or what arrives after this call, is the caller's to judge by
    // its arrival time)
    void discard_input();
    // returns once every byte the driver held at the call has been delivered
    void catch_up();

    // monotonic seconds (monotonic_seconds()) of the newest chunk read, 0 before the first
    double last_arrival() const { return last_arrival_.load(); }

    const std::string& port() const { return port_; }
    int baudrate() const { return baudrate_; }
    double write_timeout() const { return write_timeout_; }

    std::uint64_t bytes_sent() const { return bytes_sent_.load(); }
    std::uint64_t bytes_received() const { return bytes_received_.load(); }
    std::optional<std::string> last_error() const;

    // true while the I/O thread is still reading (false after a read failure or close)
    bool is_reading() const;

    // The device went away while open (unplugged, or it stopped answering): reading stopped, the
    // port was let go and last_error() says "裝置已移除或無回應 (<system text>)". open() again
    // once it is back.
    bool is_lost() const;

private:
    struct Impl;

    void set_last_error(std::string text);
    void deliver(Bytes chunk);
    // marks the device lost, with the system's words
    void mark_lost(const std::string& system_text);
    // what a send to a lost device fails with
    SerialDeviceError lost_error() const;
    // throws lost_error(), or `not_open` (its %1 the port) when the device is not open
    void require_open(const char* not_open) const;

    const std::string port_;
    const int baudrate_;
    const double write_timeout_;
    const DataCallback on_data_;

    ThreadSafeQueue<Bytes> rx_queue_;
    std::atomic<std::uint64_t> bytes_sent_{0};
    std::atomic<std::uint64_t> bytes_received_{0};
    std::atomic<bool> stop_flag_{false};
    std::atomic<double> last_arrival_{0.0};
    std::atomic<bool> open_cancelled_{false};
    double open_time_limit_ = DEFAULT_OPEN_TIME_LIMIT;

    std::unique_ptr<Impl> d_;
};

}  // namespace lora
