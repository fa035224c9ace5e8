#pragma once

#include "bytes.h"
#include "thread_safe_queue.h"
#include "texts.h"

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

// true when this Windows program runs under Wine (on Linux); false elsewhere
bool running_under_wine();

// device misuse and open failures of a SerialPair
class SerialPairError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One UART device (one LoRa module). Each opening runs an I/O thread of its own that owns
// the port: it reads continuously and hands every chunk (at most 1024 bytes) to on_data on that
// thread, or to rx_queue when on_data is absent. send() may be called from any thread; it is
// carried out on the I/O thread, one send at a time per device, and returns once the bytes have
// left the driver.
//
// Needs a QCoreApplication (or QApplication) object to exist, as every Qt I/O class does.
class SerialPair {
public:
    using DataCallback = std::function<void(const Bytes&)>;

    explicit SerialPair(std::string port, int baudrate = 115200, std::string role = "TX",
                        double timeout = 0.5, double write_timeout = 2.0,
                        DataCallback on_data = {});
    ~SerialPair();

    SerialPair(const SerialPair&) = delete;
    SerialPair& operator=(const SerialPair&) = delete;

    void open();
    void close();
    bool is_open() const;

    // writes the whole byte string and waits until it has been transmitted; returns the count
    std::size_t send(BytesView data);

    std::optional<Bytes> get_received(double timeout = 0.05);
    std::vector<Bytes> drain_received();

    // drops every received byte not yet delivered: the serial library's buffer and rx_queue
    // (what on_data already got, or what arrives after this call, is the caller's to judge by
    // its arrival time)
    void discard_input();

    // monotonic seconds (monotonic_seconds()) of the newest chunk read, 0 before the first
    double last_arrival() const { return last_arrival_.load(); }

    // device names of the serial ports the platform lists, in its order, followed by the
    // ports of any running simulator
    static std::vector<std::string> list_ports();

    struct PortInfo {
        std::string name;
        std::string description;  // what the platform says of the device, may be empty
        std::string manufacturer;
        std::string serial_number;
        std::optional<std::uint16_t> vendor_id, product_id;
    };
    static std::vector<PortInfo> list_port_info();

    const std::string& port() const { return port_; }
    int baudrate() const { return baudrate_; }
    const std::string& role() const { return role_; }
    double timeout() const { return timeout_; }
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
    const std::string role_;
    const double timeout_;
    const double write_timeout_;
    const DataCallback on_data_;

    ThreadSafeQueue<Bytes> rx_queue_;
    std::atomic<std::uint64_t> bytes_sent_{0};
    std::atomic<std::uint64_t> bytes_received_{0};
    std::atomic<bool> stop_flag_{false};
    std::atomic<double> last_arrival_{0.0};

    std::unique_ptr<Impl> d_;
};

}  // namespace lora
