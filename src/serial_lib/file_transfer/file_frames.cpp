/*
 * Turns one file on disk into the packets that carry it, one per call to next(). The constructor
 * measures and hashes the whole file first, because META goes out before any content and must
 * announce both. The content is read again slice by slice while sending, so the file must stay
 * unchanged until END.
 */
#include "serial_lib/file_transfer/file_frames.h"

#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/file_transfer/transfer_names.h"
#include "serial_lib/protocol/packet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace lora {

FileFrames::FileFrames(const std::string& path, std::size_t slice) : path_(path), slice_(slice)
{
    if (slice_ < 1 || slice_ > FILE_MAX_PAYLOAD)
        throw std::invalid_argument(fill(ltr("link", "切片大小必須在 1 到 %1 bytes 之間 (目前 %2)"),
                                         {std::to_string(FILE_MAX_PAYLOAD), std::to_string(slice_)}));
    const std::filesystem::path native = utf8_path(path);
    size_ = std::filesystem::file_size(native);
    // the file is opened by its own bytes; META carries a UTF-8 rendering of its name
    name_ = utf8_replace_invalid(path_utf8(native.filename()));
    md5_ = file_md5(path);
}

std::uint64_t FileFrames::slices() const
{
    // Rounds up, so a short tail counts as a slice: 500 bytes in slices of 200 give 3, an empty
    // file 0.
    return (size_ + slice_ - 1) / slice_;
}

FileFrames::Longest FileFrames::longest_frame() const
{
    Longest longest{"META", format_meta(name_, size_, md5_).size() + FILE_OVERHEAD};
    const std::size_t data = static_cast<std::size_t>(std::min<std::uint64_t>(size_, slice_)) + FILE_OVERHEAD;
    // An empty file sends no DATA; on equal lengths the earlier type is kept.
    if (size_ > 0 && data > longest.bytes)
        longest = {"DATA", data};
    if (md5_.size() + FILE_OVERHEAD > longest.bytes)
        longest = {"END", md5_.size() + FILE_OVERHEAD};
    return longest;
}

std::optional<FileFrame> FileFrames::next()
{
    switch (stage_) {
    case Stage::meta:
        stage_ = Stage::data;
        return FileFrame{"META", TYPE_META, 0, build_file_packet(TYPE_META, 0, format_meta(name_, size_, md5_)), 0, false};
    case Stage::data: {
        if (!in_.is_open()) {
            in_.open(utf8_path(path_), std::ios::binary);
            if (!in_)
                throw std::runtime_error(
                    fill(ltr("link", "無法讀取 %1: %2"), {utf8_replace_invalid(path_), std::strerror(errno)}));
        }
        Bytes slice(slice_, '\0');
        if (!stop_) {
            in_.read(slice.data(), static_cast<std::streamsize>(slice.size()));
            const auto n = static_cast<std::size_t>(in_.gcount());
            // The last slice may be short. The read after it yields 0 bytes, and that call returns
            // END instead.
            if (n > 0) {
                slice.resize(n);
                sent_ += n;
                FileFrame f{"DATA", TYPE_DATA, seq_, build_file_packet(TYPE_DATA, seq_, slice), sent_, false};
                // 65535 is followed by 0, so later slices reuse META's number.
                seq_ = (seq_ + 1) % 65536;
                return f;
            }
        }
        in_.close();
        stage_ = Stage::end;
        [[fallthrough]];
    }
    case Stage::end:
        stage_ = Stage::done;
        // seq_ is already one past the last DATA: after slices 1 to 3 END carries 4, which lets
        // the receiver work out the slice count.
        return FileFrame{"END", TYPE_END, seq_, build_file_packet(TYPE_END, seq_, md5_), sent_, true};
    case Stage::done:
        break;
    }
    return std::nullopt;
}

}  // namespace lora
