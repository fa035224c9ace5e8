#pragma once

// the two on-wire frames: the fixed-size test packet and the variable-length file packet,
// with their checksums and their reassembly from chunks that ignore packet boundaries

#include "serial_lib/base/bytes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace lora {

// ---- test packet: A5, seq, payload (seq + i) mod 256, CRC-8 ----

inline constexpr std::uint8_t TEST_MAGIC = 0xA5;
inline constexpr std::size_t TEST_OVERHEAD = 3;
inline constexpr std::size_t TEST_MIN_SIZE = 4;

struct TestPacketResult {
    bool ok = false;
    std::optional<int> seq;
    std::optional<std::size_t> size;
    std::optional<bool> crc_ok;
    Bytes raw;
    // the byte the RX module appended behind the packet (its RSSI), when it appends one
    std::optional<std::uint8_t> rssi_byte;
};

// CRC-8/SMBUS: polynomial 0x07, initial 0, no reflection, no final XOR
std::uint8_t crc8(BytesView data);

// throws std::invalid_argument for a size below TEST_MIN_SIZE; seq keeps its low 8 bits
Bytes build_test_packet(long long seq, long long size);

TestPacketResult parse_test_packet(BytesView raw);

struct TestStreamOptions {
    // a pause between arrivals longer than this ends a packet, seconds; 0: arrivals say nothing
    double packet_pause = 0.0;
    // the RX module appends one byte (its RSSI) behind every packet it puts out
    bool rssi_byte = false;
};

// Cuts packets of one agreed size out of arbitrary chunks. It aligns on the magic byte and takes
// `size` bytes when they make an intact packet. When they do not, it uses what else it knows
// before it glues bytes of two packets together: a pause in the arrivals (a UART puts out one
// packet without a pause) ends the packet there; an intact packet starting inside the span makes
// what stands before it noise; a packet short by 1-3 bytes with the next packet's start right
// behind it is taken short. Otherwise the `size` bytes are one damaged packet.
class TestStreamParser {
public:
    explicit TestStreamParser(std::size_t size, TestStreamOptions options = {});

    // chunks without arrival times: the content alone decides
    std::vector<TestPacketResult> feed(BytesView data);
    // a chunk as it arrived, `arrival` in seconds on a monotonic clock
    std::vector<TestPacketResult> feed(BytesView data, double arrival);
    // nothing more arrived up to `now`: a packet cut short at the end is taken as it is once the
    // line has been quiet for longer than a packet pause (at once when pauses are not looked at)
    std::vector<TestPacketResult> quiet_until(double now);
    // feed() into results the parser keeps and hands out until its next call: once they have
    // room for a chunk's packets, a packet costs no allocation (the receive path's way)
    std::span<TestPacketResult> feed_in_place(BytesView data);
    std::span<TestPacketResult> feed_in_place(BytesView data, double arrival);

    std::size_t size() const { return size_; }
    std::size_t buffered() const { return buf_.size() - pos_; }
    // intact packets directly behind an intact packet, and of those the ones with exactly one
    // byte between them: a module appending a byte the parser was not told of
    long long intact_pairs() const { return intact_pairs_; }
    long long one_byte_between() const { return one_byte_between_; }

private:
    void scan(bool quiet);
    std::span<TestPacketResult> taken() { return {results_.data(), used_}; }
    bool intact_at(std::size_t at);
    std::uint8_t crc_for(std::uint8_t seq);
    bool few_flips_at(std::size_t at);
    bool short_packet_at(std::size_t at, std::size_t len) const;
    bool break_at(std::size_t at) const;
    std::size_t first_break(std::size_t after, std::size_t upto) const;
    TestPacketResult& next_result();
    void take(std::size_t at, std::size_t len, bool intact, std::size_t next);
    void compact();

    std::size_t size_;
    TestStreamOptions options_;
    Bytes buf_;
    std::size_t pos_ = 0;          // bytes before it are consumed
    long long base_ = 0;           // stream offset of buf_[0]
    std::vector<long long> breaks_;  // stream offsets of bytes that came after a pause
    std::optional<double> last_arrival_;
    long long last_intact_end_ = -1;
    long long intact_pairs_ = 0;
    long long one_byte_between_ = 0;
    Bytes pattern_;                    // byte i is i mod 256: every payload is a run of it
    std::array<std::int16_t, 256> crc_of_;  // CRC byte of the intact packet per sequence byte, -1: not yet
    // the packets of the last call: results_[0, used_); the rest keep their room for the next
    std::vector<TestPacketResult> results_;
    std::size_t used_ = 0;
};

// ---- file packet: 5A, type, seq u16, LEN u16, payload, CRC-16 (all big-endian) ----

inline constexpr std::uint8_t FILE_MAGIC = 0x5A;
inline constexpr int TYPE_META = 1;
inline constexpr int TYPE_DATA = 2;
inline constexpr int TYPE_END = 3;
inline constexpr int TYPE_ACK = 4;  // reserved: accepted by the parser, sent by nobody
inline constexpr std::size_t FILE_HEADER_LEN = 6;
inline constexpr std::size_t FILE_CRC_LEN = 2;
inline constexpr std::size_t FILE_OVERHEAD = FILE_HEADER_LEN + FILE_CRC_LEN;
// longest payload the stream parser delivers
inline constexpr std::size_t FILE_MAX_PAYLOAD = 4096;

struct FilePacketResult {
    bool ok = false;
    std::optional<int> ptype;
    std::optional<int> seq;
    Bytes payload;
    Bytes raw;
    // the byte the RX module appended behind the frame (its RSSI), when it appends one
    std::optional<std::uint8_t> rssi_byte;
};

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, no reflection, no final XOR
std::uint16_t crc16(BytesView data);

// the payload must be shorter than 65536 bytes (throws std::invalid_argument otherwise);
// seq is written modulo 65536 and ptype unchanged in one byte
Bytes build_file_packet(int ptype, long long seq, BytesView payload);

FilePacketResult parse_file_packet(BytesView raw);

// the header of a frame that came whole but failed its CRC
struct DamagedFileFrame {
    int ptype = 0;
    int seq = 0;
    std::size_t len = 0;
};

// Reassembles file frames from a noisy stream. A frame that fails its CRC costs only its first
// byte, so a real frame starting inside it is still found. Every result returned is ok.
class FileStreamParser {
public:
    // `rssi_byte`: the RX module appends one byte (its RSSI) behind every frame it puts out
    explicit FileStreamParser(bool rssi_byte = false) : rssi_byte_(rssi_byte) {}

    std::vector<FilePacketResult> feed(BytesView data);

    // gives up the frame start the parser is waiting on (its magic byte) and searches the bytes
    // behind it again; for a line that went quiet with a frame that will never complete (a whole
    // frame that waits for its RSSI byte is delivered without it)
    std::vector<FilePacketResult> give_up_pending();

    std::size_t buffered() const { return buf_.size() - pos_; }

    // the longest payload a frame of this stream can carry (FILE_MAX_PAYLOAD unless known
    // shorter, as a transfer's own slices and announcement are): a header announcing more is
    // false, dropped at once rather than holding the frames behind it back until its length came
    void set_longest_payload(std::size_t longest) { longest_ = std::min(longest, FILE_MAX_PAYLOAD); }
    std::size_t longest_payload() const { return longest_; }

    // the frames since the last call that had a plausible header and their whole length but
    // failed their CRC (a false header in noise or inside a payload can be among them), at most
    // MAX_DAMAGED between two calls
    std::vector<DamagedFileFrame> take_damaged() { return std::exchange(damaged_, {}); }
    static constexpr std::size_t MAX_DAMAGED = 1024;

private:
    // CRC-16 (initial 0xFFFF) of buf_[from, to), in constant time from the prefix registers
    std::uint16_t span_crc(std::size_t from, std::size_t to) const;

    bool rssi_byte_ = false;
    std::size_t longest_ = FILE_MAX_PAYLOAD;
    bool awaiting_rssi_ = false;  // a whole frame waits at pos_ for the byte behind it
    Bytes buf_;
    std::size_t pos_ = 0;
    // prefix_[i]: the CRC register after buf_[0, i) from state 0 (one more entry than buf_)
    std::vector<std::uint16_t> prefix_;
    std::vector<DamagedFileFrame> damaged_;
};

}  // namespace lora
