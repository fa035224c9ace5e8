/*
 * Helpers for tests that handle raw bytes and files: hex text becomes Bytes, a file is read back
 * whole, and a folder object owns scratch files for as long as it lives. A path returned by
 * write() is good only while its TempDir exists.
 */
#pragma once

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/utf8_path.h"

#include <unistd.h>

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
    // Two digits make one byte, so "A5 00" becomes "A500" and gives 0xA5, 0x00. A pair that does
    // not start with a hex digit makes std::stoi throw.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

inline Bytes read_file(const std::filesystem::path& path)
{
    // A file that cannot be opened gives empty Bytes, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// a fresh folder of the test's own, gone with the object
class TempDir {
public:
    TempDir()
    {
        // The process id keeps test programs running side by side apart, the counter the objects
        // within one program.
        path_ = std::filesystem::temp_directory_path() /
                ("lora_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        // A run that was killed may have left a folder under a reused process id.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_utf8(path_); }

    std::filesystem::path write(const std::string& name, const Bytes& content) const
    {
        const std::filesystem::path p = path_ / utf8_path(name);
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    std::filesystem::path path_;
    static inline int counter_ = 0;
};

}  // namespace lora::test
