/*
 * Builds the status, tooltip and summary lines shown to the user, and holds the number and JSON
 * helpers. Sentences go through ltr() for the language and fill() for their values; format_fixed()
 * supplies the decimals in the backlog and summary lines. The functions share no state, so they
 * can be called in any order.
 */
#include "link_texts.h"

#include "file_transfer.h"
#include "texts.h"

#include <charconv>
#include <cstdio>

namespace lora {

std::string format_port_counters(std::uint64_t sent, std::uint64_t received)
{
    return fill(ltr("link", "送出: %1 bytes / 收到: %2 bytes"), {std::to_string(sent), std::to_string(received)});
}

std::string format_open_status(const std::string& port, int baudrate, const std::string& role)
{
    return fill(ltr("link", "● 已開啟 %1 @ %2 (%3)"), {port, std::to_string(baudrate), role});
}

std::string format_backlog(std::uint64_t bytes)
{
    // 1023 is still shown in bytes; 1536 becomes 1.5 KB.
    if (bytes < 1024)
        return fill(ltr("link", "  (待處理 %1 bytes)"), {std::to_string(bytes)});
    return fill(ltr("link", "  (待處理 %1 KB)"), {format_fixed(static_cast<double>(bytes) / 1024.0, 1)});
}

std::string format_port_tooltip(const std::string& name, const std::string& description,
                                const std::string& manufacturer, const std::string& serial,
                                std::optional<std::uint16_t> vid, std::optional<std::uint16_t> pid)
{
    std::string text = name;
    if (!description.empty())
        text += "\n" + description;
    // The maker gets its own line only when the description does not already contain its name,
    // compared case-sensitively.
    if (!manufacturer.empty() && description.find(manufacturer) == std::string::npos) {
        text += '\n';
        text += fill(ltr("link", "製造商: %1"), {manufacturer});
    }
    if (vid && pid) {
        // Two 16-bit values take four hex digits each: with the colon and the terminator that is
        // 10 characters.
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04X:%04X", *vid, *pid);
        text += std::string("\nVID:PID ") + ids;
    }
    if (!serial.empty()) {
        text += '\n';
        text += fill(ltr("link", "序號: %1"), {serial});
    }
    return text;
}

std::string format_lost_status(const std::string& error)
{
    return fill(ltr("link", "● 連線中斷: %1"), {error});
}

std::string format_fixed(double value, int decimals)
{
    // to_chars ignores the process locale, which a Qt program sets from the environment
    char buf[400];
    // The largest double has 309 digits before the point; with a sign and the point, 400
    // characters leave room for 89 decimals.
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, result.ptr);
}


std::optional<long long> parse_decimal(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // from_chars accepts a leading minus but no plus, so the plus is taken off here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "12a" parses as 12 without an error but stops before the end, while a
    // number too large for long long reports one.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}


std::string format_summary(long long sent, long long received_ok, long long crc_fail,
                           long long lost, double success_rate)
{
    return fill(ltr("link", "送出 %1  |  收到正確 %2  |  CRC/內容錯誤 %3  |  推估遺失 %4  |  成功率 %5%"),
                {std::to_string(sent), std::to_string(received_ok), std::to_string(crc_fail),
                 std::to_string(lost), format_fixed(success_rate, 1)});
}

std::string json_string(const std::string& raw)
{
    // JSON is UTF-8: bytes that are not (a file name from a non-UTF-8 system) become U+FFFD
    const std::string text = utf8_replace_invalid(raw);
    std::string out = "\"";
    // Unsigned, because where char is signed the bytes of a multi-byte UTF-8 character would be
    // negative and fall under the 0x20 test below.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

}  // namespace lora
