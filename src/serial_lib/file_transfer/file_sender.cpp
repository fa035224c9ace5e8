#include "serial_lib/file_transfer/file_sender.h"

#include "serial_lib/base/fine_timer.h"
#include "serial_lib/base/format.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/file_transfer/transfer_names.h"
#include "serial_lib/protocol/packet.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lora {

FileSender::FileSender(std::shared_ptr<SerialPair> serial_pair, std::size_t chunk_size,
                       ProgressCallback on_progress, PacketSentCallback on_packet_sent,
                       double send_interval)
    : sp_(std::move(serial_pair)),
      chunk_size_(chunk_size),
      on_progress_(std::move(on_progress)),
      on_packet_sent_(std::move(on_packet_sent)),
      send_interval_(send_interval)
{
}

void FileSender::_send(const std::string& type_name, int ptype, int seq, BytesView payload)
{
    const Bytes frame = build_file_packet(ptype, seq, payload);
    if (cancel_.interrupted())
        throw std::runtime_error(ltr("link", "傳送已取消"));
    if (!sp_)
        throw SerialPairError(ltr("link", "沒有可用的 TX 裝置"));
    sp_->send(frame);
    if (on_packet_sent_)
        on_packet_sent_(type_name, seq, frame.size());
}

void FileSender::pause()
{
    if (send_interval_ < 0)
        throw std::invalid_argument(fill(ltr("link", "傳送間隔不可為負數 (%1 s)"), {format_fixed(send_interval_, 3)}));
    if (!cancel_.wait_for(std::chrono::duration<double>(send_interval_)))
        throw std::runtime_error(ltr("link", "傳送已取消"));
}

void FileSender::send_file(const std::string& filepath)
{
    if (chunk_size_ < 1 || chunk_size_ > FILE_MAX_PAYLOAD)
        throw std::invalid_argument(fill(ltr("link", "切片大小必須在 1 到 %1 bytes 之間 (目前 %2)"),
                                         {std::to_string(FILE_MAX_PAYLOAD), std::to_string(chunk_size_)}));
    FineTimerScope fine_timer;
    const std::filesystem::path path = utf8_path(filepath);
    const std::uint64_t filesize = std::filesystem::file_size(path);
    // the file is opened by its own bytes; META carries a UTF-8 rendering of its name
    const std::string filename = utf8_replace_invalid(path_utf8(path.filename()));
    const std::string md5 = file_md5(filepath);

    _send("META", TYPE_META, 0, format_meta(filename, filesize, md5));
    pause();

    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(fill(ltr("link", "無法讀取 %1: %2"), {utf8_replace_invalid(filepath), std::strerror(errno)}));
    std::uint64_t sent = 0;
    int seq = 1;
    Bytes slice(chunk_size_, '\0');
    while (!stop_flag_) {
        in.read(slice.data(), static_cast<std::streamsize>(slice.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0)
            break;
        _send("DATA", TYPE_DATA, seq, BytesView(slice).substr(0, n));
        sent += n;
        seq = (seq + 1) % 65536;
        if (on_progress_)
            on_progress_(sent, filesize);
        pause();
    }
    in.close();
    _send("END", TYPE_END, seq, md5);
}

}  // namespace lora
