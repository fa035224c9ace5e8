#pragma once

// what the user typed into the terminal's send line, as the bytes that go to the module: text
// (UTF-8, or Latin-1 one byte per character) or hex digits, with the line ending the user chose.
// What is wrong with the input comes back as a fact with where it is; the words are
// terminal_texts.h's.

#include "serial_lib/base/bytes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lora {

enum class TerminalInputMode { Text, Hex };
enum class TerminalEncoding { Utf8, Latin1 };
enum class LineEnding { None, Cr, Lf, CrLf };

// the bytes of a line ending ("", "\r", "\n", "\r\n")
BytesView line_ending_bytes(LineEnding ending);

struct TerminalInputFormat {
    TerminalInputMode mode = TerminalInputMode::Text;
    TerminalEncoding encoding = TerminalEncoding::Utf8;  // text input only
    LineEnding ending = LineEnding::None;
    // the longest line the module takes at once (its buffer), its ending included; 0: no limit.
    // Text with line breaks (a paste) is judged line by line, hex input as one line.
    std::size_t line_limit = 0;
};

struct TerminalInputFault {
    enum class Kind {
        OddHexDigits,   // a group of hex digits of odd length: `column` is where it starts
        NotHex,         // `character` at `column` is neither a hex digit nor a separator
        OutsideLatin1,  // `character` at `column` has no Latin-1 byte
        LineTooLong,    // line `line` would be `length` bytes, the module takes `limit`
    };
    Kind kind = Kind::OddHexDigits;
    std::size_t column = 0;  // characters before the fault on its line (0 = the first)
    std::size_t line = 0;    // line of the input (0 = the first)
    std::string character;   // the offending character, as UTF-8
    std::size_t digits = 0;  // OddHexDigits: the group's length
    std::size_t length = 0;  // LineTooLong
    std::size_t limit = 0;   // LineTooLong
};

struct TerminalInput {
    Bytes bytes;                               // empty when `fault` is set
    std::optional<TerminalInputFault> fault;   // the first fault found
    bool ok() const { return !fault.has_value(); }
};

// Text: each line break the user typed or pasted ("\n", "\r\n" or "\r") becomes the chosen
// ending (kept as "\n" when the ending is None), and the ending follows the last line.
// Hex: digits in groups of even length, separated by blanks, commas, colons or dashes, an optional
// 0x before a group ("48 65 6c", "0x48,0x65", "48656C"); the ending follows the bytes.
TerminalInput encode_terminal_input(std::string_view typed, const TerminalInputFormat& format);

}  // namespace lora
