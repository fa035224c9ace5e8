/*
 * Builds the status, counter, tooltip and error texts shown for a device. Each function depends on
 * its arguments alone and keeps no state, with sentences translated through ltr and values put in
 * by fill. Byte amounts share one formatter, and the timer's wording and warning threshold come
 * from the adapter latency functions, so the port line and the tooltip agree on when a timer is
 * too high.
 */
#include "serial_lib/device/device_texts.h"

#include "serial_lib/base/format.h"
#include "serial_lib/device/adapter_latency.h"
#include "serial_lib/device/serial_device.h"

#include <cstdio>
#include <iterator>

namespace lora {

std::string format_byte_amount(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    // the largest unit that leaves at least one whole: "1023.9 KB" rather than "1.0 MB" below it
    constexpr const char* UNITS[] = {"KB", "MB", "GB"};
    double amount = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at the last unit, so huge amounts stay in GB: 1572864 bytes become 1536.0, then 1.5
    // with unit 1, "1.5 MB", while 5 TB reads "5120.0 GB".
    while (unit + 1 < std::size(UNITS) && amount >= 1024.0) {
        amount /= 1024.0;
        ++unit;
    }
    return format_fixed(amount, 1) + " " + UNITS[unit];
}

std::string format_port_counters(std::uint64_t sent, std::uint64_t received)
{
    return fill(ltr("link", "送出: %1 / 收到: %2"), {format_byte_amount(sent), format_byte_amount(received)});
}

std::string format_open_status(const std::string& port, int baudrate, Role role)
{
    return fill(ltr("link", "● 已開啟 %1 @ %2 (%3)"), {port, std::to_string(baudrate), role_text(role)});
}

std::string format_backlog(std::uint64_t bytes)
{
    return fill(ltr("link", "  (待處理 %1)"), {format_byte_amount(bytes)});
}

std::string format_port_tooltip(const std::string& name, const std::string& description,
                                const std::string& manufacturer, const std::string& serial,
                                std::optional<std::uint16_t> vid, std::optional<std::uint16_t> pid,
                                std::optional<int> latency_timer_ms)
{
    std::string text = name;
    if (!description.empty())
        text += "\n" + description;
    // list_serial_ports appends the maker to the description, so it gets its own line only when
    // the description does not already contain it.
    if (!manufacturer.empty() && description.find(manufacturer) == std::string::npos) {
        text += '\n';
        text += fill(ltr("link", "製造商: %1"), {manufacturer});
    }
    if (vid && pid) {
        char ids[16];
        // Zero padding keeps four digits per id, as in 0403:6001; that is nine characters and the
        // terminator, within the 16 bytes.
        std::snprintf(ids, sizeof ids, "%04X:%04X", *vid, *pid);
        text += std::string("\nVID:PID ") + ids;
    }
    if (!serial.empty()) {
        text += '\n';
        text += fill(ltr("link", "序號: %1"), {serial});
    }
    if (latency_timer_ms) {
        text += '\n';
        text += format_latency_timer(*latency_timer_ms);
        // Empty up to the threshold, so a timer of 1 ms shows its value without advice.
        if (const std::string advice = latency_timer_advice(name, *latency_timer_ms); !advice.empty()) {
            text += '\n';
            text += advice;
        }
    }
    return text;
}

std::string format_port_line(const std::string& description, std::optional<int> latency_timer_ms)
{
    if (!latency_timer_ms)
        return description;
    // The separator goes in only after a description; otherwise the line starts with the timer.
    std::string text = description.empty() ? std::string() : description + " · ";
    text += format_latency_timer(*latency_timer_ms);
    if (*latency_timer_ms > LATENCY_TIMER_WARN_ABOVE_MS)
        text += " ⚠";
    return text;
}

std::string format_lost_status(const std::string& error)
{
    return fill(ltr("link", "● 連線中斷: %1"), {error});
}

std::string format_device_error(const std::exception& error, const std::string& port_not_found)
{
    const auto* device = dynamic_cast<const SerialDeviceError*>(&error);
    // Every other error already carries its whole text in what(); only a missing port is reworded,
    // using the caller's hint.
    if (!device || device->fault() != DeviceFault::port_not_found)
        return error.what();
    const std::string& system = device->system_text();
    // The system's own words follow the hint in brackets, left out when there are none.
    return fill(ltr("link", "開啟 %1 失敗: %2"),
                {device->port(), system.empty() ? port_not_found : port_not_found + " (" + system + ")"});
}

}  // namespace lora
