/*
 * Measures how many terminal columns a UTF-8 text takes, builds the bytes that rewrite or blank
 * one live line, and formats printf-style calls. ProgressLine compares the new text's width with
 * the width it remembers in shown_, so show_text() and clear_text() must be called in the order
 * their bytes reach the terminal. All output leaves through write_out and write_err, which each
 * platform defines for itself.
 */
#include "terminal.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace lora::cli {

namespace {

std::string vformat(const char* format, va_list args)
{
    // The measuring pass uses up args, so the writing pass needs a copy taken before it.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The size passed includes the terminating NUL, which lands on the string's own terminator. A
    // format error (negative n) gives an empty string.
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::uint32_t next_code_point(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text also counts as a single byte, which keeps the
    // reads below in range.
    if (length == 1 || i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return lead;  // ASCII, or a byte that starts no sequence: a terminal shows one cell
    }
    // The mask keeps the lead byte's payload bits, 0x0F for length 3: E4 B8 AD gives 0x4, then
    // 0x138, then 0x4E2D.
    std::uint32_t c = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        c = (c << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
    i += static_cast<std::size_t>(length);
    return c;
}

std::size_t columns_of(std::uint32_t c)
{
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F))
        return 0;  // combining marks, zero-width spaces and joiners, variation selectors
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
                      (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD) || c == 0x2705 || c == 0x274C ||
                      c == 0x26A0;
    return wide ? 2 : 1;
}

}  // namespace

std::size_t text_columns(std::string_view text)
{
    std::size_t columns = 0;
    // next_code_point moves i on by at least one byte, so the loop ends on malformed text too.
    for (std::size_t i = 0; i < text.size();)
        columns += columns_of(next_code_point(text, i));
    return columns;
}

std::string ProgressLine::show_text(std::string_view text)
{
    const std::size_t columns = text_columns(text);
    std::string bytes(1, '\r');
    bytes.append(text);
    // Going from 5 columns to 3 adds two spaces, which blank the old tail.
    if (columns < shown_)
        bytes += std::string(shown_ - columns, ' ');
    shown_ = columns;
    return bytes;
}

std::string ProgressLine::clear_text()
{
    if (shown_ == 0)
        return {};
    // For 3 columns this is a carriage return, three spaces and a carriage return.
    std::string bytes(shown_ + 2, ' ');
    bytes.front() = '\r';
    bytes.back() = '\r';
    shown_ = 0;
    return bytes;
}

void ProgressLine::show(std::string_view text)
{
    write_out(show_text(text));
    // The text has no line end, so buffered output could otherwise hold it back.
    std::fflush(stdout);
}

void ProgressLine::clear()
{
    write_out(clear_text());
    std::fflush(stdout);
}

void out_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    write_out(text);
}

void err_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    write_err(text);
}

}  // namespace lora::cli
