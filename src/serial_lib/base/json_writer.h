#pragma once

// a small writer of one-line JSON objects, with numbers at a chosen number of decimals

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lora {

class JsonObject {
public:
    JsonObject& text(std::string_view key, const std::string& value);
    // a string, or null when absent
    JsonObject& maybe_text(std::string_view key, const std::optional<std::string>& value);
    JsonObject& integer(std::string_view key, long long value);
    // a whole number, or null when absent
    JsonObject& maybe_integer(std::string_view key, const std::optional<long long>& value);
    JsonObject& fixed(std::string_view key, double value, int decimals);
    // a number, or null when absent
    JsonObject& maybe_fixed(std::string_view key, const std::optional<double>& value, int decimals);
    JsonObject& boolean(std::string_view key, bool value);
    JsonObject& null(std::string_view key);
    // a value written elsewhere: an object, an array
    JsonObject& raw(std::string_view key, const std::string& json);

    // {"key": value, …}
    std::string str() const;

private:
    JsonObject& put(std::string_view key, const std::string& json);
    std::string body_;
};

// [item, …] of values already written
std::string json_array(const std::vector<std::string>& items);

}  // namespace lora
