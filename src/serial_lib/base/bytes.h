#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lora {

// an owned sequence of octets: what a device reads and writes, packet payloads, raw log bytes
using Bytes = std::string;
using BytesView = std::string_view;

inline std::uint8_t byte_at(BytesView b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// lowercase hex digits without separators
std::string to_hex(BytesView b);

}  // namespace lora
