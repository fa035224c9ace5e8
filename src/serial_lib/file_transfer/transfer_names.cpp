/*
 * Builds and parses the META text that announces a file, and derives the local names a received
 * file is stored under. The announced name comes from the other side, so received_file_name()
 * reduces it to a single bare file name; partial_file_name() then works on that stored name. Both
 * keep within MAX_STORED_NAME bytes.
 */
#include "serial_lib/file_transfer/transfer_names.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/utf8.h"

#include <QDir>
#include <QStandardPaths>

#include <cstring>

namespace lora {

std::string default_save_folder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    return QDir::toNativeSeparators(QDir(docs).filePath("LoRa UART received")).toStdString();
}

std::string format_meta(const std::string& name, std::uint64_t size, const std::string& md5)
{
    return name + "|" + std::to_string(size) + "|" + md5;
}

std::optional<MetaInfo> parse_meta(BytesView payload)
{
    const std::string text = utf8_drop_invalid(payload);
    const std::size_t last = text.rfind('|');
    // A bar at position 0 leaves no room for a second one; last - 1 would also wrap round to npos
    // and find the same bar again.
    if (last == std::string::npos || last == 0)
        return std::nullopt;
    const std::size_t middle = text.rfind('|', last - 1);
    if (middle == std::string::npos)
        return std::nullopt;
    const auto size = parse_decimal(text.substr(middle + 1, last - middle - 1));
    if (!size || *size < 0)
        return std::nullopt;  // a size that is not a number: as malformed as a missing field
    // Splitting from the right keeps bars in the name: "a|b|12|ff" gives name "a|b", size 12 and
    // MD5 "ff".
    return MetaInfo{text.substr(0, middle), static_cast<std::uint64_t>(*size), text.substr(last + 1)};
}

std::string received_file_name(const std::string& announced)
{
    const std::size_t cut = announced.find_last_of("/\\");
    std::string name = cut == std::string::npos ? announced : announced.substr(cut + 1);
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr(":*?\"<>|", c))
            c = '_';
    }
    // Names such as "." and ".." become empty here and fall to "unnamed" below.
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    if (name.empty())
        name = "unnamed";
    name = utf8_drop_invalid(name);
    const std::string prefix = "recv_";
    if (prefix.size() + name.size() <= MAX_STORED_NAME)
        return prefix + name;
    // too long for the file system: shorten the part before the extension (a short one is kept)
    const std::size_t dot = name.rfind('.');
    // A dot at the very start, or an ending of more than 32 bytes with its dot, does not count as
    // an extension; the whole name is then shortened as stem.
    std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 32 ? name.substr(dot) : "";
    std::string stem = name.substr(0, name.size() - ext.size());
    // With ".txt" the stem may take 255 - 5 - 4 = 246 bytes.
    stem = utf8_prefix(stem, MAX_STORED_NAME - prefix.size() - ext.size());
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' '))
        stem.pop_back();
    return prefix + stem + ext;
}

std::string partial_file_name(const std::string& stored)
{
    const std::string mark = ".partial";
    // The mark takes 8 bytes, so at most 247 of the stored name remain.
    std::string name = utf8_prefix(stored, MAX_STORED_NAME - mark.size());
    return name + mark;
}

}  // namespace lora
