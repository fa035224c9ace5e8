#include "serial_lib/device/serial_device.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/device/builtin_ports.h"
#include "serial_lib/device/call_queue.h"
#include "serial_lib/device/serial_native.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSerialPort>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace lora {

namespace {

// why an open failed, in the UI's language, with what to do; the platform's own words after it
struct OpenFailure {
    std::string text;
    DeviceFault fault = DeviceFault::other;
    std::string system_text;
};

OpenFailure open_failure(QSerialPort::SerialPortError error, const std::string& platform)
{
    OpenFailure failure{{}, DeviceFault::other, platform};
    switch (error) {
    case QSerialPort::PermissionError:
        failure.text = ltr("link", "連接埠正被其他程式使用,或沒有權限開啟: 請關閉使用它的程式 (終端機、另一個測試工具);"
                                   "Linux 上請把使用者加入 dialout 群組後重新登入");
        break;
    case QSerialPort::DeviceNotFoundError:
        failure.fault = DeviceFault::port_not_found;
        failure.text = ltr("link", "找不到這個連接埠: 請確認轉接器已插上");
        break;
    case QSerialPort::OpenError:
        failure.text = ltr("link", "這個連接埠已經開啟");
        break;
    case QSerialPort::UnsupportedOperationError:
        failure.text = ltr("link", "連接埠不接受這些設定: 請換一個 baud rate");
        break;
    default:
        failure.text = platform;
        return failure;
    }
    if (!platform.empty())
        failure.text += " (" + platform + ")";
    return failure;
}

}  // namespace

// The thread that owns the port: it opens it, reads it, carries out sends and closes it. A
// std::thread running a QEventLoop rather than a QThread, so that joining it is a
// synchronisation every tool can see (QThread::wait goes through Qt's own futex lock).
//
// The thread holds its own reference to this object: an open that never returns (a driver that
// does not answer) is left behind with it, and closes the port should the open ever return.
class IoThread : public std::enable_shared_from_this<IoThread> {
public:
    enum class Opening { opened, failed, timed_out, cancelled };

    IoThread(std::string port, int baudrate, std::function<void(QSerialPort&)> on_opened)
        : port_name_(std::move(port)), baudrate_(baudrate), on_opened_(std::move(on_opened))
    {
    }

    ~IoThread()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // starts the thread and waits for the opening, at most `limit` seconds and until `cancel` is
    // set; the library's reason in `error` when it failed
    Opening start(double limit, const std::atomic<bool>& cancel, OpenFailure& error)
    {
        std::unique_lock lock(mutex_);
        thread_ = std::thread([self = shared_from_this()] { self->run(); });
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limit));
        while (!result_) {
            const auto now = std::chrono::steady_clock::now();
            if (cancel || now >= deadline) {
                // nobody waits for this open any more; the thread lets the port go if it opens
                abandoned_ = true;
                thread_.detach();
                return cancel ? Opening::cancelled : Opening::timed_out;
            }
            cv_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
        }
        if (*result_ == Opening::failed) {
            error = error_;
            lock.unlock();
            thread_.join();
        }
        return *result_;
    }

    // ends the event loop, and with it the port; joins unless called from this very thread
    // (close() from inside on_data), in which case the thread ends once the callback returns
    void stop()
    {
        calls_->post([this] { loop_->quit(); });
        if (on_this_thread())
            thread_.detach();
        else
            thread_.join();
    }

    bool on_this_thread() const { return std::this_thread::get_id() == thread_id_.load(); }

    // valid from a successful open until stop(): sends run there
    CallQueue* calls() const { return calls_; }
    // the port, for calls running on this thread only
    QSerialPort* port() const { return port_; }

private:
    void run()
    {
        thread_id_ = std::this_thread::get_id();
        QEventLoop loop;  // also gives this thread the event dispatcher the port needs
        QSerialPort port;
        port.setPortName(QString::fromStdString(port_name_));
        port.setBaudRate(baudrate_);
        const bool opened = port.open(QIODevice::ReadWrite);
        std::unique_lock lock(mutex_);
        if (abandoned_) {
            if (opened)
                port.close();
            return;
        }
        if (!opened) {
            error_ = open_failure(port.error(), port.errorString().toStdString());
            result_ = Opening::failed;
            cv_.notify_all();
            return;
        }
        CallQueue calls;
        loop_ = &loop;
        calls_ = &calls;
        port_ = &port;
        on_opened_(port);
        result_ = Opening::opened;
        cv_.notify_all();
        lock.unlock();
        loop.exec();
        port.close();
    }

    const std::string port_name_;
    const int baudrate_;
    std::function<void(QSerialPort&)> on_opened_;
    std::thread thread_;
    std::atomic<std::thread::id> thread_id_{};
    // the opening's outcome, under mutex_
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<Opening> result_;
    OpenFailure error_;
    bool abandoned_ = false;
    // set before the opening is announced under mutex_, which publishes them to the waiter
    QEventLoop* loop_ = nullptr;
    QSerialPort* port_ = nullptr;
    CallQueue* calls_ = nullptr;
};

struct SerialDevice::Impl {
    // replaced only under io_mutex; other threads look at the two flags alone
    std::shared_ptr<IoThread> thread;
    std::atomic<bool> open{false};
    std::atomic<bool> reading{false};
    // held by every send and by open/close, so no send is under way when the port goes
    std::mutex io_mutex;
    mutable std::mutex error_mutex;
    std::optional<std::string> last_error;
    // the device went away while open: reading stopped, the port was let go
    std::atomic<bool> lost{false};
    // the native handle while the port is open (-1 otherwise), for sends written directly;
    // set and cleared on the I/O thread under handle_mutex, which a direct send holds
    std::mutex handle_mutex;
    std::intptr_t fd = -1;
    int read_errors = 0;  // consecutive read errors (I/O thread only)
    // a port of the built-in simulated pair: its side and attachment while open (no I/O thread)
    std::optional<int> builtin_side;
    std::uint64_t builtin_attachment = 0;

    bool on_io_thread() const { return thread && thread->on_this_thread(); }

    void stop_thread()
    {
        if (builtin_attachment) {
            builtin_pair::detach(*builtin_side, builtin_attachment);
            builtin_attachment = 0;
            open = false;
            reading = false;
        }
        if (!thread)
            return;
        // still running the callback that called close(), the thread ends by itself
        thread->stop();
        thread.reset();
        {
            std::lock_guard handle_lock(handle_mutex);
            fd = -1;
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
    if ((d_->thread || d_->builtin_attachment) && d_->open)
        return;
    d_->stop_thread();
    if (open_cancelled_)
        throw SerialDeviceError(fill(ltr("link", "開啟 %1 失敗: %2"), {port_, ltr("link", OPEN_CANCELLED_TEXT)}));

    // a port of the built-in simulated pair: the model takes the sends and delivers what arrives
    d_->builtin_side = builtin_port_side(port_);
    if (d_->builtin_side) {
        stop_flag_ = false;
        d_->lost = false;
        try {
            d_->builtin_attachment = builtin_pair::attach(*d_->builtin_side, baudrate_, [this](Bytes chunk) {
                if (!stop_flag_)
                    deliver(std::move(chunk));
            });
        } catch (const std::exception& e) {
            throw SerialDeviceError(fill(ltr("link", "開啟 %1 失敗: %2"), {port_, e.what()}));
        }
        d_->open = true;
        d_->reading = true;
        return;
    }

    auto on_opened = [this](QSerialPort& port) {
        {
            std::lock_guard handle_lock(d_->handle_mutex);
            d_->fd = native::direct_handle(port);
        }
        d_->open = true;
        d_->reading = true;
        QObject::connect(&port, &QSerialPort::readyRead, &port, [this, &port] {
            if (!d_->reading || stop_flag_)
                return;
            d_->read_errors = 0;
            while (port.bytesAvailable() > 0) {
                QByteArray chunk = port.read(1024);
                if (chunk.isEmpty())
                    break;
                deliver(Bytes(chunk.constData(), static_cast<std::size_t>(chunk.size())));
            }
        });
        native::start_read_polling(
            port, [this] { return d_->reading && !stop_flag_; }, [this](Bytes chunk) { deliver(std::move(chunk)); });
        QObject::connect(&port, &QSerialPort::errorOccurred, &port,
                         [this, &port](QSerialPort::SerialPortError error) {
                             if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
                                 return;
                             // A read error alone can be a wake-up that found nothing; the device
                             // is gone when the line hung up, or when reads keep failing.
                             const bool gone = error == QSerialPort::ResourceError || native::device_gone(port) ||
                                               ++d_->read_errors >= 50;
                             // let the handle go once this signal is over: no more reads, no
                             // spinning, pending output dropped
                             if (gone && mark_lost(port.errorString().toStdString()))
                                 QMetaObject::invokeMethod(
                                     &port,
                                     [this, &port] {
                                         std::lock_guard handle_lock(d_->handle_mutex);
                                         d_->fd = -1;
                                         port.close();
                                     },
                                     Qt::QueuedConnection);
                         });
    };

    stop_flag_ = false;
    d_->lost = false;
    d_->read_errors = 0;
    auto thread = std::make_shared<IoThread>(port_, baudrate_, on_opened);
    OpenFailure error;
    switch (thread->start(open_time_limit_, open_cancelled_, error)) {
    case IoThread::Opening::opened:
        d_->thread = std::move(thread);
        return;
    case IoThread::Opening::failed:
        break;
    case IoThread::Opening::timed_out:
        error.text = fill(ltr("link", "%1 秒內沒有回應 (驅動程式卡住了: 藍牙序列埠或故障的 USB 轉接器常這樣)。"
                                      "請拔插轉接器或換一個連接埠;這個連接埠在程式重新啟動前可能都打不開"),
                          {format_number(open_time_limit_)});
        break;
    case IoThread::Opening::cancelled:
        error.text = ltr("link", OPEN_CANCELLED_TEXT);
        break;
    }
    throw SerialDeviceError(fill(ltr("link", "開啟 %1 失敗: %2"), {port_, error.text}), error.fault, port_,
                            error.system_text);
}

void SerialDevice::cancel_open()
{
    open_cancelled_ = true;
}

void SerialDevice::close()
{
    stop_flag_ = true;
    std::lock_guard lock(d_->io_mutex);
    d_->stop_thread();
}

bool SerialDevice::is_open() const
{
    return d_->open;
}

bool SerialDevice::is_reading() const
{
    return d_->reading;
}

std::size_t SerialDevice::send(BytesView data)
{
    std::lock_guard lock(d_->io_mutex);
    if (d_->lost)
        throw SerialDeviceError(port_ + ": " + last_error().value_or(ltr("link", DEVICE_LOST_TEXT)));
    if (!is_open())
        throw SerialDeviceError(fill(ltr("link", "%1 尚未開啟,無法送出"), {port_}));

    if (d_->builtin_attachment) {
        builtin_pair::write(*d_->builtin_side, data);
        bytes_sent_ += data.size();
        return data.size();
    }
    const int timeout_ms = static_cast<int>(write_timeout_ * 1000);
    const int baud = baudrate_;
    // written here, straight to the device, where the platform allows it (see direct_handle);
    // the I/O thread only reads, and the handle cannot go while handle_mutex is held
    {
        std::lock_guard handle_lock(d_->handle_mutex);
        if (d_->fd >= 0) {
            if (d_->lost)
                throw SerialDeviceError(port_ + ": " + last_error().value_or(ltr("link", DEVICE_LOST_TEXT)));
            try {
                native::write_direct(d_->fd, data, QDeadlineTimer(timeout_ms), baud,
                                     fill(ltr("link", "寫入逾時: %1 ms 內沒有送完"), {std::to_string(timeout_ms)}));
            } catch (const std::exception&) {
                if (d_->lost)
                    throw SerialDeviceError(port_ + ": " + last_error().value_or(ltr("link", DEVICE_LOST_TEXT)));
                throw;
            }
            bytes_sent_ += data.size();
            return data.size();
        }
    }

    IoThread* io = d_->thread.get();
    auto write = [io, data, timeout_ms, baud]() -> std::size_t {
        QSerialPort* port = io->port();
        if (!port->isOpen())
            throw std::runtime_error(ltr("link", "裝置已關閉"));
        port->clearError();
        // every blocking step below shares one deadline; what a failed send leaves behind is
        // dropped, so it can never reach the module later
        auto fail = [port](const std::string& why) {
            port->clear(QSerialPort::Output);
            throw std::runtime_error(why);
        };
        const qint64 n = port->write(data.data(), static_cast<qint64>(data.size()));
        if (n < 0)
            fail(port->errorString().toStdString());
        QDeadlineTimer deadline(timeout_ms);
        while (port->bytesToWrite() > 0) {
            if (!port->waitForBytesWritten(static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))))
                fail(port->error() == QSerialPort::TimeoutError || port->error() == QSerialPort::NoError
                         ? fill(ltr("link", "寫入逾時: %1 ms 內沒有送完"), {std::to_string(timeout_ms)})
                         : port->errorString().toStdString());
        }
        if (!native::drain_output(*port, deadline, baud))
            fail(fill(ltr("link", "寫入逾時: %1 ms 內沒有送完"), {std::to_string(timeout_ms)}));
        return static_cast<std::size_t>(n);
    };

    std::size_t count = 0;
    try {
        if (d_->on_io_thread()) {
            count = write();
        } else {
            std::packaged_task<std::size_t()> task(write);
            auto result = task.get_future();
            io->calls()->post([&task] { task(); });
            count = result.get();
        }
    } catch (const std::exception&) {
        if (d_->lost)  // the device went away under the send: say that, not the system's word
            throw SerialDeviceError(port_ + ": " + last_error().value_or(ltr("link", DEVICE_LOST_TEXT)));
        throw;
    }
    bytes_sent_ += count;
    return count;
}

bool SerialDevice::is_lost() const
{
    return d_->lost;
}

bool SerialDevice::mark_lost(const std::string& system_text)
{
    // I/O thread only. The reason is stored before the flag is raised: whoever sees the device
    // lost finds why.
    if (d_->lost)
        return false;
    set_last_error(ltr("link", DEVICE_LOST_TEXT) + " (" + system_text + ")");
    d_->reading = false;
    d_->open = false;
    d_->lost = true;
    return true;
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
        if (d_->thread && d_->open) {
            IoThread* io = d_->thread.get();
            auto clear = [io] {
                // no tcflush: on some drivers it leaves a read notification behind that then
                // reads nothing and reports a read error. What the driver still holds arrives
                // as usual, stamped with its arrival, for the caller to judge.
                // A polled port never fills Qt's buffer, and must not start Qt's own read.
                if (!native::reads_by_polling())
                    io->port()->readAll();
            };
            if (d_->on_io_thread()) {
                clear();
            } else {
                std::packaged_task<void()> task(clear);
                auto done = task.get_future();
                io->calls()->post([&task] { task(); });
                done.get();
            }
        }
    }
    rx_queue_.drain();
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
