#include "serial_lib/device/serial_native.h"

#include "serial_lib/base/texts.h"
#include "serial_lib/device/wine.h"

#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

#include <windows.h>

namespace lora::native {

namespace {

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

}  // namespace

QString port_name(const QSerialPortInfo& info)
{
    return info.portName();
}

std::intptr_t handle_of(QSerialPort& port)
{
    return reinterpret_cast<std::intptr_t>(port.handle());
}

bool device_gone(std::intptr_t handle)
{
    DWORD errors = 0;
    COMSTAT status{};
    return !ClearCommError(reinterpret_cast<HANDLE>(handle), &errors, &status);
}

std::optional<long> queued_output(std::intptr_t handle)
{
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(reinterpret_cast<HANDLE>(handle), &errors, &status))
        return std::nullopt;
    return static_cast<long>(status.cbOutQue);
}

void discard_output(std::intptr_t handle)
{
    ::PurgeComm(reinterpret_cast<HANDLE>(handle), PURGE_TXCLEAR);
}

bool writes_directly()
{
    return false;  // sends are carried out on the I/O thread, through the port
}

void write_direct(std::intptr_t, BytesView, const QDeadlineTimer&, const std::string&)
{
    throw std::logic_error("no direct writes on Windows");
}

std::optional<int> latency_timer(const std::string& port)
{
    // the FTDI driver keeps each port's setting beside its COM name; other drivers do not say
    QSettings bus(QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS"),
                  QSettings::NativeFormat);
    const QString name = QString::fromStdString(port);
    for (const QString& device : bus.childGroups()) {
        bus.beginGroup(device);
        for (const QString& instance : bus.childGroups()) {
            const QString params = instance + QStringLiteral("/Device Parameters/");
            if (bus.value(params + QStringLiteral("PortName")).toString().compare(name, Qt::CaseInsensitive) != 0)
                continue;
            bool ok = false;
            const int ms = bus.value(params + QStringLiteral("LatencyTimer")).toInt(&ok);
            bus.endGroup();
            if (ok && ms >= 0 && ms <= 255)
                return ms;
            return std::nullopt;
        }
        bus.endGroup();
    }
    return std::nullopt;
}

std::string latency_timer_how_to(const std::string&)
{
    return ltr("link", "降低方法: 裝置管理員 → 連接埠 (COM 和 LPT) → 這個連接埠的內容 → 連接埠設定 → 進階 → "
                       "延遲計時器 (Latency Timer) 設為 1 ms,再重新開啟連接埠。");
}

bool reads_by_polling()
{
    return running_under_wine();
}

void start_read_polling(QSerialPort& port, std::function<bool()> reading, std::function<void(Bytes)> deliver)
{
    if (!reads_by_polling())
        return;
    // every millisecond, in chunks as readyRead delivers them
    auto* poll = new QTimer(&port);
    poll->setTimerType(Qt::PreciseTimer);
    QObject::connect(poll, &QTimer::timeout, &port, [&port, reading = std::move(reading), deliver = std::move(deliver)] {
        if (!reading())
            return;
        read_held(port, deliver);
    });
    poll->start(1);
}

void read_held(QSerialPort& port, const std::function<void(Bytes)>& deliver)
{
    if (!reads_by_polling()) {
        port.waitForReadyRead(0);
        return;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(port.handle());
    for (Bytes chunk = read_arrived(handle); !chunk.empty(); chunk = read_arrived(handle))
        deliver(std::move(chunk));
}

}  // namespace lora::native

namespace lora {

bool running_under_wine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace lora
