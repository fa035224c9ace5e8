#pragma once

// The platform's part of a serial device, behind one set of functions: serial_native_unix.cpp
// and serial_native_win.cpp hold the two sides, and CMake builds the one that fits.

#include "serial_lib/base/bytes.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lora::native {

// the name to open a listed port by: a device path on Unix, COMn on Windows
QString port_name(const QSerialPortInfo& info);

// true when the device behind an open port is gone: the line hung up or the handle is dead
bool device_gone(QSerialPort& port);

// Waits until the driver has put every written byte on the line, so that the pause a caller puts
// after a send is the pacing the radio module sees, not the time to fill a kernel buffer.
// Bounded by `deadline` (a driver whose output never drains must hold neither the sender nor
// close() for ever): false when the bytes are still queued then.
bool drain_output(QSerialPort& port, const QDeadlineTimer& deadline, int baudrate);

// Sends may be written straight to the device from the sending thread (Unix: waking the idle
// I/O thread would cost about 0.1 ms a packet) or only on the I/O thread through the port
// (Windows). The handle for direct writes, or -1.
std::intptr_t direct_handle(QSerialPort& port);

// Writes all of `data` to a direct handle and waits until it has left the driver, within
// `deadline`; throws std::runtime_error with the system's reason (or `timed_out`), after dropping
// what it left queued so it never reaches the module later.
void write_direct(std::intptr_t handle, BytesView data, const QDeadlineTimer& deadline, int baudrate,
                  const std::string& timed_out);

// Wine 8 never tells a Windows program that bytes arrived at a COM port (QSerialPort's
// readyRead never comes), so there the port is read by polling, and Qt's own reads are never
// started. Windows itself and Unix read on readyRead.
bool reads_by_polling();

// Under reads_by_polling(): reads whatever has arrived every millisecond and hands each chunk
// (at most 1024 bytes) to `deliver` while `reading()` holds. Elsewhere it does nothing.
void start_read_polling(QSerialPort& port, std::function<bool()> reading, std::function<void(Bytes)> deliver);

// the latency timer of the USB-serial adapter behind a port, in ms, where the platform tells it
std::optional<int> latency_timer(const std::string& port);
// how to lower that timer on this platform, for a user reading a warning about it
std::string latency_timer_how_to(const std::string& port);

}  // namespace lora::native
