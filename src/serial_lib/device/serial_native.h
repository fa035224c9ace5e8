#pragma once

// The platform's primitives under a serial port, behind one set of functions:
// serial_native_unix.cpp and serial_native_win.cpp hold the two sides, and CMake builds the one
// that fits. What is built from them (the wait for the output to drain, the device-gone rule)
// is written once, in serial_port_backend.cpp.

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

// an open port's system handle (a file descriptor, a HANDLE), as a number
std::intptr_t handle_of(QSerialPort& port);

// true when the device behind an open handle is gone: the line hung up or the handle is dead
bool device_gone(std::intptr_t handle);

// the bytes the driver still holds for the line; absent when it cannot say
std::optional<long> queued_output(std::intptr_t handle);

// drops what the driver still holds for the line
void discard_output(std::intptr_t handle);

// Sends may be written straight to the device from the sending thread (Unix: waking the idle
// I/O thread would cost about 0.1 ms a packet) or only on the I/O thread through the port
// (Windows).
bool writes_directly();

// Under writes_directly(): writes all of `data` to the handle within `deadline` (the driver has
// taken it; the caller waits for it to drain); throws std::runtime_error with the system's reason
// (or `timed_out`), after dropping what it left queued.
void write_direct(std::intptr_t handle, BytesView data, const QDeadlineTimer& deadline, const std::string& timed_out);

// Wine 8 never tells a Windows program that bytes arrived at a COM port (QSerialPort's
// readyRead never comes), so there the port is read by polling, and Qt's own reads are never
// started. Windows itself and Unix read on readyRead.
bool reads_by_polling();

// Under reads_by_polling(): reads whatever has arrived every millisecond and hands each chunk
// (at most 1024 bytes) to `deliver` while `reading()` holds. Elsewhere it does nothing.
void start_read_polling(QSerialPort& port, std::function<bool()> reading, std::function<void(Bytes)> deliver);
// on the port's thread: hands to `deliver` (or, unpolled, to the port's readyRead) whatever the
// driver holds by now
void read_held(QSerialPort& port, const std::function<void(Bytes)>& deliver);

// the latency timer of the USB-serial adapter behind a port, in ms, where the platform tells it
std::optional<int> latency_timer(const std::string& port);
// how to lower that timer on this platform, for a user reading a warning about it
std::string latency_timer_how_to(const std::string& port);

}  // namespace lora::native
