#pragma once

// reassembling a file from received file packets and judging it

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/file_transfer/transfer_names.h"
#include "serial_lib/protocol/packet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lora {

// slices that did not arrive: numbers first … last (1 = the first DATA), bytes from … to
// (exclusive) of the file
struct SliceGap {
    long long first = 0, last = 0;
    std::uint64_t from_byte = 0, to_byte = 0;
};

// what a finished transfer reports
struct ReceiveInfo {
    std::string expected_md5;  // carried by END
    std::string actual_md5;    // of the content as stored (gaps as zero bytes)
    long long lost_count = 0;
    std::size_t chunks_received = 0;  // distinct slices stored
    std::string name;                 // as META announced it
    std::uint64_t announced_size = 0;
    std::string meta_md5;             // as META announced it
    std::uint64_t excess_bytes = 0;   // DATA beyond the announced size, dropped
    std::uint64_t stored_bytes = 0;   // content received and written to the file
    std::string write_error;          // the file could not be stored: why (the system's reason)
    bool ended = true;                // END arrived (else the transfer was given up)
    bool complete = false;            // every slice arrived and was stored; the file has its final name
    std::string given_up;             // why it was given up without END
    std::string sent_md5;             // of the file as it was sent, where the receiver knows it
    std::size_t slice_size = 0;       // content bytes per DATA, as the slices showed it (0: unknown)
    // the missing slices, in order: the first MAX_LISTED_GAPS stretches; gap_count says how many
    // stretches there are in all
    std::vector<SliceGap> gaps;
    long long gap_count = 0;
    // DATA and END that came while this transfer was open but belong to no transfer the receiver
    // knew (another file, a stale tail of an earlier run, a number the time does not allow)
    long long foreign_frames = 0;
    static constexpr std::size_t MAX_LISTED_GAPS = 50;
};

// Fed the raw chunks of the receiving device; reassembles every file announced by a META into
// "recv_<name>.partial" in save_dir, each slice written at its own place (slice number − 1) ×
// slice size as it arrives, and judges it at its END by gaps and MD5. Only a file whose every
// slice arrived and whose MD5 is the one announced takes its final name "recv_<name>" (the
// partial is renamed); any other stays ".partial" with its gaps listed in the report. A received
// file never replaces one that exists: "recv_a.txt" becomes "recv_a (1).txt". Not thread-safe.
//
// What is held does not grow with the file: a bit per slice, a bounded write buffer, and the
// slice whose length is still unsure.
//
// Frames belong to a transfer by more than their 16-bit sequence number. A transfer is the
// name, size and MD5 of its META and the time its frames come in: a META of another file opens a
// transfer of its own beside the open one (a few at once), a META that repeats an open
// transfer's keeps what arrived; DATA goes to the transfer it fits (length, place within the
// announced size, the number due at the pace its slices arrive, and no more slices gone by than
// the sender can have sent since); END only to the transfer whose MD5 it carries and whose
// number and time it fits. What fits none is foreign: counted, reported, never stored.
//
// The seq is unwrapped into a running slice number from the first slice on: only numbers up to
// the count that the announced size and the slice size allow are possible, and of those the one
// due at the pace of the arrivals (never faster than `sender_period`).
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
    // open transfers keep what arrived as ".partial"
    ~FileReceiver();
    // the RX module appends one byte (its RSSI) behind every frame: taken off before parsing;
    // set before the first feed
    void set_rssi_byte(bool on)
    {
        const std::size_t longest = parser_.longest_payload();
        parser_ = FileStreamParser(on);
        parser_.set_longest_payload(longest);
    }
    FileReceiver(const FileReceiver&) = delete;
    FileReceiver& operator=(const FileReceiver&) = delete;

    // Every reaction happens through the callbacks before this returns. A failure of the file
    // system (folder or file cannot be written) is reported to on_error and the rest of the chunk
    // is still handled; without on_error the first such failure is thrown after the chunk.
    void feed(BytesView data, double arrival = monotonic_seconds());

    // Gives every open transfer its verdict without END (the line went quiet, the sending
    // stopped): incomplete, `why`, with what arrived kept in "recv_<name>.partial" (the missing
    // slices as zero bytes at their places). False when no transfer is open.
    bool give_up(const std::string& why);
    // DATA and END that came while no transfer was open (their META was lost)
    long long frames_without_meta() const { return orphans_; }
    // DATA and END that fitted none of the open transfers
    long long foreign_frames() const { return foreign_; }

    // When nothing has been fed for `quiet` seconds (the clock of the arrivals) while the parser still holds
    // the start of a frame that never completed (a false header, or a frame cut short), that
    // start is given up and the bytes behind it are searched again, so that frames they hold
    // (an END, say) are not held back forever.
    void check_stalled(double now, double quiet = STALL_SECONDS);
    static constexpr double STALL_SECONDS = 1.0;
    // transfers open at once; a META beyond them gives up the one heard from least recently
    static constexpr std::size_t MAX_OPEN = 4;

    // The transfer this side's own sender announces (name, size, MD5) and its slice size: when
    // its META comes, its slices are known to be that long from the start, so that a foreign
    // frame before its first slice cannot pass for one. No frame is longer than its slice or
    // its announcement then: a header that says more (a damaged length) holds nothing back.
    void expect(const MetaInfo& announced, std::size_t slice);

    // takes effect at the next META
    std::string save_dir;
    // the least time the sender leaves between two slices (the pause it keeps after each),
    // seconds; 0: not known. Bounds how many slices can have gone by between two arrivals.
    double sender_period = 0.0;
    ErrorCallback on_error;
    // a DATA slice received again: ignored, reported here instead of on_packet_received
    PacketCallback on_duplicate;
    // a DATA or END that fits no open transfer: not stored, reported here as well
    PacketCallback on_foreign;
    // a DATA slice stored in a transfer (as its META announced it): its number (1 = the first
    // DATA) and its arrival
    std::function<void(const MetaInfo& transfer, long long n, double arrival)> on_slice;
    // a frame that came whole but failed its CRC: its header as it came, its arrival
    std::function<void(const DamagedFileFrame& frame, double arrival)> on_damaged;

    // the transfer announced last, while it is open
    const std::optional<std::string>& filename() const;
    std::uint64_t filesize() const;
    const std::optional<std::string>& expected_md5() const;
    std::uint64_t received_bytes() const;
    const std::optional<std::string>& filepath() const;  // the name it gets when whole
    std::optional<int> last_seq() const;
    // slices missing below the highest received
    long long lost_count() const;
    std::uint64_t excess_bytes() const;
    // whether slice n (1 = the first DATA) of that transfer is stored, and how many are
    bool has_slice(long long n) const;
    std::size_t slices_stored() const;
    // memory held for the open transfers' content and bookkeeping, bytes
    std::size_t held_bytes() const;

    struct Transfer;

private:
    void handle(const std::vector<FilePacketResult>& results, std::exception_ptr& first_failure);
    void tell_damaged();
    void _handle_meta(BytesView payload);
    // false: the frame fits no open transfer
    bool _handle_data(int seq, BytesView payload);
    bool _handle_end(int seq, BytesView payload);
    // slice n of t (beyond: past the announced size), written at its place
    void store(Transfer& t, bool beyond, long long n, int seq, BytesView payload, double at);
    // t's slice size is known now: the slice held until then finds its place
    void settle_slice(Transfer& t, std::size_t slice);
    void finish(std::size_t index, bool ended, const std::string& expected_md5, long long end_number,
                const std::string& why);
    const Transfer* current() const;

    ProgressCallback on_progress_;
    CompleteCallback on_complete_;
    PacketCallback on_packet_received_;
    FileStreamParser parser_;
    std::vector<std::unique_ptr<Transfer>> open_;  // oldest first
    std::optional<std::pair<MetaInfo, std::size_t>> expected_;
    double last_feed_ = 0.0;
    double arrival_ = 0.0;  // of the frame being handled
    long long orphans_ = 0;
    long long foreign_ = 0;
    bool duplicate_ = false;  // the DATA being handled was a slice received again
};

}  // namespace lora
