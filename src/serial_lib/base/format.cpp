#include "serial_lib/base/format.h"

#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace lora {

std::string format_fixed(double value, int decimals)
{
    // to_chars ignores the process locale, which a Qt program sets from the environment
    char buf[400];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, result.ptr);
}


std::string format_number(double value)
{
    std::string text = format_fixed(value, 3);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text == "-0" ? "0" : text;
}

double ceil_to_tenth(double value)
{
    return std::ceil(value * 10.0 - 1e-9) / 10.0;
}

namespace {

// the text without blanks around it, nor a leading '+' (from_chars takes only '-')
std::string_view number_text(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return text;
}

}  // namespace

std::optional<double> parse_number(std::string_view text)
{
    text = number_text(text);
    if (text.empty())
        return std::nullopt;
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // NaN passes every comparison and infinity is no setting: both are refused like letters
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> parse_decimal(std::string_view text)
{
    text = number_text(text);
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> parse_duration(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    double total = 0.0;
    char last_unit = 0;
    while (!text.empty()) {
        std::size_t digits = 0;
        while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
            ++digits;
        if (digits == 0)
            return std::nullopt;
        double value = 0.0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
        if (ec != std::errc() || end != text.data() + digits)
            return std::nullopt;
        text.remove_prefix(digits);
        char unit = 's';
        if (!text.empty()) {
            unit = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
            text.remove_prefix(1);
        } else if (last_unit != 0) {
            return std::nullopt;  // "1h30": a number without its unit after one with
        }
        // units from the largest down, each at most once
        const std::string_view order = "hms";
        const auto at = order.find(unit);
        if (at == std::string_view::npos || (last_unit != 0 && at <= order.find(last_unit)))
            return std::nullopt;
        last_unit = unit;
        total += value * (unit == 'h' ? 3600.0 : unit == 'm' ? 60.0 : 1.0);
    }
    if (!std::isfinite(total) || total > 1e9)
        return std::nullopt;
    return total;
}

std::string json_string(const std::string& raw)
{
    // JSON is UTF-8: bytes that are not (a file name from a non-UTF-8 system) become U+FFFD
    const std::string text = utf8_replace_invalid(raw);
    std::string out = "\"";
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

std::string format_duration(double seconds)
{
    const long long s = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    if (s < 60)
        return fill(ltr("link", "%1 秒"), {std::to_string(s)});
    if (s < 3600)
        return fill(ltr("link", "%1 分 %2 秒"), {std::to_string(s / 60), std::to_string(s % 60)});
    return fill(ltr("link", "%1 小時 %2 分"), {std::to_string(s / 3600), std::to_string((s % 3600) / 60)});
}

}  // namespace lora
