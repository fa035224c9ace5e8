#pragma once

// what the window and the command line say about a device: its status, counters and port info

#include "serial_lib/base/role.h"
#include "serial_lib/base/texts.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace lora {

inline constexpr const char* STATUS_CLOSED = LORA_TEXT_NOOP("link", "● 未連線");

// an amount of bytes in the unit that keeps it short: "512 bytes", then KB, MB and GB at steps
// of 1024 with one decimal ("1.3 GB")
std::string format_byte_amount(std::uint64_t bytes);

// "送出: 12 bytes / 收到: 1.3 MB"
std::string format_port_counters(std::uint64_t sent, std::uint64_t received);

// "  (待處理 12.3 KB)": received bytes the window has not evaluated yet
std::string format_backlog(std::uint64_t bytes);

// what a port list entry's tooltip says: description, maker, VID:PID, serial number, as known
std::string format_port_tooltip(const std::string& name, const std::string& description,
                                const std::string& manufacturer, const std::string& serial,
                                std::optional<std::uint16_t> vid, std::optional<std::uint16_t> pid,
                                std::optional<int> latency_timer_ms = std::nullopt);

// the grey line under a device panel: the description, and the adapter's latency timer where
// known ("FT232R USB UART, FTDI · 延遲計時器 16 ms ⚠")
std::string format_port_line(const std::string& description, std::optional<int> latency_timer_ms);

// "● 已開啟 COM3 @ 115200 (TX)"
std::string format_open_status(const std::string& port, int baudrate, Role role);

// "開啟 COM3 失敗: 找不到這個連接埠: … (the system's text)": the text of a device error, a
// SerialDeviceError's or any other; for a port that is not found, `port_not_found` says what to do
// in the front's own terms (where it lists the ports again)
std::string format_device_error(const std::exception& error, const std::string& port_not_found);

// "● 連線中斷: 裝置已移除或無回應 (…)": the panel of a device that went away
std::string format_lost_status(const std::string& error);

}  // namespace lora
