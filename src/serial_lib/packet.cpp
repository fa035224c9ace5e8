/*
 * Builds and checks the two kinds of packet sent over the link: fixed-size test packets guarded by
 * a CRC-8, and file frames that carry their own length and a CRC-16. The builders and parsers must
 * agree byte for byte, as both sides compute the same layout. The stream parsers take data in
 * chunks of whatever size, keep an unfinished packet in buf_ between calls, and hand complete ones
 * to the single-packet parsers. Between calls pos_ is 0, and a buffer that isn't empty begins with
 * a magic byte.
 */
#include "packet.h"

#include <array>
#include <stdexcept>
#include <string>

namespace lora {

namespace {

// Each entry is the CRC of one byte value, shifted out bit by bit, high bit first. For 1, seven
// shifts give 0x80 and the eighth drops that bit and XORs in 0x07, so entry 1 is 0x07.
constexpr std::array<std::uint8_t, 256> make_crc8_table()
{
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        std::uint8_t crc = static_cast<std::uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
        table[static_cast<std::size_t>(i)] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> make_crc16_table()
{
    std::array<std::uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // The byte goes in the high half because bits leave from the top; entry 1 comes out as
        // 0x1021.
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[static_cast<std::size_t>(i)] = crc;
    }
    return table;
}

constexpr auto CRC8_TABLE = make_crc8_table();
constexpr auto CRC16_TABLE = make_crc16_table();

// Reads two bytes, high one first: 01 2C gives 300. The caller must have checked that at + 1 lies
// inside b.
unsigned be16(BytesView b, std::size_t at)
{
    return (static_cast<unsigned>(byte_at(b, at)) << 8) | byte_at(b, at + 1);
}

}  // namespace

std::uint8_t crc8(BytesView data)
{
    // Starting from 0 means that empty data gives 0.
    std::uint8_t crc = 0;
    for (unsigned char c : data)
        crc = CRC8_TABLE[crc ^ c];
    return crc;
}

Bytes build_test_packet(long long seq, long long size)
{
    if (size < static_cast<long long>(TEST_MIN_SIZE))
        throw std::invalid_argument("測試封包大小至少要 " + std::to_string(TEST_MIN_SIZE) +
                                    " bytes (目前 " + std::to_string(size) + ")");
    // Only the low 8 bits travel, so packet 256 carries the same number as packet 0.
    const auto s = static_cast<std::uint8_t>(seq);
    Bytes packet(static_cast<std::size_t>(size), '\0');
    packet[0] = static_cast<char>(TEST_MAGIC);
    packet[1] = static_cast<char>(s);
    // The payload counts up from the sequence byte and wraps at 256: sequence 254 gives 254, 255,
    // 0, 1. The receiver can thus rebuild what it expects from the sequence byte alone.
    for (std::size_t i = 0; i + TEST_OVERHEAD < packet.size(); ++i)
        packet[2 + i] = static_cast<char>(static_cast<std::uint8_t>(s + i));
    packet.back() = static_cast<char>(crc8(BytesView(packet).substr(0, packet.size() - 1)));
    return packet;
}

TestPacketResult parse_test_packet(BytesView raw)
{
    TestPacketResult r;
    r.raw = Bytes(raw);
    // Too short or without the magic byte: only raw is filled in, and the size check must come
    // first since the reads below depend on it.
    if (raw.size() < TEST_MIN_SIZE || byte_at(raw, 0) != TEST_MAGIC)
        return r;
    const std::uint8_t seq = byte_at(raw, 1);
    const bool crc_ok = byte_at(raw, raw.size() - 1) == crc8(raw.substr(0, raw.size() - 1));
    bool payload_ok = true;
    for (std::size_t i = 0; i + TEST_OVERHEAD < raw.size(); ++i) {
        if (byte_at(raw, 2 + i) != static_cast<std::uint8_t>(seq + i)) {
            payload_ok = false;
            break;
        }
    }
    // The number is reported even when the check fails, so a damaged packet may carry a wrong seq;
    // crc_ok tells a bad CRC from a payload that breaks the pattern.
    r.ok = crc_ok && payload_ok;
    r.seq = seq;
    r.size = raw.size();
    r.crc_ok = crc_ok;
    return r;
}

TestStreamParser::TestStreamParser(std::size_t size) : size_(size) {}

std::vector<TestPacketResult> TestStreamParser::feed(BytesView data)
{
    std::vector<TestPacketResult> results;
    buf_.append(data);
    while (true) {
        const std::size_t magic = buf_.find(static_cast<char>(TEST_MAGIC), pos_);
        // No magic byte left means nothing here can begin a packet, so the rest is dropped.
        if (magic == Bytes::npos) {
            buf_.clear();
            pos_ = 0;
            break;
        }
        pos_ = magic;
        if (buf_.size() - pos_ < size_)
            break;
        // The whole size_ bytes are consumed whether or not the packet is good, so a damaged
        // packet gives one result and its payload isn't searched for further magic bytes.
        results.push_back(parse_test_packet(BytesView(buf_).substr(pos_, size_)));
        pos_ += size_;
    }
    // one move of the short unconsumed tail per chunk, not one per packet
    buf_.erase(0, pos_);
    pos_ = 0;
    return results;
}

std::uint16_t crc16(BytesView data)
{
    // This start value makes empty data give 0xFFFF, and leading zero bytes change the result.
    std::uint16_t crc = 0xFFFF;
    for (unsigned char c : data)
        crc = static_cast<std::uint16_t>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ c) & 0xFF]);
    return crc;
}

Bytes build_file_packet(int ptype, long long seq, BytesView payload)
{
    // The length field has two bytes; a longer payload would be cut to its low 16 bits there.
    // FileStreamParser also applies its own limit, FILE_MAX_PAYLOAD.
    if (payload.size() > 0xFFFF)
        throw std::invalid_argument("檔案封包內容最多 65535 bytes (目前 " +
                                    std::to_string(payload.size()) + ")");
    const auto s = static_cast<std::uint16_t>(seq);
    const auto len = static_cast<std::uint16_t>(payload.size());
    Bytes frame;
    frame.reserve(FILE_OVERHEAD + payload.size());
    frame += static_cast<char>(FILE_MAGIC);
    frame += static_cast<char>(static_cast<std::uint8_t>(ptype));
    frame += static_cast<char>(s >> 8);
    frame += static_cast<char>(s & 0xFF);
    frame += static_cast<char>(len >> 8);
    frame += static_cast<char>(len & 0xFF);
    frame.append(payload);
    // The CRC covers the header too, so it must be taken after the payload is appended and before
    // its own two bytes are.
    const std::uint16_t crc = crc16(frame);
    frame += static_cast<char>(crc >> 8);
    frame += static_cast<char>(crc & 0xFF);
    return frame;
}

FilePacketResult parse_file_packet(BytesView raw)
{
    FilePacketResult r;
    r.raw = Bytes(raw);
    if (raw.size() < FILE_OVERHEAD || byte_at(raw, 0) != FILE_MAGIC)
        return r;
    const std::size_t len = be16(raw, 4);
    // The length must match exactly; a frame with trailing bytes is refused, and only raw is
    // filled in.
    if (raw.size() != FILE_OVERHEAD + len)
        return r;
    r.ptype = byte_at(raw, 1);
    r.seq = static_cast<int>(be16(raw, 2));
    r.payload = Bytes(raw.substr(FILE_HEADER_LEN, len));
    r.ok = be16(raw, raw.size() - 2) == crc16(raw.substr(0, raw.size() - 2));
    return r;
}

// Gives up on the incomplete frame at the front of the buffer, for instance when a false magic
// byte announced a length that never arrives. Stepping past that one byte lets the search find
// real frames held up behind it.
std::vector<FilePacketResult> FileStreamParser::give_up_pending()
{
    if (buffered() == 0)
        return {};
    ++pos_;
    return feed({});
}

std::vector<FilePacketResult> FileStreamParser::feed(BytesView data)
{
    std::vector<FilePacketResult> results;
    buf_.append(data);
    while (true) {
        const std::size_t magic = buf_.find(static_cast<char>(FILE_MAGIC), pos_);
        if (magic == Bytes::npos) {
            buf_.clear();
            pos_ = 0;
            break;
        }
        pos_ = magic;
        const BytesView rest = BytesView(buf_).substr(pos_);
        if (rest.size() < FILE_HEADER_LEN)
            break;
        const int type = byte_at(rest, 1);
        const std::size_t len = be16(rest, 4);
        // An impossible type or length marks a false magic byte. Refusing it here avoids waiting
        // for a body that may never come.
        if (type < TYPE_META || type > TYPE_ACK || len > FILE_MAX_PAYLOAD) {
            ++pos_;
            continue;
        }
        const std::size_t total = FILE_OVERHEAD + len;
        if (rest.size() < total)
            break;
        const BytesView frame = rest.substr(0, total);
        if (be16(frame, total - FILE_CRC_LEN) == crc16(frame.substr(0, total - FILE_CRC_LEN))) {
            results.push_back(parse_file_packet(frame));
            pos_ += total;
        } else {
            // Only one byte is skipped after a bad CRC, as the length itself may be damaged and a
            // good frame may begin inside the supposed one.
            ++pos_;
        }
    }
    buf_.erase(0, pos_);
    pos_ = 0;
    return results;
}

}  // namespace lora
