#include "file_transfer.h"

#include "link_texts.h"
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
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("無法讀取 " + path + ": " + file.errorString().toStdString());
    QCryptographicHash hash(QCryptographicHash::Md5);
    std::vector<char> block(65536);
    while (true) {
        const qint64 n = file.read(block.data(), static_cast<qint64>(block.size()));
        if (n < 0)
            throw std::runtime_error("無法讀取 " + path + ": " + file.errorString().toStdString());
        if (n == 0)
            break;
        hash.addData(QByteArrayView(block.data(), n));
    }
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
        throw std::runtime_error("傳送已取消");
    if (!sp_)
        throw SerialPairError("沒有可用的 TX 裝置");
    sp_->send(frame);
    if (on_packet_sent_)
        on_packet_sent_(type_name, seq, frame.size());
}

void FileSender::pause()
{
    if (send_interval_ < 0)
        throw std::invalid_argument("傳送間隔不可為負數 (" + format_fixed(send_interval_, 3) + " s)");
    if (!cancel_.wait_for(std::chrono::duration<double>(send_interval_)))
        throw std::runtime_error("傳送已取消");
}

void FileSender::send_file(const std::string& filepath)
{
    FineTimerScope fine_timer;
    const std::filesystem::path path = utf8_path(filepath);
    const std::uint64_t filesize = std::filesystem::file_size(path);
    const std::string filename = path_utf8(path.filename());
    const std::string md5 = file_md5(filepath);

    _send("META", TYPE_META, 0, filename + "|" + std::to_string(filesize) + "|" + md5);
    pause();

    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("無法讀取 " + filepath + ": " + std::strerror(errno));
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

std::string utf8_drop_invalid(BytesView data)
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
            ++i;
        }
    }
    return out;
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
    return "recv_" + name;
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
    std::exception_ptr first_failure;
    for (const FilePacketResult& r : parser_.feed(data)) {
        const int seq = r.seq.value_or(0);
        const int ptype = r.ptype.value_or(0);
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
                _handle_data(seq, r.payload);
                break;
            case TYPE_END:
                _handle_end(r.payload);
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
    if (first_failure)
        std::rethrow_exception(first_failure);
}

void FileReceiver::_handle_meta(BytesView payload)
{
    const std::string text = utf8_drop_invalid(payload);
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    if (fields.size() != 3)
        return;
    const auto size = parse_decimal(fields[1]);
    if (!size || *size < 0)
        return;  // a size that is not a number: as malformed as a wrong field count

    filename_ = fields[0];
    filesize_ = static_cast<std::uint64_t>(*size);
    expected_md5_ = fields[2];
    received_bytes_ = 0;
    chunks_.clear();
    last_seq_.reset();
    lost_count_ = 0;
    // forget the previous output first: if the folder cannot be made, this transfer's END must
    // not overwrite the previous transfer's file
    filepath_.reset();

    const std::filesystem::path dir = utf8_path(save_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error("無法建立資料夾 " + save_dir + ": " + ec.message());
    filepath_ = path_utf8(dir / utf8_path(received_file_name(*filename_)));
}

void FileReceiver::_handle_data(int seq, BytesView payload)
{
    if (last_seq_) {
        const int expected = (*last_seq_ + 1) % 65536;
        if (seq != expected)
            lost_count_ += (seq - expected + 65536) % 65536;
    }
    last_seq_ = seq;
    chunks_[seq] = Bytes(payload);
    received_bytes_ += payload.size();
    if (on_progress_)
        on_progress_(received_bytes_, filesize_);
}

void FileReceiver::_handle_end(BytesView payload)
{
    if (!filepath_)
        return;
    const std::string path = *filepath_;
    {
        std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("無法寫入 " + path + ": " + std::strerror(errno));
        for (const auto& [seq, bytes] : chunks_)
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            throw std::runtime_error("寫入 " + path + " 失敗");
    }
    ReceiveInfo info;
    info.actual_md5 = file_md5(path);
    info.expected_md5 = utf8_drop_invalid(payload);
    info.lost_count = lost_count_;
    info.chunks_received = chunks_.size();
    const bool ok = info.actual_md5 == info.expected_md5 && lost_count_ == 0;
    if (on_complete_)
        on_complete_(path, ok, info);
}

// ---- texts ----

void log_file_packet(DebugLogger& log, const std::string& direction, const std::string& type_name,
                     int seq, bool ok, std::size_t size)
{
    log.log(direction, seq, static_cast<long long>(size), ok,
            ok ? "FILE-" + type_name : "FILE-" + type_name + " CRC或內容不符");
}

std::string format_verdict(bool ok, const ReceiveInfo& info)
{
    if (ok)
        return "✅ 完整無誤 (MD5 相符,無遺失封包)";
    std::string reasons;
    if (info.lost_count > 0)
        reasons = "偵測到 " + std::to_string(info.lost_count) + " 個封包遺失(seq 跳號)";
    if (info.expected_md5 != info.actual_md5) {
        if (!reasons.empty())
            reasons += "、";
        reasons += "MD5 不符(內容有誤,可能是切片大小過大導致資料損毀)";
    }
    return "⚠️ 檔案不完整: " + reasons + "  -> 請切到 Debug Log 分頁查詢細節,或改用較小的切片大小重傳";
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
