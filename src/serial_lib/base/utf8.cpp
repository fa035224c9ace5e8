#include "serial_lib/base/utf8.h"

namespace lora {

std::size_t utf8_valid_length(BytesView data, std::size_t i)
{
    const unsigned char c = static_cast<unsigned char>(data[i]);
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c < 0x80)
        len = 1;
    else if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    }
    bool valid = len > 0 && i + len <= data.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
        const unsigned char b = static_cast<unsigned char>(data[i + k]);
        valid = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    }
    return valid ? len : 0;
}

namespace {

// UTF-8 text with every invalid byte sequence dropped, or replaced by `replacement`
std::string utf8_clean(BytesView data, std::string_view replacement)
{
    std::string out;
    out.reserve(data.size());
    std::size_t i = 0;
    while (i < data.size()) {
        if (const std::size_t len = utf8_valid_length(data, i); len > 0) {
            out.append(data.substr(i, len));
            i += len;
        } else {
            out.append(replacement);
            ++i;
        }
    }
    return out;
}

// the byte length of the UTF-8 character starting at `lead`
std::size_t utf8_char_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

std::string utf8_prefix(const std::string& text, std::size_t bytes)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + utf8_char_length(static_cast<unsigned char>(text[end]));
        if (next > bytes)
            break;
        end = next;
    }
    return text.substr(0, end);
}

std::string utf8_drop_invalid(BytesView data)
{
    return utf8_clean(data, "");
}

std::string utf8_replace_invalid(BytesView data)
{
    return utf8_clean(data, "\xEF\xBF\xBD");
}

std::string printable_text(BytesView data)
{
    const std::string text = utf8_replace_invalid(data);
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned code) {
        static const char digits[] = "0123456789ABCDEF";
        out += "\\x";
        out += digits[code >> 4];
        out += digits[code & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            escape(static_cast<unsigned char>(text[i + 1]));  // U+0080..U+009F, C1 controls
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::u16string utf16_from_utf8(BytesView data)
{
    const std::string text = utf8_replace_invalid(data);  // from here on every sequence is whole
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = utf8_char_length(lead);
        char32_t code = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < len; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

}  // namespace lora
