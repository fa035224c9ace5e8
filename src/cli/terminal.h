#pragma once

// the program's console: its arguments, and where its texts go

#include <string>
#include <string_view>
#include <vector>

namespace lora::cli {

// whether standard output is a terminal (live progress lines) or a file or pipe (none)
bool stdout_is_terminal();

// the arguments after the program's name, as UTF-8: on Windows from the UTF-16 command line
// (the 8-bit argv would turn a Chinese file name into question marks), elsewhere as given
std::vector<std::string> program_arguments(int argc, char** argv);

// UTF-8 text to standard output or error: a Windows console is handed it as UTF-16 (it would
// read UTF-8 bytes in its own code page), a file or pipe gets the UTF-8 bytes
void write_out(std::string_view text);
void write_err(std::string_view text);

// One line typed or read from standard input, as UTF-8 and without its line end; false once the
// input has ended. A Windows console is read as UTF-16 (its 8-bit reads give the console's code
// page, which turns Chinese into question marks); a file or pipe gives its bytes as they are.
bool read_input_line(std::string& line);

// at the program's end: when it was started with a console of its own (double-clicked in
// Explorer, on Windows), asks for a key and waits for it, so its text can be read before that
// console closes; from a Command Prompt, a shell, a pipe or another program, nothing
void hold_own_console();

// how many columns of a terminal a UTF-8 text takes: CJK ideographs, kana, hangul, full-width
// forms and emoji two, combining marks none, everything else one
std::size_t text_columns(std::string_view text);

// the one live line a command rewrites in place on a terminal while it runs: each show() covers
// the previous text to its last column (a shorter line leaves nothing of a longer one behind, on
// a Windows console too, which needs no escape codes for it), and clear() blanks the line and
// puts the cursor back at its start, so what is printed next stands alone on it
class ProgressLine {
public:
    void show(std::string_view text);
    void clear();
    // the bytes show() and clear() write, for the tests
    std::string show_text(std::string_view text);
    std::string clear_text();

private:
    std::size_t shown_ = 0;  // columns of the text now on the line
};

// printf into write_out and write_err
#if defined(__clang__)
#define LORA_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#elif defined(__GNUC__)
#define LORA_PRINTF_LIKE __attribute__((format(gnu_printf, 1, 2)))  // C99 formats, MinGW too
#else
#define LORA_PRINTF_LIKE
#endif
void out_printf(const char* format, ...) LORA_PRINTF_LIKE;
void err_printf(const char* format, ...) LORA_PRINTF_LIKE;

}  // namespace lora::cli
