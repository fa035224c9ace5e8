/*
 * Works on an open serial descriptor with poll, ioctl and termios calls, and looks up the USB
 * adapter's latency setting. A send runs on the caller's thread in write_direct, which alternates
 * writing and polling until the driver has taken everything; queued_output then tells the caller
 * how much is still to leave. Reading stays with Qt's readyRead, so start_read_polling is empty.
 */
#include "serial_lib/device/serial_native.h"

#include "serial_lib/base/fd_write.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/device/adapter_latency.h"
#include "serial_lib/device/wine.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lora::native {

QString port_name(const QSerialPortInfo& info)
{
    return info.systemLocation();
}

std::intptr_t handle_of(QSerialPort& port)
{
    return static_cast<std::intptr_t>(port.handle());
}

bool device_gone(std::intptr_t handle)
{
    // Poll reports hang-up, error and an invalid descriptor even though only POLLIN is asked for;
    // the zero timeout keeps it from blocking, and waiting input alone does not count as gone.
    pollfd p{static_cast<int>(handle), POLLIN, 0};
    return ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::optional<long> queued_output(std::intptr_t handle)
{
    int queued = 0;
    if (::ioctl(static_cast<int>(handle), TIOCOUTQ, &queued) != 0)
        return std::nullopt;
    return queued;
}

void discard_output(std::intptr_t handle)
{
    ::tcflush(static_cast<int>(handle), TCOFLUSH);
}

bool writes_directly()
{
    return true;
}

void write_direct(std::intptr_t handle, BytesView data, const QDeadlineTimer& deadline, const std::string& timed_out)
{
    const int fd = static_cast<int>(handle);
    // Flushing before the throw keeps the tail of a half-sent packet from going out later.
    auto fail = [handle](const std::string& why) {
        discard_output(handle);
        throw std::runtime_error(why);
    };
    std::size_t done = 0;
    while (true) {
        const FdWritten w = write_what_fits(fd, data.substr(done));
        done += w.bytes;
        if (done >= data.size())
            return;
        if (w.error != 0)
            fail(std::strerror(w.error));
        pollfd p{fd, POLLOUT, 0};
        // Each wait gets only what remains of the one deadline: with 100 ms given and 70 spent,
        // poll waits at most 30.
        const auto left = deadline.remainingTime();
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            fail(timed_out);
        // Poll itself succeeded here and set no errno, so EIO supplies the reason.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            fail(std::strerror(EIO));
    }
}

std::optional<int> latency_timer(const std::string& port)
{
    return sysfs_latency_timer(port);  // Linux; elsewhere the file is not there
}

std::string latency_timer_how_to(const std::string& port)
{
    std::string path = sysfs_latency_timer_path(port);
    // With no path found for this port, the advice shows an example one.
    if (path.empty())
        path = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
    return fill(ltr("link", "降低方法: sudo sh -c 'echo 1 > %1' (拔插轉接器後會恢復原值);要一直有效,加一條 udev 規則,"
                            "例如 /etc/udev/rules.d/99-usb-serial-latency.rules 寫入 "
                            "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\""),
                {path});
}

bool reads_by_polling()
{
    return false;
}

void start_read_polling(QSerialPort&, std::function<bool()>, std::function<void(Bytes)>) {}

void read_held(QSerialPort& port, const std::function<void(Bytes)>&)
{
    // reads what the driver holds now into the port and announces it (readyRead), without waiting
    port.waitForReadyRead(0);
}

}  // namespace lora::native

namespace lora {

bool running_under_wine()
{
    return false;
}

}  // namespace lora
