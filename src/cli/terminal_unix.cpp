#include "terminal.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace lora::cli {

bool read_input_line(std::string& line)
{
    return static_cast<bool>(std::getline(std::cin, line));
}

bool stdout_is_terminal()
{
    return isatty(fileno(stdout)) != 0;
}

std::vector<std::string> program_arguments(int argc, char** argv)
{
    // the bytes as given: a file name need not be UTF-8 here
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void write_out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void write_err(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void hold_own_console() {}  // a terminal outlives the programs it starts

}  // namespace lora::cli
