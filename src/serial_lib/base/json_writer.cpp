#include "serial_lib/base/json_writer.h"

#include "serial_lib/base/format.h"

namespace lora {

JsonObject& JsonObject::put(std::string_view key, const std::string& json)
{
    if (!body_.empty())
        body_ += ", ";
    body_ += json_string(std::string(key));
    body_ += ": ";
    body_ += json;
    return *this;
}

JsonObject& JsonObject::text(std::string_view key, const std::string& value)
{
    return put(key, json_string(value));
}

JsonObject& JsonObject::maybe_text(std::string_view key, const std::optional<std::string>& value)
{
    return put(key, value ? json_string(*value) : "null");
}

JsonObject& JsonObject::integer(std::string_view key, long long value)
{
    return put(key, std::to_string(value));
}

JsonObject& JsonObject::maybe_integer(std::string_view key, const std::optional<long long>& value)
{
    return put(key, value ? std::to_string(*value) : "null");
}

JsonObject& JsonObject::fixed(std::string_view key, double value, int decimals)
{
    return put(key, format_fixed(value, decimals));
}

JsonObject& JsonObject::maybe_fixed(std::string_view key, const std::optional<double>& value, int decimals)
{
    return put(key, value ? format_fixed(*value, decimals) : "null");
}

JsonObject& JsonObject::boolean(std::string_view key, bool value)
{
    return put(key, value ? "true" : "false");
}

JsonObject& JsonObject::null(std::string_view key)
{
    return put(key, "null");
}

JsonObject& JsonObject::raw(std::string_view key, const std::string& json)
{
    return put(key, json);
}

std::string JsonObject::str() const
{
    return "{" + body_ + "}";
}

std::string json_array(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out + "]";
}

}  // namespace lora
