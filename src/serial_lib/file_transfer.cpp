#include "file_transfer.h"

#include "link_texts.h"
#include "stamp.h"
#include "utf8_path.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace lora {

std::string file_md5(const std::string& path)
{
    // through the path's own bytes: a name that is not valid UTF-8 still opens
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in)
        throw std::runtime_error(fill(ltr("link", "無法讀取 %1: %2"), {utf8_replace_invalid(path), std::strerror(errno)}));
    QCryptographicHash hash(QCryptographicHash::Md5);
    std::vector<char> block(65536);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = in.gcount();
        if (n > 0)
            hash.addData(QByteArrayView(block.data(), static_cast<qsizetype>(n)));
    }
    if (in.bad())
        throw std::runtime_error(fill(ltr("link", "無法讀取 %1"), {utf8_replace_invalid(path)}));
    return hash.result().toHex().toStdString();
}

std::string bytes_md5(BytesView data)
{
    return QCryptographicHash::hash(QByteArrayView(data.data(), static_cast<qsizetype>(data.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

std::string file_packet_type_name(int ptype)
{
    switch (ptype) {
    case TYPE_META:
        return "META";
    case TYPE_DATA:
        return "DATA";
    case TYPE_END:
        return "END";
    default:
        return "UNKNOWN";
    }
}

// ---- sender ----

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

// ---- receiver ----

namespace {

// UTF-8 text with every invalid byte sequence dropped, or replaced by `replacement`
std::string utf8_clean(BytesView data, std::string_view replacement)
{
    std::string out;
    out.reserve(data.size());
    std::size_t i = 0;
    while (i < data.size()) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        std::size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        }
        bool valid = len > 0 && i + len <= data.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(data[i + k]);
            valid = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        }
        if (valid) {
            out.append(data.substr(i, len));
            i += len;
        } else {
            out.append(replacement);
            ++i;
        }
    }
    return out;
}

// the byte length of the UTF-8 character starting at `lead`
std::size_t utf8_char_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// the longest prefix of `text` of at most `bytes` bytes that ends between characters
std::string utf8_prefix(const std::string& text, std::size_t bytes)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + utf8_char_length(static_cast<unsigned char>(text[end]));
        if (next > bytes)
            break;
        end = next;
    }
    return text.substr(0, end);
}

}  // namespace

std::string utf8_drop_invalid(BytesView data)
{
    return utf8_clean(data, "");
}

std::string utf8_replace_invalid(BytesView data)
{
    return utf8_clean(data, "\xEF\xBF\xBD");
}

std::string format_meta(const std::string& name, std::uint64_t size, const std::string& md5)
{
    return name + "|" + std::to_string(size) + "|" + md5;
}

std::optional<MetaInfo> parse_meta(BytesView payload)
{
    const std::string text = utf8_drop_invalid(payload);
    const std::size_t last = text.rfind('|');
    if (last == std::string::npos || last == 0)
        return std::nullopt;
    const std::size_t middle = text.rfind('|', last - 1);
    if (middle == std::string::npos)
        return std::nullopt;
    const auto size = parse_decimal(text.substr(middle + 1, last - middle - 1));
    if (!size || *size < 0)
        return std::nullopt;  // a size that is not a number: as malformed as a missing field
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
    std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 32 ? name.substr(dot) : "";
    std::string stem = name.substr(0, name.size() - ext.size());
    stem = utf8_prefix(stem, MAX_STORED_NAME - prefix.size() - ext.size());
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' '))
        stem.pop_back();
    return prefix + stem + ext;
}

FileReceiver::FileReceiver(std::string save_dir, ProgressCallback on_progress,
                           CompleteCallback on_complete, PacketCallback on_packet_received)
    : save_dir(std::move(save_dir)),
      on_progress_(std::move(on_progress)),
      on_complete_(std::move(on_complete)),
      on_packet_received_(std::move(on_packet_received))
{
}

void FileReceiver::feed(BytesView data)
{
    last_feed_ = monotonic_seconds();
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
        const bool duplicate = r.ok && ptype == TYPE_DATA && chunks_.count(unwrap(seq)) > 0;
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

long long FileReceiver::unwrap(int seq) const
{
    // the slice number nearest the highest so far whose low 16 bits are seq
    const long long delta = ((static_cast<long long>(seq) - highest_) % 65536 + 65536) % 65536;
    return delta < 32768 ? highest_ + delta : highest_ + delta - 65536;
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
}

void FileReceiver::_handle_meta(BytesView payload)
{
    const auto meta = parse_meta(payload);
    if (!meta)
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
    const long long index = unwrap(seq);
    last_seq_ = seq;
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
    if (!filepath_)
        return;
    ReceiveInfo info;
    info.name = filename_.value_or("");
    info.announced_size = filesize_;
    info.meta_md5 = expected_md5_.value_or("");
    info.expected_md5 = utf8_drop_invalid(payload);
    info.excess_bytes = excess_bytes_;
    info.chunks_received = chunks_.size();
    // END carries the number after the last slice: slices sent = its number − 1
    const long long slices = std::max(highest_, unwrap(seq) - 1);
    info.lost_count = std::max(0LL, slices - static_cast<long long>(chunks_.size()));

    const std::string path = *filepath_;
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const auto& [index, bytes] : chunks_)
        hash.addData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    info.actual_md5 = hash.result().toHex().toStdString();
    {
        std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
        if (!out) {
            info.write_error = fill(ltr("link", "無法寫入 %1: %2"), {path, std::strerror(errno)});
        } else {
            for (const auto& [index, bytes] : chunks_)
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (!out)
                info.write_error = fill(ltr("link", "寫入 %1 失敗"), {path});
        }
    }
    const bool ok = info.write_error.empty() && info.actual_md5 == info.expected_md5 &&
                    info.lost_count == 0 && info.excess_bytes == 0;
    // the transfer is over; what follows (in this chunk too) starts afresh
    forget_transfer();
    if (on_complete_)
        on_complete_(path, ok, info);
}

// ---- texts ----

void log_file_packet(DebugLogger& log, const std::string& direction, const std::string& type_name,
                     int seq, bool ok, std::size_t size)
{
    log.log(direction, seq, static_cast<long long>(size), ok,
            ok ? "FILE-" + type_name : "FILE-" + type_name + " " + ltr("link", "CRC或內容不符"));
}

std::string format_verdict(bool ok, const ReceiveInfo& info)
{
    if (ok)
        return ltr("link", "✅ 完整無誤 (MD5 相符,無遺失封包)");
    std::string reasons;
    auto add = [&reasons](const std::string& r) { reasons += (reasons.empty() ? "" : ltr("link", "、")) + r; };
    if (info.lost_count > 0)
        add(fill(ltr("link", "偵測到 %1 個封包遺失(seq 跳號)"), {std::to_string(info.lost_count)}));
    if (info.expected_md5 != info.actual_md5)
        add(ltr("link", "MD5 不符(內容有誤,可能是切片大小過大導致資料損毀)"));
    if (info.excess_bytes > 0)
        add(fill(ltr("link", "收到超出宣告大小的資料 %1 bytes(已捨棄)"), {std::to_string(info.excess_bytes)}));
    const std::string advice = ltr("link", "  -> 請切到 Debug Log 分頁查詢細節,或改用較小的切片大小重傳");
    if (!info.write_error.empty())
        return fill(ltr("link", "⚠️ 儲存失敗: %1"), {info.write_error}) +
               (reasons.empty() ? "" : fill(ltr("link", "; 另外: %1"), {reasons}));
    return fill(ltr("link", "⚠️ 檔案不完整: %1"), {reasons}) + advice;
}

void log_duplicate_file_packet(DebugLogger& log, const std::string& type_name, int seq, std::size_t size)
{
    LogEvent e;
    e.direction = "RX";
    e.seq = seq;
    e.size = static_cast<long long>(size);
    e.ok = true;
    e.note = "FILE-" + type_name + " " + ltr("link", "重複收到(已忽略)");
    e.counted = false;
    log.add(std::move(e));
}

double transfer_percent(std::uint64_t done, std::uint64_t total)
{
    return total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
}

std::string format_transfer_progress(const std::string& label, std::uint64_t done, std::uint64_t total)
{
    return label + " " + std::to_string(done) + "/" + std::to_string(total) + " bytes (" +
           format_fixed(transfer_percent(done, total), 1) + "%)";
}

}  // namespace lora
