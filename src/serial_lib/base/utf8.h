#pragma once

// repairing text that arrived as bytes: file names from the air, names from other systems

#include "serial_lib/base/bytes.h"

#include <string>

namespace lora {

// the length of the valid UTF-8 character that starts at data[i] (1–4), 0 where none does
// (overlong forms, surrogates and code points past U+10FFFF are not valid)
std::size_t utf8_valid_length(BytesView data, std::size_t i);

// UTF-8 text with every invalid byte sequence dropped
std::string utf8_drop_invalid(BytesView data);
// UTF-8 text with every invalid byte sequence replaced by U+FFFD
std::string utf8_replace_invalid(BytesView data);

// text from outside (a name from the air, a device's description) made safe for a terminal:
// invalid sequences replaced by U+FFFD, control characters (C0, DEL, C1) written as \xNN, so
// none can move the cursor, clear the screen or retitle the window
std::string printable_text(BytesView data);

// UTF-16 of UTF-8 text, invalid sequences as U+FFFD (for the Windows console's own calls)
std::u16string utf16_from_utf8(BytesView data);

// the longest prefix of `text` of at most `bytes` bytes that ends between characters
std::string utf8_prefix(const std::string& text, std::size_t bytes);

}  // namespace lora
