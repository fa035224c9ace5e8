#include "serial_lib/device/serial_device.h"

#include "serial_lib/base/stamp.h"
#include "serial_lib/base/texts.h"

#include <mutex>

namespace lora {

struct SerialDevice::Impl {
    // replaced only under io_mutex; other threads look at the flags alone
    std::unique_ptr<PortBackend> backend;
    std::atomic<bool> open{false};
    std::atomic<bool> reading{false};
    // held by every send and by open/close, so no send is under way when the port goes
    std::mutex io_mutex;
    mutable std::mutex error_mutex;
    std::optional<std::string> last_error;
    // the device went away while open: reading stopped, the port was let go
    std::atomic<bool> lost{false};

    void let_go()
    {
        if (backend) {
            // from inside on_data, the back end's thread ends by itself once the callback returns
            backend->close();
            backend.reset();
        }
        open = false;
        reading = false;
    }
};

SerialDevice::SerialDevice(std::string port, int baudrate, DataCallback on_data, double write_timeout)
    : port_(std::move(port)),
      baudrate_(baudrate),
      write_timeout_(write_timeout),
      on_data_(std::move(on_data)),
      d_(std::make_unique<Impl>())
{
}

SerialDevice::~SerialDevice()
{
    close();
}

void SerialDevice::open()
{
    std::lock_guard lock(d_->io_mutex);
    if (d_->backend && d_->open)
        return;
    d_->let_go();
    if (open_cancelled_)
        throw open_failed(port_, SerialDeviceError(ltr("link", OPEN_CANCELLED_TEXT)));

    stop_flag_ = false;
    d_->lost = false;
    PortBackend::Events events;
    events.chunk = [this](Bytes chunk) {
        if (!stop_flag_ && !d_->lost)
            deliver(std::move(chunk));
    };
    events.lost = [this](const std::string& system_text) { mark_lost(system_text); };
    auto backend = make_port_backend(port_);
    try {
        backend->open(baudrate_, open_time_limit_, open_cancelled_, std::move(events));
    } catch (const std::exception& e) {
        throw open_failed(port_, e);
    }
    d_->backend = std::move(backend);
    d_->open = true;
    d_->reading = true;
}

void SerialDevice::cancel_open()
{
    open_cancelled_ = true;
}

void SerialDevice::close()
{
    stop_flag_ = true;
    std::lock_guard lock(d_->io_mutex);
    d_->let_go();
}

bool SerialDevice::is_open() const
{
    return d_->open;
}

bool SerialDevice::is_reading() const
{
    return d_->reading;
}

SerialDeviceError SerialDevice::lost_error() const
{
    return SerialDeviceError(port_ + ": " + last_error().value_or(ltr("link", DEVICE_LOST_TEXT)));
}

void SerialDevice::require_open(const char* not_open) const
{
    if (d_->lost)
        throw lost_error();
    if (!is_open())
        throw SerialDeviceError(fill(ltr("link", not_open), {port_}));
}

std::size_t SerialDevice::send(BytesView data)
{
    std::lock_guard lock(d_->io_mutex);
    require_open(LORA_TEXT_NOOP("link", "%1 尚未開啟,無法送出"));
    try {
        d_->backend->write(data, write_timeout_);
    } catch (const std::exception& e) {
        if (d_->lost)  // the device went away under the send: say that, not the system's word
            throw lost_error();
        // the back end gives the reason alone; the device names its port, as every fault it says
        throw SerialDeviceError(port_ + ": " + e.what(), DeviceFault::other, port_, e.what());
    }
    bytes_sent_ += data.size();
    return data.size();
}

void SerialDevice::set_control_line(ControlLine line, bool on)
{
    std::lock_guard lock(d_->io_mutex);
    require_open(LORA_TEXT_NOOP("link", "%1 尚未開啟"));
    try {
        d_->backend->set_control_line(line, on);
    } catch (const std::exception& e) {
        throw SerialDeviceError(port_ + ": " + e.what(), DeviceFault::other, port_, e.what());
    }
}

LineStates SerialDevice::line_states()
{
    std::lock_guard lock(d_->io_mutex);
    if (!d_->backend || !is_open())
        return {};
    return d_->backend->line_states();
}

bool SerialDevice::is_lost() const
{
    return d_->lost;
}

void SerialDevice::mark_lost(const std::string& system_text)
{
    // the back end's thread, once an opening. The reason is stored before the flag is raised:
    // whoever sees the device lost finds why.
    set_last_error(ltr("link", DEVICE_LOST_TEXT) + " (" + system_text + ")");
    d_->reading = false;
    d_->open = false;
    d_->lost = true;
}

std::optional<Bytes> SerialDevice::get_received(double timeout)
{
    return rx_queue_.pop_for(std::chrono::duration<double>(timeout));
}

std::vector<Bytes> SerialDevice::drain_received()
{
    return rx_queue_.drain();
}

void SerialDevice::discard_input()
{
    {
        std::lock_guard lock(d_->io_mutex);
        if (d_->backend && d_->open)
            d_->backend->discard_input();
    }
    rx_queue_.drain();
}

void SerialDevice::catch_up()
{
    std::lock_guard lock(d_->io_mutex);
    if (d_->backend && d_->open)
        d_->backend->catch_up();
}

std::optional<std::string> SerialDevice::last_error() const
{
    std::lock_guard lock(d_->error_mutex);
    return d_->last_error;
}

void SerialDevice::set_last_error(std::string text)
{
    std::lock_guard lock(d_->error_mutex);
    d_->last_error = std::move(text);
}

void SerialDevice::deliver(Bytes chunk)
{
    last_arrival_ = monotonic_seconds();
    bytes_received_ += chunk.size();
    if (!on_data_) {
        rx_queue_.push(std::move(chunk));
        return;
    }
    try {
        on_data_(chunk);
    } catch (const std::exception& e) {
        set_last_error(fill(ltr("link", "on_data callback 例外: %1"), {e.what()}));
    } catch (...) {
        set_last_error(fill(ltr("link", "on_data callback 例外: %1"), {"unknown error"}));
    }
}

}  // namespace lora
