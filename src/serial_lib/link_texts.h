#pragma once

// texts the window and the command line show for devices and results, and the reading of
// numbers typed into fields; no widgets here

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "texts.h"

namespace lora {

inline constexpr const char* STATUS_CLOSED = LORA_TEXT_NOOP("link", "● 未連線");

// "送出: 12 bytes / 收到: 34 bytes"
std::string format_port_counters(std::uint64_t sent, std::uint64_t received);

// "  (待處理 12.3 KB)": received bytes the window has not evaluated yet
std::string format_backlog(std::uint64_t bytes);

// what a port list entry's tooltip says: description, maker, VID:PID, serial number, as known
std::string format_port_tooltip(const std::string& name, const std::string& description,
                                const std::string& manufacturer, const std::string& serial,
                                std::optional<std::uint16_t> vid, std::optional<std::uint16_t> pid);

// "● 已開啟 COM3 @ 115200 (TX)"
std::string format_open_status(const std::string& port, int baudrate, const std::string& role);

// "● 連線中斷: 裝置已移除或無回應 (…)": the panel of a device that went away
std::string format_lost_status(const std::string& error);

// a number with exactly `decimals` digits after the point ("70.0", "1700000000.123")
std::string format_fixed(double value, int decimals);

// "送出 10  |  收到正確 7  |  CRC/內容錯誤 1  |  推估遺失 2  |  成功率 70.0%"
std::string format_summary(long long sent, long long received_ok, long long crc_fail,
                           long long lost, double success_rate);

// a JSON string literal of the text, quotes included; bytes that are not UTF-8 become U+FFFD
std::string json_string(const std::string& text);

// a whole decimal integer with an optional sign, blanks around it allowed ("  42", "-5");
// absent for anything else, empty text and out-of-range values included
std::optional<long long> parse_decimal(std::string_view text);

}  // namespace lora
