#include "serial_lib/device/port_backend.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/uart_time.h"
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
#include <stdexcept>
#include <thread>
#include <vector>

namespace lora {

namespace {

// why an open failed, in the UI's language, with what to do; the platform's own words after it
SerialDeviceError open_failure(QSerialPort::SerialPortError error, const std::string& platform)
{
    std::string text;
    DeviceFault fault = DeviceFault::other;
    switch (error) {
    case QSerialPort::PermissionError:
        text = ltr("link", "連接埠正被其他程式使用,或沒有權限開啟: 請關閉使用它的程式 (終端機、另一個測試工具);"
                           "Linux 上請把使用者加入 dialout 群組後重新登入");
        break;
    case QSerialPort::DeviceNotFoundError:
        fault = DeviceFault::port_not_found;
        text = ltr("link", "找不到這個連接埠: 請確認轉接器已插上");
        break;
    case QSerialPort::OpenError:
        text = ltr("link", "這個連接埠已經開啟");
        break;
    case QSerialPort::UnsupportedOperationError:
        text = ltr("link", "連接埠不接受這些設定: 請換一個 baud rate");
        break;
    default:
        return SerialDeviceError(platform, fault, {}, platform);
    }
    return SerialDeviceError(platform.empty() ? text : text + " (" + platform + ")", fault, {}, platform);
}

// Waits until the driver has put every written byte on the line, so that the pause a caller puts
// after a send is the pacing the radio module sees, not the time to fill a kernel buffer. Bounded
// by `deadline` (a driver whose output never drains must hold neither the sender nor close() for
// ever): false when the bytes are still queued then.
bool drain_output(std::intptr_t handle, const QDeadlineTimer& deadline, int baudrate)
{
    const double byte_seconds = uart_seconds(1.0, baudrate);
    while (true) {
        const std::optional<long> queued = native::queued_output(handle);
        if (!queued || *queued <= 0)
            return true;  // all gone, or the driver cannot say: the write itself has completed
        if (deadline.hasExpired())
            return false;
        // about the time the queued bytes take on the line, in steps of at most a millisecond
        const auto wait_us = static_cast<long>(std::clamp(static_cast<double>(*queued) * byte_seconds * 1e6, 20.0, 1000.0));
        std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
    }
}

// The thread that owns the port: it opens it, reads it, carries out sends and closes it. A
// std::thread running a QEventLoop rather than a QThread, so that joining it is a
// synchronisation every tool can see (QThread::wait goes through Qt's own futex lock).
//
// The thread holds its own reference to this object: an open that never returns (a driver that
// does not answer) is left behind with it, and closes the port should the open ever return. All
// that the port's signals touch lives here, so the back end may go while the thread still runs.
class IoThread : public std::enable_shared_from_this<IoThread> {
public:
    enum class Opening { opened, failed, timed_out, cancelled };

    IoThread(std::string port, int baudrate, PortBackend::Events events)
        : port_name_(std::move(port)), baudrate_(baudrate), events_(std::move(events))
    {
    }

    ~IoThread()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // starts the thread and waits for the opening, at most `limit` seconds and until `cancel` is
    // set; the library's reason in `error` when it failed
    Opening start(double limit, const std::atomic<bool>& cancel, std::optional<SerialDeviceError>& error)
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
    // (close() from inside a chunk), in which case the thread ends once the callback returns
    void stop()
    {
        calls_->post([this] { loop_->quit(); });
        if (on_this_thread())
            thread_.detach();
        else
            thread_.join();
        std::lock_guard handle_lock(handle_mutex_);
        handle_ = -1;
    }

    // runs `call` on this thread and waits for it
    template <typename Call>
    auto run_here(Call call) -> decltype(call())
    {
        if (on_this_thread())
            return call();
        std::packaged_task<decltype(call())()> task(std::move(call));
        auto result = task.get_future();
        calls_->post([&task] { task(); });
        return result.get();
    }

    void write(BytesView data, double timeout)
    {
        const int timeout_ms = static_cast<int>(timeout * 1000);
        const std::string timed_out = fill(ltr("link", "寫入逾時: %1 ms 內沒有送完"), {std::to_string(timeout_ms)});
        // written here, straight to the device, where the platform allows it; the I/O thread
        // only reads, and the handle cannot go while handle_mutex_ is held
        if (native::writes_directly()) {
            std::lock_guard handle_lock(handle_mutex_);
            if (handle_ >= 0) {
                if (lost_)
                    throw std::runtime_error(ltr("link", DEVICE_LOST_TEXT));
                const QDeadlineTimer deadline(timeout_ms);
                native::write_direct(handle_, data, deadline, timed_out);
                if (!drain_output(handle_, deadline, baudrate_)) {
                    native::discard_output(handle_);
                    throw std::runtime_error(timed_out);
                }
                return;
            }
        }
        run_here([this, data, timeout_ms, &timed_out] {
            if (!port_->isOpen())
                throw std::runtime_error(ltr("link", "裝置已關閉"));
            port_->clearError();
            // every blocking step below shares one deadline; what a failed send leaves behind
            // is dropped, so it can never reach the module later
            auto fail = [this](const std::string& why) {
                port_->clear(QSerialPort::Output);
                throw std::runtime_error(why);
            };
            if (port_->write(data.data(), static_cast<qint64>(data.size())) < 0)
                fail(port_->errorString().toStdString());
            const QDeadlineTimer deadline(timeout_ms);
            while (port_->bytesToWrite() > 0) {
                if (!port_->waitForBytesWritten(static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))))
                    fail(port_->error() == QSerialPort::TimeoutError || port_->error() == QSerialPort::NoError
                             ? timed_out
                             : port_->errorString().toStdString());
            }
            if (!drain_output(native::handle_of(*port_), deadline, baudrate_))
                fail(timed_out);
        });
    }

    void discard_input()
    {
        run_here([this] {
            // no tcflush: on some drivers it leaves a read notification behind that then reads
            // nothing and reports a read error. What the driver still holds arrives as usual,
            // stamped with its arrival, for the caller to judge.
            // A polled port never fills Qt's buffer, and must not start Qt's own read.
            if (!native::reads_by_polling())
                port_->readAll();
        });
    }

    void set_control_line(ControlLine line, bool on)
    {
        run_here([this, line, on] {
            if (!port_->isOpen())
                throw std::runtime_error(ltr("link", "裝置已關閉"));
            port_->clearError();
            const bool done = line == ControlLine::rts ? port_->setRequestToSend(on) : port_->setDataTerminalReady(on);
            if (!done || port_->error() != QSerialPort::NoError) {
                const std::string why = port_->errorString().toStdString();
                port_->clearError();
                throw std::runtime_error(why.empty() ? ltr("link", NO_CONTROL_LINES_TEXT)
                                                     : ltr("link", NO_CONTROL_LINES_TEXT) + " (" + why + ")");
            }
        });
    }

    LineStates line_states()
    {
        return run_here([this] {
            LineStates states;
            if (!port_->isOpen())
                return states;
            port_->clearError();
            const QSerialPort::PinoutSignals pins = port_->pinoutSignals();
            if (port_->error() != QSerialPort::NoError) {
                // the platform cannot read this port's lines (a pseudo-terminal has none)
                port_->clearError();
                return states;
            }
            states.cts = pins.testFlag(QSerialPort::ClearToSendSignal);
            states.dsr = pins.testFlag(QSerialPort::DataSetReadySignal);
            states.cd = pins.testFlag(QSerialPort::DataCarrierDetectSignal);
            states.ri = pins.testFlag(QSerialPort::RingIndicatorSignal);
            states.rts = pins.testFlag(QSerialPort::RequestToSendSignal);
            states.dtr = pins.testFlag(QSerialPort::DataTerminalReadySignal);
            return states;
        });
    }

    void catch_up()
    {
        run_here([this] {
            if (port_->isOpen() && !lost_)
                native::read_held(*port_, events_.chunk);
        });
    }

private:
    bool on_this_thread() const { return std::this_thread::get_id() == thread_id_.load(); }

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
        watch(port);
        result_ = Opening::opened;
        cv_.notify_all();
        lock.unlock();
        loop.exec();
        port.close();
    }

    // reads on readyRead (or by polling) and notices a device that went away
    void watch(QSerialPort& port)
    {
        {
            std::lock_guard handle_lock(handle_mutex_);
            handle_ = native::writes_directly() ? native::handle_of(port) : -1;
        }
        QObject::connect(&port, &QSerialPort::readyRead, &port, [this, &port] {
            if (lost_)
                return;
            read_errors_ = 0;
            while (port.bytesAvailable() > 0) {
                QByteArray chunk = port.read(1024);
                if (chunk.isEmpty())
                    break;
                events_.chunk(Bytes(chunk.constData(), static_cast<std::size_t>(chunk.size())));
            }
        });
        native::start_read_polling(
            port, [this] { return !lost_; }, [this](Bytes chunk) { events_.chunk(std::move(chunk)); });
        QObject::connect(&port, &QSerialPort::errorOccurred, &port, [this, &port](QSerialPort::SerialPortError error) {
            if (lost_ || (error != QSerialPort::ResourceError && error != QSerialPort::ReadError))
                return;
            // A read error alone can be a wake-up that found nothing; the device is gone when the
            // line hung up, or when reads keep failing.
            const bool gone =
                error == QSerialPort::ResourceError || native::device_gone(native::handle_of(port)) || ++read_errors_ >= 50;
            if (!gone)
                return;
            // the device hears of it first: whoever then finds the port lost finds why
            events_.lost(port.errorString().toStdString());
            lost_ = true;
            // let the handle go once this signal is over: no more reads, no spinning, pending
            // output dropped
            QMetaObject::invokeMethod(
                &port,
                [this, &port] {
                    std::lock_guard handle_lock(handle_mutex_);
                    handle_ = -1;
                    port.close();
                },
                Qt::QueuedConnection);
        });
    }

    const std::string port_name_;
    const int baudrate_;
    const PortBackend::Events events_;
    std::thread thread_;
    std::atomic<std::thread::id> thread_id_{};
    // the opening's outcome, under mutex_
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<Opening> result_;
    std::optional<SerialDeviceError> error_;
    bool abandoned_ = false;
    // set before the opening is announced under mutex_, which publishes them to the waiter
    QEventLoop* loop_ = nullptr;
    QSerialPort* port_ = nullptr;
    CallQueue* calls_ = nullptr;
    // the handle for direct writes while the port is open (-1 otherwise); set and cleared on this
    // thread under handle_mutex_, which a direct write holds
    std::mutex handle_mutex_;
    std::intptr_t handle_ = -1;
    std::atomic<bool> lost_{false};
    int read_errors_ = 0;  // consecutive read errors (this thread only)
};

class SerialPortBackend : public PortBackend {
public:
    explicit SerialPortBackend(std::string port) : port_(std::move(port)) {}
    ~SerialPortBackend() override { close(); }

    void open(int baudrate, double limit, const std::atomic<bool>& cancel, Events events) override
    {
        auto thread = std::make_shared<IoThread>(port_, baudrate, std::move(events));
        std::optional<SerialDeviceError> error;
        switch (thread->start(limit, cancel, error)) {
        case IoThread::Opening::opened:
            thread_ = std::move(thread);
            return;
        case IoThread::Opening::failed:
            throw *error;
        case IoThread::Opening::timed_out:
            throw SerialDeviceError(
                fill(ltr("link", "%1 秒內沒有回應 (驅動程式卡住了: 藍牙序列埠或故障的 USB 轉接器常這樣)。"
                                 "請拔插轉接器或換一個連接埠;這個連接埠在程式重新啟動前可能都打不開"),
                     {format_number(limit)}));
        case IoThread::Opening::cancelled:
            break;
        }
        throw SerialDeviceError(ltr("link", OPEN_CANCELLED_TEXT));
    }

    void write(BytesView data, double timeout) override { thread_->write(data, timeout); }
    void discard_input() override { thread_->discard_input(); }
    void set_control_line(ControlLine line, bool on) override { thread_->set_control_line(line, on); }
    LineStates line_states() override { return thread_->line_states(); }
    void catch_up() override { thread_->catch_up(); }

    void close() override
    {
        if (!thread_)
            return;
        thread_->stop();
        thread_.reset();
    }

private:
    const std::string port_;
    std::shared_ptr<IoThread> thread_;  // from a successful open until close()
};

struct Makers {
    std::mutex mutex;
    std::vector<PortBackendMaker> makers;
};

Makers& makers()
{
    static Makers* m = new Makers;  // registered from other files' start-up: never destroyed
    return *m;
}

}  // namespace

SerialDeviceError open_failed(const std::string& port, const std::exception& why)
{
    const auto* open = dynamic_cast<const SerialDeviceError*>(&why);
    return SerialDeviceError(fill(ltr("link", "開啟 %1 失敗: %2"), {port, why.what()}),
                             open ? open->fault() : DeviceFault::other, port, open ? open->system_text() : "");
}

void add_port_backend_maker(PortBackendMaker maker)
{
    std::lock_guard lock(makers().mutex);
    makers().makers.push_back(std::move(maker));
}

std::unique_ptr<PortBackend> make_port_backend(const std::string& port)
{
    {
        std::lock_guard lock(makers().mutex);
        for (const PortBackendMaker& maker : makers().makers)
            if (auto backend = maker(port))
                return backend;
    }
    return make_serial_port_backend(port);
}

std::unique_ptr<PortBackend> make_serial_port_backend(const std::string& port)
{
    return std::make_unique<SerialPortBackend>(port);
}

}  // namespace lora
