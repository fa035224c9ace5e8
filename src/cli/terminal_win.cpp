#include "terminal.h"

#include "serial_lib/base/utf8.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

namespace lora::cli {

namespace {

void write_to(DWORD which, FILE* stream, std::string_view text)
{
    const HANDLE console = ::GetStdHandle(which);
    DWORD mode = 0;
    if (console != nullptr && console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode)) {
        std::fflush(stream);  // nothing written earlier may come after this
        const std::u16string wide = utf16_from_utf8(text);
        DWORD written = 0;
        ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string utf8_from_wide(const wchar_t* wide)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(n - 1));
    return text;
}

}  // namespace

bool read_input_line(std::string& line)
{
    const HANDLE console = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (console == nullptr || console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode))
        return static_cast<bool>(std::getline(std::cin, line));
    // the console's own line editing hands over a whole line, its CR LF included
    std::wstring typed;
    wchar_t buffer[256];
    while (typed.empty() || typed.back() != L'\n') {
        DWORD read = 0;
        if (!::ReadConsoleW(console, buffer, static_cast<DWORD>(std::size(buffer)), &read, nullptr) || read == 0)
            break;
        typed.append(buffer, read);
        // Ctrl-Z at the start of a line ends the input, as it does for a program reading bytes
        if (typed.size() >= 1 && typed.front() == L'\x1a')
            return false;
    }
    if (typed.empty())
        return false;
    while (!typed.empty() && (typed.back() == L'\n' || typed.back() == L'\r'))
        typed.pop_back();
    line = utf8_from_wide(typed.c_str());
    return true;
}

bool stdout_is_terminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

std::vector<std::string> program_arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(utf8_from_wide(wide[i]));
    ::LocalFree(wide);
    return args;
}

void write_out(std::string_view text)
{
    write_to(STD_OUTPUT_HANDLE, stdout, text);
}

void write_err(std::string_view text)
{
    write_to(STD_ERROR_HANDLE, stderr, text);
}

void hold_own_console()
{
    // the only process on its console: Windows made that console for this program and closes it
    // with it; a Command Prompt or PowerShell shares its own
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) != 1)
        return;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode))
        return;  // its input comes from a file or a pipe: no one to press a key
    std::fflush(stdout);
    std::fflush(stderr);
    // both languages: the choice of --lang may be what failed
    write_out("\n按任一鍵關閉這個視窗 / Press any key to close this window . . .");
    ::FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (::ReadConsoleInputW(input, &record, 1, &read) && read == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            break;
    write_out("\n");
}

}  // namespace lora::cli
