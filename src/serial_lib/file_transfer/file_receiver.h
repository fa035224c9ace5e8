#pragma once

// reassembling a file from received file packets and judging it

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/protocol/packet.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lora {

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
    std::uint64_t stored_bytes = 0;   // content received and kept
    std::string write_error;          // the file could not be stored: why
    bool ended = true;                // END arrived (else the transfer was given up)
    std::string given_up;             // why it was given up without END
    std::string sent_md5;             // of the file as it was sent, where the receiver knows it
};

// Fed the raw chunks of the receiving device; reassembles the file, counts sequence gaps,
// writes "recv_" + name into save_dir at END and judges it by MD5 and gaps. Not thread-safe.
//
// The 16-bit DATA seq is unwrapped into a running slice number, so files of any length are
// reassembled in order: of the numbers with those 16 bits, only those up to the slice count that
// the announced size and the slice size allow are possible, and where several are, the one whose
// expected arrival (at the pace slices have been arriving) is nearest. A slice received again is
// a duplicate and ignored; a slice behind the highest fills its gap. Nothing beyond the size META
// announced is held. A META that repeats the open transfer's (same name, size and MD5) keeps what
// arrived. After END the transfer is over: the next META starts a new one, in the same chunk
// too. A received file never replaces one that exists: "recv_a.txt" becomes "recv_a (1).txt".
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
    void feed(BytesView data, double arrival = monotonic_seconds());

    // Gives the open transfer its verdict without END (the line went quiet, the sending stopped):
    // incomplete, `why`, with what arrived kept in "recv_<name>.partial" (the missing slices as
    // zero bytes at their places). False when no transfer is open.
    bool give_up(const std::string& why);
    // DATA and END that came while no transfer was open (their META was lost)
    long long frames_without_meta() const { return orphans_; }

    // When nothing has been fed for `quiet` seconds (the clock of the arrivals) while the parser still holds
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
    // the running number of a 16-bit seq; `end`: END's, one past the last slice
    long long unwrap(int seq, bool end = false) const;
    // the most slices the announced size allows at the slice size seen so far (absent: none seen)
    std::optional<long long> slice_bound() const;
    // writes what is stored to a file near `path` that does not exist yet; its path, or the error
    std::string write_file(const std::string& path, bool fill_gaps, std::string& error) const;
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
    double arrival_ = 0.0;        // of the frame being handled
    std::size_t slice_len_ = 0;   // the longest DATA of the open transfer: its slice size, or less
    // the first and the newest slice in order, with their arrivals, for the pace of the slices
    std::optional<std::pair<long long, double>> first_slice_, newest_slice_;
    long long orphans_ = 0;
};

}  // namespace lora
