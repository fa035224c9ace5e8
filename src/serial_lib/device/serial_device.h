#pragma once

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/thread_safe_queue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
// a front words itself, the port and the system's own text
class SerialDeviceError : public std::runtime_error {
public:
    explicit SerialDeviceError(const std::string& text, DeviceFault fault = DeviceFault::other,
                               std::string port = {}, std::string system_text = {})
        : std::runtime_error(text), fault_(fault), port_(std::move(port)), system_text_(std::move(system_text))
    {
    }
    DeviceFault fault() const { return fault_; }
    const std::string& port() const { return port_; }
    const std::string& system_text() const { return system_text_; }

private:
    DeviceFault fault_;
    std::string port_;
    std::string system_text_;
};

// One UART device (one LoRa module). Each opening runs an I/O thread of its own that owns
// the port: it reads continuously and hands every chunk (at most 1024 bytes) to on_data on that
// thread, or to a queue (get_received, drain_received) when on_data is absent. send() may be
// called from any thread; one send at a time per device, and it returns once the bytes have
// left the driver.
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

    std::optional<Bytes> get_received(double timeout = 0.05);
    std::vector<Bytes> drain_received();

    // drops every received byte not yet delivered: the serial library's buffer and the queue
    // (what on_data already got, or what arrives after this call, is the caller's to judge by
    // its arrival time)
    void discard_input();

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
    // marks the device lost; false when it already was
    bool mark_lost(const std::string& system_text);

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

// the names the device and its error had when the library was young
using SerialPair = SerialDevice;
using SerialPairError = SerialDeviceError;

}  // namespace lora
