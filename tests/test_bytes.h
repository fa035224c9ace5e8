#pragma once

#include "serial_lib/base/bytes.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lora::test {

// "A5 00 00 88" -> the four bytes
inline Bytes hex(const char* text)
{
    Bytes out;
    std::string digits;
    for (const char* p = text; *p; ++p)
        if (*p != ' ')
            digits += *p;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

inline Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace lora::test
