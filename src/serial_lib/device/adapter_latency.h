#pragma once

// Many USB-serial adapters hold the bytes they received until a latency timer expires (16 ms is
// common), which adds up to that much to every delay the tool measures and hides anything finer.
// What the platform tells of a port's timer, and what to say about it.

#include <optional>
#include <string>

namespace lora {

// above this the timer shows in the measured delays
inline constexpr int LATENCY_TIMER_WARN_ABOVE_MS = 1;

// The latency timer of the USB-serial adapter behind `port` (a device path, or a link to one such
// as /dev/serial/by-id/…), in ms, as Linux shows it under
// <sysfs_root>/bus/usb-serial/devices/<tty>/latency_timer; absent where there is no such file
// (not a USB-serial adapter, a driver without the timer, not Linux).
std::optional<int> sysfs_latency_timer(const std::string& port, const std::string& sysfs_root = "/sys");
// that file's path for `port` (whether or not it exists); empty when the port names no device
std::string sysfs_latency_timer_path(const std::string& port, const std::string& sysfs_root = "/sys");

// the platform's reading of the timer (Linux: sysfs; Windows: the FTDI driver's port setting);
// absent where the platform does not say
std::optional<int> adapter_latency_timer(const std::string& port);

// "延遲計時器 16 ms"
std::string format_latency_timer(int ms);

// what a timer above LATENCY_TIMER_WARN_ABOVE_MS does to the figures and how to lower it on
// this platform; empty when the timer is low enough
std::string latency_timer_advice(const std::string& port, int ms);

}  // namespace lora
