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

// at the program's end: when it was started with a console of its own (double-clicked in
// Explorer, on Windows), asks for a key and waits for it, so its text can be read before that
// console closes; from a Command Prompt, a shell, a pipe or another program, nothing
void hold_own_console();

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
