#pragma once

// the two on-wire frames: the fixed-size test packet and the variable-length file packet,
// with their checksums and their reassembly from chunks that ignore packet boundaries

#include "serial_lib/base/bytes.h"

#include <cstdint>
#include <optional>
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
};

// CRC-8/SMBUS: polynomial 0x07, initial 0, no reflection, no final XOR
std::uint8_t crc8(BytesView data);

// throws std::invalid_argument for a size below TEST_MIN_SIZE; seq keeps its low 8 bits
Bytes build_test_packet(long long seq, long long size);

TestPacketResult parse_test_packet(BytesView raw);

// Cuts packets of one agreed size out of arbitrary chunks. It aligns on the magic byte only and
// then always takes `size` bytes, resuming the scan right behind each take.
class TestStreamParser {
public:
    explicit TestStreamParser(std::size_t size);

    std::vector<TestPacketResult> feed(BytesView data);

    std::size_t size() const { return size_; }
    std::size_t buffered() const { return buf_.size() - pos_; }

private:
    std::size_t size_;
    Bytes buf_;
    std::size_t pos_ = 0;  // bytes before it are consumed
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
};

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, no reflection, no final XOR
std::uint16_t crc16(BytesView data);

// the payload must be shorter than 65536 bytes (throws std::invalid_argument otherwise);
// seq is written modulo 65536 and ptype unchanged in one byte
Bytes build_file_packet(int ptype, long long seq, BytesView payload);

FilePacketResult parse_file_packet(BytesView raw);

// Reassembles file frames from a noisy stream. A frame that fails its CRC costs only its first
// byte, so a real frame starting inside it is still found. Every result returned is ok.
class FileStreamParser {
public:
    std::vector<FilePacketResult> feed(BytesView data);

    // gives up the frame start the parser is waiting on (its magic byte) and searches the bytes
    // behind it again; for a line that went quiet with a frame that will never complete
    std::vector<FilePacketResult> give_up_pending();

    std::size_t buffered() const { return buf_.size() - pos_; }

private:
    // CRC-16 (initial 0xFFFF) of buf_[from, to), in constant time from the prefix registers
    std::uint16_t span_crc(std::size_t from, std::size_t to) const;

    Bytes buf_;
    std::size_t pos_ = 0;
    // prefix_[i]: the CRC register after buf_[0, i) from state 0 (one more entry than buf_)
    std::vector<std::uint16_t> prefix_;
};

}  // namespace lora
