#pragma once

// numbers as the program shows and reads them, and JSON string literals; no locale involved

#include <optional>
#include <string>
#include <string_view>

namespace lora {

// a number with exactly `decimals` digits after the point ("70.0", "1700000000.123")
std::string format_fixed(double value, int decimals);

// a number with at most three decimals and no trailing zeros ("1", "2.5", "0.125")
std::string format_number(double value);

// up to the next tenth, never below the value (a tiny excess from floating point aside): an
// interval the program suggests is never below the limit it names ("20.01" → 20.1, "20.0" → 20.0)
double ceil_to_tenth(double value);

// a JSON string literal of the text, quotes included; bytes that are not UTF-8 become U+FFFD
std::string json_string(const std::string& text);

// a whole decimal integer with an optional sign, blanks around it allowed ("  42", "-5");
// absent for anything else, empty text and out-of-range values included
std::optional<long long> parse_decimal(std::string_view text);
// a decimal number as typed: digits with an optional sign, point and exponent, blanks around it
// allowed ("2.5", " 80 ", "-5", "1e3"); absent for anything else: "5x", "-5abc", "nan", "inf",
// an empty text. Whether the number fits is the caller's to say.
std::optional<double> parse_number(std::string_view text);
// a span of time as typed: "8h", "30m", "90s", "1h30m", "2.5h", or bare seconds ("45"); absent
// for anything else, a negative or an overflowing one
std::optional<double> parse_duration(std::string_view text);

// a time span as people read it: "45 秒", "12 分 5 秒", "20 小時 3 分"
std::string format_duration(double seconds);

}  // namespace lora
