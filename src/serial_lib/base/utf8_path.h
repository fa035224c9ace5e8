#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lora {

// file names travel as UTF-8 everywhere in this program; build paths from them without going
// through the local 8-bit code page (which would mangle non-ASCII names on Windows)
inline std::filesystem::path utf8_path(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_utf8(const std::filesystem::path& path)
{
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace lora
