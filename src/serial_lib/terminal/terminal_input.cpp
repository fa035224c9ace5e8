/*
 * Turns the text typed in the send line into the bytes for the module, or into the first fault
 * found. The input mode picks a hex or a text encoder; each walks the input once and collects its
 * bytes in a local buffer, so a fault returns without any of them. Positions in faults count
 * characters while the walk itself moves in bytes, which is why whole UTF-8 characters are
 * decoded. The line limit is judged after the ending has been added, because the ending takes room
 * too.
 */
#include "serial_lib/terminal/terminal_input.h"

#include "serial_lib/base/utf8.h"

namespace lora {

namespace {

// one character at `i`: its code point and length; a byte that starts no valid UTF-8
// character is a character of its own, with the byte's value
struct Decoded {
    char32_t code = 0;
    std::size_t length = 1;
};

// Lengths 0 and 1 both come back as a single byte, so a caller that steps by `length` moves
// forward even on broken UTF-8. For C3 A9 the length is 2, and the two bytes give code 0xE9.
Decoded decode_utf8(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_valid_length(text, i);
    if (length <= 1)
        return {lead, 1};
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. Each following byte then adds its low six bits.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return {code, length};
}

// The value 0 to 15, or -1 for a character that is no hex digit; the digit loop relies on the
// negative value to find faults.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ':' || c == '-' || c == '\n' || c == '\r'; }

TerminalInput fault(TerminalInputFault f) { return {{}, std::move(f)}; }

TerminalInput encode_hex(std::string_view typed, const TerminalInputFormat& format)
{
    Bytes out;
    std::size_t column = 0;  // characters, for the fault's place
    std::size_t i = 0;
    while (i < typed.size()) {
        if (is_separator(typed[i])) {
            ++i;
            ++column;
            continue;
        }
        std::size_t start = i;
        std::size_t start_column = column;
        // The prefix is taken at the start of a group only. In "480x65" the x is an ordinary
        // character of the group and is refused as NotHex at column 3.
        if (typed[i] == '0' && i + 1 < typed.size() && (typed[i + 1] == 'x' || typed[i + 1] == 'X')) {
            i += 2;
            column += 2;
        }
        std::size_t digits_from = i;
        while (i < typed.size() && !is_separator(typed[i])) {
            if (hex_value(typed[i]) < 0) {
                // Everything accepted so far was ASCII, so `column` is exact here. Decoding serves
                // to put the whole character in the fault, not just its first byte.
                const Decoded d = decode_utf8(typed, i);
                TerminalInputFault f;
                f.kind = TerminalInputFault::Kind::NotHex;
                f.column = column;
                f.character = std::string(typed.substr(i, d.length));
                return fault(std::move(f));
            }
            ++i;
            ++column;
        }
        const std::size_t digits = i - digits_from;
        // A bare "0x" has zero digits, which is an even number, so it needs the second test. The
        // fault points at the start of the group, prefix included.
        if (digits % 2 != 0 || (digits == 0 && i > start)) {
            TerminalInputFault f;
            f.kind = TerminalInputFault::Kind::OddHexDigits;
            f.column = start_column;
            f.digits = digits;
            return fault(std::move(f));
        }
        // The checks above guarantee valid digits in pairs, so k + 1 stays inside the group: "4F"
        // gives 4 * 16 + 15 = 79.
        for (std::size_t k = digits_from; k < i; k += 2)
            out.push_back(static_cast<char>(hex_value(typed[k]) * 16 + hex_value(typed[k + 1])));
    }
    out += line_ending_bytes(format.ending);
    if (format.line_limit > 0 && out.size() > format.line_limit) {
        TerminalInputFault f;
        f.kind = TerminalInputFault::Kind::LineTooLong;
        f.length = out.size();
        f.limit = format.line_limit;
        return fault(std::move(f));
    }
    return {std::move(out), std::nullopt};
}

TerminalInput encode_text(std::string_view typed, const TerminalInputFormat& format)
{
    // With no ending chosen, a break inside the text still has to separate its lines, so it
    // becomes "\n"; the last line gets the chosen ending, here nothing. "a\rb" becomes "a\nb".
    const BytesView ending = format.ending == LineEnding::None ? BytesView("\n") : line_ending_bytes(format.ending);
    Bytes out;
    std::size_t line = 0;
    std::size_t column = 0;
    std::size_t line_start = 0;  // where the current line begins in `out`
    // Closes the current line: the ending goes in first, then the length is checked, and only then
    // does `line_start` move on. With a limit of 5, "hello" plus CR LF is 7 bytes and is refused.
    auto end_line = [&](BytesView with) -> std::optional<TerminalInputFault> {
        out += with;
        if (format.line_limit > 0 && out.size() - line_start > format.line_limit) {
            TerminalInputFault f;
            f.kind = TerminalInputFault::Kind::LineTooLong;
            f.line = line;
            f.length = out.size() - line_start;
            f.limit = format.line_limit;
            return f;
        }
        line_start = out.size();
        ++line;
        column = 0;
        return std::nullopt;
    };
    std::size_t i = 0;
    // Starts false so that empty input still sends the chosen ending by itself, as pressing Enter
    // on an empty line would.
    bool after_break = false;
    while (i < typed.size()) {
        const char c = typed[i];
        if (c == '\n' || c == '\r') {
            // CR LF is one break and is stepped over as a pair; otherwise it would end two lines
            // and send an extra ending.
            i += (c == '\r' && i + 1 < typed.size() && typed[i + 1] == '\n') ? 2 : 1;
            if (auto f = end_line(ending))
                return fault(std::move(*f));
            after_break = true;
            continue;
        }
        after_break = false;
        const Decoded d = decode_utf8(typed, i);
        if (format.encoding == TerminalEncoding::Latin1) {
            // The second test refuses a stray byte from 0x80 up that is not valid UTF-8, though
            // its value would fit. A proper two-byte é has code 0xE9 and goes out as that one
            // byte.
            if (d.code > 0xFF || (d.length == 1 && d.code >= 0x80)) {
                TerminalInputFault f;
                f.kind = TerminalInputFault::Kind::OutsideLatin1;
                f.line = line;
                f.column = column;
                f.character = std::string(typed.substr(i, d.length));
                return fault(std::move(f));
            }
            out.push_back(static_cast<char>(d.code));
        } else {
            out += typed.substr(i, d.length);
        }
        i += d.length;
        ++column;
    }
    // a paste that ends with a line break has its ending already
    if (!after_break)
        if (auto f = end_line(line_ending_bytes(format.ending)))
            return fault(std::move(*f));
    return {std::move(out), std::nullopt};
}

}  // namespace

// The views point at string literals, so they stay valid for as long as the program runs.
BytesView line_ending_bytes(LineEnding ending)
{
    switch (ending) {
    case LineEnding::None: return "";
    case LineEnding::Cr: return "\r";
    case LineEnding::Lf: return "\n";
    case LineEnding::CrLf: return "\r\n";
    }
    return "";
}

TerminalInput encode_terminal_input(std::string_view typed, const TerminalInputFormat& format)
{
    return format.mode == TerminalInputMode::Hex ? encode_hex(typed, format) : encode_text(typed, format);
}

}  // namespace lora
