#include "serial_lib/file_transfer/file_receiver.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/file_transfer/transfer_names.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace lora {

FileReceiver::FileReceiver(std::string save_dir, ProgressCallback on_progress,
                           CompleteCallback on_complete, PacketCallback on_packet_received)
    : save_dir(std::move(save_dir)),
      on_progress_(std::move(on_progress)),
      on_complete_(std::move(on_complete)),
      on_packet_received_(std::move(on_packet_received))
{
}

void FileReceiver::feed(BytesView data, double arrival)
{
    last_feed_ = arrival;
    arrival_ = arrival;
    std::exception_ptr first_failure;
    handle(parser_.feed(data), first_failure);
    if (first_failure)
        std::rethrow_exception(first_failure);
}

void FileReceiver::check_stalled(double now, double quiet)
{
    if (parser_.buffered() == 0 || now - last_feed_ < quiet)
        return;
    std::exception_ptr first_failure;
    while (parser_.buffered() > 0)
        handle(parser_.give_up_pending(), first_failure);
    if (first_failure)
        std::rethrow_exception(first_failure);
}

void FileReceiver::handle(const std::vector<FilePacketResult>& results, std::exception_ptr& first_failure)
{
    for (const FilePacketResult& r : results) {
        const int seq = r.seq.value_or(0);
        const int ptype = r.ptype.value_or(0);
        const bool duplicate = r.ok && ptype == TYPE_DATA && filepath_ && chunks_.count(unwrap(seq)) > 0;
        if (duplicate) {
            if (on_duplicate)
                on_duplicate(file_packet_type_name(ptype), seq, true, r.raw.size());
            continue;
        }
        if (on_packet_received_)
            on_packet_received_(file_packet_type_name(ptype), seq, r.ok, r.raw.size());
        if (!r.ok)
            continue;
        try {
            switch (ptype) {
            case TYPE_META:
                _handle_meta(r.payload);
                break;
            case TYPE_DATA:
                _handle_data(seq, r.payload, r.raw.size());
                break;
            case TYPE_END:
                _handle_end(seq, r.payload);
                break;
            default:
                break;
            }
        } catch (const std::exception& e) {
            // a file-system failure must not cost the packets behind it
            if (on_error)
                on_error(e.what());
            else if (!first_failure)
                first_failure = std::current_exception();
        }
    }
}

std::optional<long long> FileReceiver::slice_bound() const
{
    if (slice_len_ == 0)
        return std::nullopt;
    return static_cast<long long>((filesize_ + slice_len_ - 1) / slice_len_);
}

namespace {
constexpr long long PACE_MIN_SLICES = 1000;
}  // namespace

long long FileReceiver::unwrap(int seq, bool end) const
{
    // the slice number nearest the highest so far whose low 16 bits are seq
    const long long delta = ((static_cast<long long>(seq) - highest_) % 65536 + 65536) % 65536;
    const long long nearest = delta < 32768 ? highest_ + delta : highest_ + delta - 65536;
    const auto bound = slice_bound();
    if (!bound)
        return nearest;
    // only the numbers the announced size allows; where several do, the one due about now
    const long long last = *bound + (end ? 1 : 0);
    std::vector<long long> possible;
    for (long long n = seq; n <= last; n += 65536)
        if (n >= 1)
            possible.push_back(n);
    if (possible.empty())
        return nearest;
    if (possible.size() == 1)
        return possible.front();
    double due = static_cast<double>(nearest);
    // the pace only from a stretch long enough that chunks taken late and together (a busy
    // reader) do not make it look many times faster than it is
    if (first_slice_ && newest_slice_ && newest_slice_->first - first_slice_->first >= PACE_MIN_SLICES) {
        const double pace = (newest_slice_->second - first_slice_->second) /
                            static_cast<double>(newest_slice_->first - first_slice_->first);
        // a chunk may be stamped before the one that brought the newest slice (a large chunk's
        // stamp is put back by its UART time, and a busy reader takes chunks late and large):
        // the slices due now are never behind the newest one
        if (pace > 0)
            due = static_cast<double>(newest_slice_->first) +
                  std::max(0.0, arrival_ - newest_slice_->second) / pace;
    }
    return *std::min_element(possible.begin(), possible.end(), [due](long long a, long long b) {
        return std::fabs(static_cast<double>(a) - due) < std::fabs(static_cast<double>(b) - due);
    });
}

long long FileReceiver::lost_count() const
{
    return std::max(0LL, highest_ - static_cast<long long>(chunks_.size()));
}

void FileReceiver::forget_transfer()
{
    filename_.reset();
    filesize_ = 0;
    expected_md5_.reset();
    received_bytes_ = 0;
    stored_bytes_ = 0;
    excess_bytes_ = 0;
    chunks_.clear();
    highest_ = 0;
    last_seq_.reset();
    filepath_.reset();
    slice_len_ = 0;
    first_slice_.reset();
    newest_slice_.reset();
}

void FileReceiver::_handle_meta(BytesView payload)
{
    const auto meta = parse_meta(payload);
    if (!meta)
        return;
    // the open transfer announced again: what arrived of it stays
    if (filepath_ && filename_ == meta->name && filesize_ == meta->size && expected_md5_ == meta->md5)
        return;
    forget_transfer();
    filename_ = meta->name;
    filesize_ = meta->size;
    expected_md5_ = meta->md5;
    // the folder is made when a transfer starts, never before; if it cannot be made, this
    // transfer's END must not overwrite an earlier file
    const std::filesystem::path dir = utf8_path(save_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error(fill(ltr("link", "無法建立資料夾 %1: %2"), {save_dir, ec.message()}));
    filepath_ = path_utf8(dir / utf8_path(received_file_name(*filename_)));
}

void FileReceiver::_handle_data(int seq, BytesView payload, std::size_t)
{
    if (!filepath_) {
        ++orphans_;  // no transfer open: its META was lost
        return;
    }
    slice_len_ = std::max(slice_len_, payload.size());
    const long long index = unwrap(seq);
    last_seq_ = seq;
    if (index >= 1) {
        if (!first_slice_)
            first_slice_ = {index, arrival_};
        if (!newest_slice_ || index > newest_slice_->first)
            newest_slice_ = {index, arrival_};
    }
    received_bytes_ += payload.size();
    if (index >= 1 && filepath_) {
        // nothing beyond the announced size is held
        const std::uint64_t room = filesize_ > stored_bytes_ ? filesize_ - stored_bytes_ : 0;
        const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(room, payload.size()));
        excess_bytes_ += payload.size() - keep;
        chunks_[index] = Bytes(payload.substr(0, keep));
        stored_bytes_ += keep;
        highest_ = std::max(highest_, index);
    }
    if (on_progress_)
        on_progress_(received_bytes_, filesize_);
}

void FileReceiver::_handle_end(int seq, BytesView payload)
{
    if (!filepath_) {
        ++orphans_;
        return;
    }
    ReceiveInfo info;
    info.name = filename_.value_or("");
    info.announced_size = filesize_;
    info.meta_md5 = expected_md5_.value_or("");
    info.expected_md5 = utf8_drop_invalid(payload);
    info.excess_bytes = excess_bytes_;
    info.chunks_received = chunks_.size();
    info.stored_bytes = stored_bytes_;
    // END carries the number after the last slice: slices sent = its number − 1
    const long long slices = std::max(highest_, unwrap(seq, true) - 1);
    info.lost_count = std::max(0LL, slices - static_cast<long long>(chunks_.size()));

    Md5 md5;
    for (const auto& [index, bytes] : chunks_)
        md5.add(bytes);
    info.actual_md5 = md5.hex();
    const std::string path = write_file(*filepath_, false, info.write_error);
    const bool ok = info.write_error.empty() && info.actual_md5 == info.expected_md5 &&
                    info.lost_count == 0 && info.excess_bytes == 0;
    // the transfer is over; what follows (in this chunk too) starts afresh
    forget_transfer();
    if (on_complete_)
        on_complete_(path, ok, info);
}

std::string FileReceiver::write_file(const std::string& wanted, bool fill_gaps, std::string& error) const
{
    // a name that exists is never replaced: "recv_a.txt", "recv_a (1).txt", "recv_a (2).txt", …
    const std::filesystem::path base = utf8_path(wanted);
    std::filesystem::path path = base;
    const std::string stem = path_utf8(base.stem());
    const std::string ext = path_utf8(base.extension());
    std::error_code ec;
    for (int n = 1; std::filesystem::exists(path, ec) || std::filesystem::is_symlink(path, ec); ++n) {
        // the number fits in the length a file system takes: the stem gives way, by whole characters
        const std::string mark = " (" + std::to_string(n) + ")";
        const std::size_t room = MAX_STORED_NAME > mark.size() + ext.size() ? MAX_STORED_NAME - mark.size() - ext.size() : 0;
        path = base.parent_path() / utf8_path(utf8_prefix(stem, room) + mark + ext);
    }
    const std::string shown = path_utf8(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = fill(ltr("link", "無法寫入 %1: %2"), {shown, std::strerror(errno)});
        return shown;
    }
    long long next = 1;
    for (const auto& [index, bytes] : chunks_) {
        // a partial file keeps every slice at its place: the missing ones are zero bytes
        if (fill_gaps && index > next && slice_len_ > 0)
            out << Bytes(static_cast<std::size_t>(index - next) * slice_len_, '\0');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        next = index + 1;
    }
    out.close();
    if (!out)
        error = fill(ltr("link", "寫入 %1 失敗"), {shown});
    return shown;
}

bool FileReceiver::give_up(const std::string& why)
{
    if (!filepath_)
        return false;
    ReceiveInfo info;
    info.name = filename_.value_or("");
    info.announced_size = filesize_;
    info.meta_md5 = expected_md5_.value_or("");
    info.excess_bytes = excess_bytes_;
    info.chunks_received = chunks_.size();
    info.stored_bytes = stored_bytes_;
    info.ended = false;
    info.given_up = why;
    // what is missing: every slice the announced size holds and that did not come
    const long long slices = std::max(highest_, slice_bound().value_or(highest_));
    info.lost_count = std::max(0LL, slices - static_cast<long long>(chunks_.size()));
    Md5 md5;
    for (const auto& [index, bytes] : chunks_)
        md5.add(bytes);
    info.actual_md5 = md5.hex();
    std::string path;
    if (!chunks_.empty())
        path = write_file(*filepath_ + ".partial", true, info.write_error);
    forget_transfer();
    if (on_complete_)
        on_complete_(path, false, info);
    return true;
}

}  // namespace lora
