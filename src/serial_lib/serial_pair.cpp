#include "serial_pair.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QEventLoop>
#include <QTimer>

#include "call_queue.h"
#include "sim_registry.h"
#include "stamp.h"
#include "texts.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace lora {

namespace {

// Waits until the driver has put every written byte on the line: the pause a caller puts after
// a send is then the pacing the radio module sees, not the time to fill a kernel buffer. Bounded
// by `deadline` (a driver whose output never drains must not hold the sender, nor close(), for
// ever): false when the bytes are still queued then.
#ifdef Q_OS_WIN
using NativeHandle = HANDLE;
#else
using NativeHandle = int;
#endif

bool drain_native(NativeHandle handle, const QDeadlineTimer& deadline, int baudrate)
{
    const double byte_seconds = 10.0 / std::max(1, baudrate);
    while (true) {
#ifdef Q_OS_WIN
        COMSTAT status{};
        DWORD errors = 0;
        if (!ClearCommError(handle, &errors, &status))
            return true;  // the driver cannot say; the write itself has completed
        const auto queued = static_cast<long>(status.cbOutQue);
#else
        int queued = 0;
        if (::ioctl(handle, TIOCOUTQ, &queued) != 0)
            return true;  // the driver cannot say; the write itself has completed
#endif
        if (queued <= 0)
            return true;
        if (deadline.hasExpired())
            return false;
        // about the time the queued bytes take on the line, in steps of at most a millisecond
        const auto wait_us = static_cast<long>(std::clamp(static_cast<double>(queued) * byte_seconds * 1e6, 20.0, 1000.0));
        std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
    }
}

// true when the device behind an open port is gone: the line hung up or the handle is dead
bool device_gone(QSerialPort& port)
{
#ifdef Q_OS_WIN
    DWORD errors = 0;
    COMSTAT status{};
    return !ClearCommError(reinterpret_cast<HANDLE>(port.handle()), &errors, &status);
#else
    pollfd p{static_cast<int>(port.handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#endif
}

QString device_name(const QSerialPortInfo& info)
{
#ifdef Q_OS_WIN
    return info.portName();
#else
    return info.systemLocation();
#endif
}

#ifdef Q_OS_WIN
// What has arrived at a port whose reads Qt never learns of (under Wine): as many bytes as the
// driver holds, so the overlapped read completes at once; its completion is kept off the
// port's completion port by the low bit of the event handle.
Bytes read_arrived(HANDLE port)
{
    COMSTAT status{};
    DWORD errors = 0;
    if (!::ClearCommError(port, &errors, &status) || status.cbInQue == 0)
        return {};
    static thread_local HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
    char buf[1024];  // the chunk size readyRead delivers
    const DWORD want = std::min<DWORD>(status.cbInQue, sizeof buf);
    DWORD n = 0;
    if (!::ReadFile(port, buf, want, nullptr, &ov) && ::GetLastError() != ERROR_IO_PENDING)
        return {};
    if (!::GetOverlappedResult(port, &ov, &n, TRUE))
        return {};
    return Bytes(buf, n);
}
#endif

}  // namespace

bool running_under_wine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

namespace {

// How a port learns of received bytes. Wine 8 never completes the wait for them that
// QSerialPort sets up (its wait ends at once on a pseudo-terminal, whose modem lines it cannot
// read, and is never posted to the completion port Qt listens on), so readyRead never comes:
// there the port is read by polling, and Qt's own reads are never started, since one would take
// the next bytes to arrive and hand them over late, after younger ones. Windows itself and Unix
// use readyRead.
bool reads_by_polling()
{
    return running_under_wine();
}

}  // namespace

// The thread that owns the port: it opens it, reads it, carries out sends and closes it. A
// std::thread running a QEventLoop rather than a QThread, so that joining it is a
// synchronisation every tool can see (QThread::wait goes through Qt's own futex lock).
class IoThread {
public:
    IoThread(SerialPair& owner, std::function<void(QSerialPort&)> on_opened)
        : owner_(owner), on_opened_(std::move(on_opened))
    {
    }

    ~IoThread()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // starts the thread and waits for the opening: empty when open, else the library's reason
    std::string start()
    {
        auto result = open_result_.get_future();
        thread_ = std::thread([this] { run(); });
        std::string error = result.get();
        if (!error.empty())
            thread_.join();
        return error;
    }

    // ends the event loop, and with it the port; joins unless called from this very thread
    // (close() from inside on_data), in which case the thread ends once the callback returns
    // and this object must outlive it
    bool stop()
    {
        calls_->post([this] { loop_->quit(); });
        if (on_this_thread()) {
            thread_.detach();
            return false;
        }
        thread_.join();
        return true;
    }

    bool on_this_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // valid from a successful open until stop(): sends run there
    CallQueue* calls() const { return calls_; }
    // the port, for calls running on this thread only
    QSerialPort* port() const { return port_; }

private:
    void run()
    {
        QEventLoop loop;  // also gives this thread the event dispatcher the port needs
        QSerialPort port;
        port.setPortName(QString::fromStdString(owner_.port()));
        port.setBaudRate(owner_.baudrate());
        if (!port.open(QIODevice::ReadWrite)) {
            open_result_.set_value(port.errorString().toStdString());
            return;
        }
        CallQueue calls;
        loop_ = &loop;
        calls_ = &calls;
        port_ = &port;
        on_opened_(port);
        open_result_.set_value({});
        loop.exec();
        port.close();
    }

    SerialPair& owner_;
    std::function<void(QSerialPort&)> on_opened_;
    std::promise<std::string> open_result_;
    std::thread thread_;
    // set before open_result_ is fulfilled, which publishes them to the thread that waits for it
    QEventLoop* loop_ = nullptr;
    QSerialPort* port_ = nullptr;
    CallQueue* calls_ = nullptr;
};

struct SerialPair::Impl {
    // replaced only under io_mutex; other threads look at the two flags alone
    std::unique_ptr<IoThread> thread;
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
    int fd = -1;
    int read_errors = 0;  // consecutive read errors (I/O thread only)

    bool on_io_thread() const { return thread && thread->on_this_thread(); }

    void stop_thread()
    {
        if (!thread)
            return;
        if (!thread->stop())
            thread.release();  // still running the callback that called close(); it ends by itself
        thread.reset();
        {
            std::lock_guard handle_lock(handle_mutex);
            fd = -1;
        }
        open = false;
        reading = false;
    }
};

SerialPair::SerialPair(std::string port, int baudrate, std::string role, double timeout,
                       double write_timeout, DataCallback on_data)
    : port_(std::move(port)),
      baudrate_(baudrate),
      role_(std::move(role)),
      timeout_(timeout),
      write_timeout_(write_timeout),
      on_data_(std::move(on_data)),
      d_(std::make_unique<Impl>())
{
}

SerialPair::~SerialPair()
{
    close();
}

void SerialPair::open()
{
    std::lock_guard lock(d_->io_mutex);
    if (d_->thread && d_->open)
        return;
    d_->stop_thread();

    auto on_opened = [this](QSerialPort& port) {
        {
            std::lock_guard handle_lock(d_->handle_mutex);
#ifndef Q_OS_WIN  // sends on Windows are carried out on this thread, through the port
            d_->fd = static_cast<int>(port.handle());
#endif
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
#ifdef Q_OS_WIN
        if (reads_by_polling()) {
            // every millisecond, in chunks as readyRead delivers them
            auto* poll = new QTimer(&port);
            poll->setTimerType(Qt::PreciseTimer);
            QObject::connect(poll, &QTimer::timeout, &port, [this, &port] {
                if (!d_->reading || stop_flag_)
                    return;
                for (Bytes chunk = read_arrived(port.handle()); !chunk.empty(); chunk = read_arrived(port.handle()))
                    deliver(std::move(chunk));
            });
            poll->start(1);
        }
#endif
        QObject::connect(&port, &QSerialPort::errorOccurred, &port,
                         [this, &port](QSerialPort::SerialPortError error) {
                             if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
                                 return;
                             // A read error alone can be a wake-up that found nothing; the device
                             // is gone when the line hung up, or when reads keep failing.
                             const bool gone = error == QSerialPort::ResourceError || device_gone(port) ||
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
    auto thread = std::make_unique<IoThread>(*this, on_opened);
    const std::string error = thread->start();
    if (!error.empty())
        throw SerialPairError(fill(ltr("link", "開啟 %1 失敗: %2"), {port_, error}));
    d_->thread = std::move(thread);
}

void SerialPair::close()
{
    stop_flag_ = true;
    std::lock_guard lock(d_->io_mutex);
    d_->stop_thread();
}

bool SerialPair::is_open() const
{
    return d_->open;
}

bool SerialPair::is_reading() const
{
    return d_->reading;
}

std::size_t SerialPair::send(BytesView data)
{
    std::lock_guard lock(d_->io_mutex);
    if (d_->lost)
        throw SerialPairError(port_ + ": " + last_error().value_or(ltr("link", DEVICE_LOST_TEXT)));
    if (!is_open())
        throw SerialPairError(fill(ltr("link", "%1 尚未開啟,無法送出"), {port_}));

    const int timeout_ms = static_cast<int>(write_timeout_ * 1000);
    const int baud = baudrate_;
#ifndef Q_OS_WIN
    // Unix: written here, straight to the device, rather than handed to the I/O thread, whose
    // wake-up after an idle pause costs about 0.1 ms a packet (the pacing a packet test measures).
    // The I/O thread only reads; the handle cannot go while handle_mutex is held.
    {
        std::lock_guard handle_lock(d_->handle_mutex);
        const int fd = d_->fd;
        if (fd < 0 || d_->lost)
            throw SerialPairError(port_ + ": " + last_error().value_or(ltr("link", DEVICE_LOST_TEXT)));
        const QDeadlineTimer deadline(timeout_ms);
        auto fail = [fd](const std::string& why) {
            ::tcflush(fd, TCOFLUSH);  // what a failed send leaves behind never reaches the module
            throw std::runtime_error(why);
        };
        const std::string timed_out = fill(ltr("link", "寫入逾時: %1 ms 內沒有送完"), {std::to_string(timeout_ms)});
        std::size_t done = 0;
        try {
            while (done < data.size()) {
                const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    fail(std::strerror(errno));
                pollfd p{fd, POLLOUT, 0};
                const auto left = deadline.remainingTime();
                if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                    fail(timed_out);
                if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                    fail(std::strerror(EIO));
            }
            if (!drain_native(fd, deadline, baud))
                fail(timed_out);
        } catch (const std::exception&) {
            if (d_->lost)
                throw SerialPairError(port_ + ": " + last_error().value_or(ltr("link", DEVICE_LOST_TEXT)));
            throw;
        }
        bytes_sent_ += done;
        return done;
    }
#endif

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
        if (!drain_native(reinterpret_cast<NativeHandle>(port->handle()), deadline, baud))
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
            throw SerialPairError(port_ + ": " + last_error().value_or(ltr("link", DEVICE_LOST_TEXT)));
        throw;
    }
    bytes_sent_ += count;
    return count;
}

bool SerialPair::is_lost() const
{
    return d_->lost;
}

bool SerialPair::mark_lost(const std::string& system_text)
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

std::optional<Bytes> SerialPair::get_received(double timeout)
{
    return rx_queue_.pop_for(std::chrono::duration<double>(timeout));
}

std::vector<Bytes> SerialPair::drain_received()
{
    return rx_queue_.drain();
}

void SerialPair::discard_input()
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
                if (!reads_by_polling())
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

std::vector<SerialPair::PortInfo> SerialPair::list_port_info()
{
    std::vector<PortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        if (!info.manufacturer().isEmpty())
            description += (description.isEmpty() ? "" : ", ") + info.manufacturer();
        PortInfo p{device_name(info).toStdString(), description.toStdString(), info.manufacturer().toStdString(),
                   info.serialNumber().toStdString(), std::nullopt, std::nullopt};
        if (info.hasVendorIdentifier())
            p.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            p.product_id = info.productIdentifier();
        ports.push_back(std::move(p));
    }
    for (const PublishedPort& p : published_sim_ports()) {
        const bool listed = std::any_of(ports.begin(), ports.end(),
                                        [&p](const PortInfo& q) { return q.name == p.name; });
        if (!listed)
            ports.push_back({p.name, p.description, {}, {}, std::nullopt, std::nullopt});
    }
    return ports;
}

std::vector<std::string> SerialPair::list_ports()
{
    std::vector<std::string> names;
    for (const PortInfo& p : list_port_info())
        names.push_back(p.name);
    return names;
}

std::optional<std::string> SerialPair::last_error() const
{
    std::lock_guard lock(d_->error_mutex);
    return d_->last_error;
}

void SerialPair::set_last_error(std::string text)
{
    std::lock_guard lock(d_->error_mutex);
    d_->last_error = std::move(text);
}

void SerialPair::deliver(Bytes chunk)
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
