/*
 * Sends one file over a serial device by pulling frames one at a time from FileFrames and writing
 * each before the next is built. Two signals are polled between frames: a stop only cuts the DATA
 * short and lets the closing frames go out, while a cancel throws, whether it is noticed before a
 * write or in the middle of a pause.
 */
#include "serial_lib/file_transfer/file_sender.h"

#include "serial_lib/base/fine_timer.h"
#include "serial_lib/base/format.h"
#include "serial_lib/file_transfer/file_frames.h"
#include "serial_lib/protocol/packet.h"

#include <stdexcept>

namespace lora {

FileSender::FileSender(std::shared_ptr<SerialDevice> serial_pair, std::size_t chunk_size,
                       ProgressCallback on_progress, PacketSentCallback on_packet_sent, double send_interval)
    : sp_(std::move(serial_pair)),
      chunk_size_(chunk_size),
      on_progress_(std::move(on_progress)),
      on_packet_sent_(std::move(on_packet_sent)),
      send_interval_(send_interval)
{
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
    FileFrames frames(filepath, chunk_size_);
    FineTimerScope fine_timer;
    while (true) {
        if (stop_flag_)
            frames.stop_data();
        const std::optional<FileFrame> f = frames.next();
        if (!f)
            return;
        // Tested here as well as in pause(), because a cancel can come while next() is reading the
        // file.
        if (cancel_.interrupted())
            throw std::runtime_error(ltr("link", "傳送已取消"));
        if (!sp_)
            throw SerialDeviceError(ltr("link", "沒有可用的 TX 裝置"));
        sp_->send(f->bytes);
        if (on_packet_sent_)
            on_packet_sent_(f->type_name, f->seq, f->bytes.size());
        if (f->ptype == TYPE_DATA && on_progress_)
            on_progress_(f->content_sent, frames.size());
        if (!f->last)
            pause();
    }
}

}  // namespace lora
