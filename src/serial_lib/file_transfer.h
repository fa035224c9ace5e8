#pragma once

// sending a file as META, DATA… and END file packets, and reassembling and judging it

#include "debug_logger.h"
#include "packet.h"
#include "serial_pair.h"
#include "pacing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lora {

// MD5 of the file at `path` (UTF-8) as 32 lowercase hex digits, read in 64 KiB blocks;
// throws std::runtime_error when the file cannot be read
std::string file_md5(const std::string& path);

// MD5 of a byte string, 32 lowercase hex digits
std::string bytes_md5(BytesView data);

// the type names used in reports: META, DATA, END, or UNKNOWN
std::string file_packet_type_name(int ptype);

// Sends one file through a device: META "name|size|md5" (seq 0), the content in DATA slices
// (seq 1, 2, … modulo 65536), END with the MD5 (no pause after it). One-way: nothing is read
// back. A pause of send_interval follows META and every DATA packet.
class FileSender {
public:
    using ProgressCallback = std::function<void(std::uint64_t sent, std::uint64_t total)>;
    using PacketSentCallback =
        std::function<void(const std::string& type_name, int seq, std::size_t frame_size)>;

    FileSender(std::shared_ptr<SerialPair> serial_pair, std::size_t chunk_size = 32,
               ProgressCallback on_progress = {}, PacketSentCallback on_packet_sent = {},
               double send_interval = 0.05);

    // blocks until END has been written; every failure (unreadable file, device not open, write
    // error, negative interval) leaves at once and reaches the caller
    void send_file(const std::string& filepath);

    // ends the DATA loop before its next read; END is still sent. Never cleared.
    void stop() { stop_flag_ = true; }

    // abandons the send at once, its current pause included: no further packet, not even END;
    // send_file then fails. For an owner that is going away.
    void cancel() { cancel_.interrupt(); }

    std::size_t chunk_size() const { return chunk_size_; }
    double send_interval() const { return send_interval_; }

    void _send(const std::string& type_name, int ptype, int seq, BytesView payload);

private:
    void pause();

    std::shared_ptr<SerialPair> sp_;
    std::size_t chunk_size_;
    ProgressCallback on_progress_;
    PacketSentCallback on_packet_sent_;
    double send_interval_;
    std::atomic<bool> stop_flag_{false};
    Interrupter cancel_;
};

// what a finished transfer reports
struct ReceiveInfo {
    std::string expected_md5;  // carried by END
    std::string actual_md5;    // of the reassembled content (what was, or should have been, written)
    long long lost_count = 0;
    std::size_t chunks_received = 0;  // distinct slices stored
    std::string name;                 // as META announced it
    std::uint64_t announced_size = 0;
    std::string meta_md5;             // as META announced it
    std::uint64_t excess_bytes = 0;   // DATA beyond the announced size, dropped
    std::string write_error;          // the file could not be stored: why
};

// Fed the raw chunks of the receiving device; reassembles the file, counts sequence gaps,
// writes "recv_" + name into save_dir at END and judges it by MD5 and gaps. Not thread-safe.
//
// The 16-bit DATA seq is unwrapped into a running slice number (the one nearest the highest so
// far), so files of any length are reassembled in order; a slice received again is a duplicate
// and ignored; a slice behind the highest fills its gap. Nothing beyond the size META announced is
// held. After END the transfer is over: the next META starts a new one, in the same chunk too.
class FileReceiver {
public:
    using ProgressCallback = std::function<void(std::uint64_t received, std::uint64_t total)>;
    using CompleteCallback =
        std::function<void(const std::string& path, bool ok, const ReceiveInfo& info)>;
    using PacketCallback =
        std::function<void(const std::string& type_name, int seq, bool ok, std::size_t size)>;
    using ErrorCallback = std::function<void(const std::string& message)>;

    explicit FileReceiver(std::string save_dir, ProgressCallback on_progress = {},
                          CompleteCallback on_complete = {}, PacketCallback on_packet_received = {});

    // Every reaction happens through the callbacks before this returns. A failure of the file
    // system (folder or file cannot be written) is reported to on_error and the rest of the chunk
    // is still handled; without on_error the first such failure is thrown after the chunk.
    void feed(BytesView data);

    // When nothing has been fed for `quiet` seconds (monotonic clock) while the parser still holds
    // the start of a frame that never completed (a false header, or a frame cut short), that
    // start is given up and the bytes behind it are searched again, so that frames they hold
    // (an END, say) are not held back forever.
    void check_stalled(double now, double quiet = STALL_SECONDS);
    static constexpr double STALL_SECONDS = 1.0;

    // takes effect at the next META
    std::string save_dir;
    ErrorCallback on_error;
    // a DATA slice received again: ignored, reported here instead of on_packet_received
    PacketCallback on_duplicate;

    const std::optional<std::string>& filename() const { return filename_; }
    std::uint64_t filesize() const { return filesize_; }
    const std::optional<std::string>& expected_md5() const { return expected_md5_; }
    std::uint64_t received_bytes() const { return received_bytes_; }
    // stored slices by running slice number (1 = the first DATA after META)
    const std::map<long long, Bytes>& chunks() const { return chunks_; }
    const std::optional<std::string>& filepath() const { return filepath_; }
    std::optional<int> last_seq() const { return last_seq_; }
    // slices missing below the highest received (at END: below the last slice sent)
    long long lost_count() const;
    std::uint64_t excess_bytes() const { return excess_bytes_; }

private:
    void handle(const std::vector<FilePacketResult>& results, std::exception_ptr& first_failure);
    void _handle_meta(BytesView payload);
    void _handle_data(int seq, BytesView payload, std::size_t frame_size);
    void _handle_end(int seq, BytesView payload);
    long long unwrap(int seq) const;
    void forget_transfer();

    ProgressCallback on_progress_;
    CompleteCallback on_complete_;
    PacketCallback on_packet_received_;
    FileStreamParser parser_;

    std::optional<std::string> filename_;
    std::uint64_t filesize_ = 0;
    std::optional<std::string> expected_md5_;
    std::uint64_t received_bytes_ = 0;
    std::uint64_t stored_bytes_ = 0;
    std::uint64_t excess_bytes_ = 0;
    std::map<long long, Bytes> chunks_;
    long long highest_ = 0;  // highest slice number received (0: META)
    std::optional<std::string> filepath_;
    std::optional<int> last_seq_;
    double last_feed_ = 0.0;
};

// The name a received file is stored under, from the name its sender announced: only the part
// after the last slash or backslash; control characters and : * ? " < > | become '_'; trailing
// dots and blanks (which Windows drops) are removed; an empty result, "." or ".." becomes
// "unnamed". Prefixed with "recv_", so it can never be a device name either. At most
// MAX_STORED_NAME bytes of UTF-8 (what every common file system takes): a longer name is
// shortened before its extension, by whole characters.
std::string received_file_name(const std::string& announced);
inline constexpr std::size_t MAX_STORED_NAME = 255;

// UTF-8 text with every invalid byte sequence dropped
std::string utf8_drop_invalid(BytesView data);
// UTF-8 text with every invalid byte sequence replaced by U+FFFD
std::string utf8_replace_invalid(BytesView data);

// the META payload "name|size|md5", and its reading: split at the last two bars (size and MD5
// never hold one), so any name works; absent when it is not of that form
std::string format_meta(const std::string& name, std::uint64_t size, const std::string& md5);
struct MetaInfo {
    std::string name;
    std::uint64_t size = 0;
    std::string md5;
};
std::optional<MetaInfo> parse_meta(BytesView payload);

// the log event of one file packet sent ("TX") or received ("RX"): note "FILE-{type}", plus
// " CRC或內容不符" for a damaged one; no raw bytes
void log_file_packet(DebugLogger& log, const std::string& direction, const std::string& type_name,
                     int seq, bool ok, std::size_t size);

// the verdict line of a finished transfer
std::string format_verdict(bool ok, const ReceiveInfo& info);

// the log event of a DATA slice received again (ignored, not counted)
void log_duplicate_file_packet(DebugLogger& log, const std::string& type_name, int seq, std::size_t size);

// "已送出 320/1000 bytes (32.0%)" / "已收到 …": the label, the counts and the percentage
std::string format_transfer_progress(const std::string& label, std::uint64_t done, std::uint64_t total);
double transfer_percent(std::uint64_t done, std::uint64_t total);

}  // namespace lora
