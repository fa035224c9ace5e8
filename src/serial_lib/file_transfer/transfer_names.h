#pragma once

// names in a file transfer: the META payload that announces a file, and the name a received
// file is stored under

#include "serial_lib/base/bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lora {

// The name a received file is stored under, from the name its sender announced: only the part
// after the last slash or backslash; control characters and : * ? " < > | become '_'; trailing
// dots and blanks (which Windows drops) are removed; an empty result, "." or ".." becomes
// "unnamed". Prefixed with "recv_", so it can never be a device name either. At most
// MAX_STORED_NAME bytes of UTF-8 (what every common file system takes): a longer name is
// shortened before its extension, by whole characters.
std::string received_file_name(const std::string& announced);
inline constexpr std::size_t MAX_STORED_NAME = 255;

// The name an incomplete file is kept under while and after it arrives: the stored name plus
// ".partial", the stored name shortened (by whole characters) where both would not fit.
std::string partial_file_name(const std::string& stored);

// where received files go unless the user chose a folder, in the window and on the command line
// alike: "LoRa UART received" in the user's documents folder (the home folder where there is
// none), never the working folder a start from a desktop menu happens to have; UTF-8, in the
// platform's own separators
std::string default_save_folder();

// the META payload "name|size|md5", and its reading: split at the last two bars (size and MD5
// never hold one), so any name works; absent when it is not of that form
std::string format_meta(const std::string& name, std::uint64_t size, const std::string& md5);
struct MetaInfo {
    std::string name;
    std::uint64_t size = 0;
    std::string md5;
};
std::optional<MetaInfo> parse_meta(BytesView payload);

}  // namespace lora
