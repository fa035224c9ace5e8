#include "serial_lib/protocol/packet.h"
#include "serial_lib/base/texts.h"

#include <array>
#include <vector>
#include <stdexcept>
#include <string>

namespace lora {

namespace {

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
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[static_cast<std::size_t>(i)] = crc;
    }
    return table;
}

constexpr auto CRC8_TABLE = make_crc8_table();
constexpr auto CRC16_TABLE = make_crc16_table();

unsigned be16(BytesView b, std::size_t at)
{
    return (static_cast<unsigned>(byte_at(b, at)) << 8) | byte_at(b, at + 1);
}

// ---- CRC-16 of any span in constant time ----
//
// The CRC register is linear over GF(2): processing bytes D from state S gives
// S·x^(8n) ⊕ R(0, D) (mod the polynomial). With P[i] the register after the first i bytes of the
// buffer from state 0, R(0, buf[a..b)) = P[b] ⊕ P[a]·x^(8(b−a)), so the CRC (initial 0xFFFF) of
// any span is (0xFFFF ⊕ P[a])·x^(8(b−a)) ⊕ P[b]: one table of powers and one product.

// a·b modulo x^16 + x^12 + x^5 + 1
std::uint16_t mul_mod(std::uint16_t a, std::uint16_t b)
{
    std::uint32_t r = 0;
    for (int i = 15; i >= 0; --i) {
        r <<= 1;
        if (r & 0x10000u)
            r ^= 0x11021u;
        if ((b >> i) & 1u)
            r ^= a;
    }
    return static_cast<std::uint16_t>(r);
}

// x^(8n) mod the polynomial, for every span a frame can have
const std::vector<std::uint16_t>& byte_powers()
{
    static const std::vector<std::uint16_t> powers = [] {
        std::vector<std::uint16_t> p(FILE_OVERHEAD + FILE_MAX_PAYLOAD + 1);
        p[0] = 1;
        for (std::size_t n = 1; n < p.size(); ++n)
            p[n] = mul_mod(p[n - 1], 0x0100);  // × x^8
        return p;
    }();
    return powers;
}

std::uint16_t crc16_step(std::uint16_t crc, unsigned char c)
{
    return static_cast<std::uint16_t>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ c) & 0xFF]);
}

// a frame whose CRC is known to match, without checking it again
FilePacketResult checked_frame(BytesView frame)
{
    FilePacketResult r;
    r.ok = true;
    r.ptype = byte_at(frame, 1);
    r.seq = static_cast<int>(be16(frame, 2));
    r.payload = Bytes(frame.substr(FILE_HEADER_LEN, frame.size() - FILE_OVERHEAD));
    r.raw = Bytes(frame);
    return r;
}

}  // namespace

std::uint8_t crc8(BytesView data)
{
    std::uint8_t crc = 0;
    for (unsigned char c : data)
        crc = CRC8_TABLE[crc ^ c];
    return crc;
}

Bytes build_test_packet(long long seq, long long size)
{
    if (size < static_cast<long long>(TEST_MIN_SIZE))
        throw std::invalid_argument(fill(ltr("link", "測試封包大小至少要 %1 bytes (目前 %2)"),
                                         {std::to_string(TEST_MIN_SIZE), std::to_string(size)}));
    const auto s = static_cast<std::uint8_t>(seq);
    Bytes packet(static_cast<std::size_t>(size), '\0');
    packet[0] = static_cast<char>(TEST_MAGIC);
    packet[1] = static_cast<char>(s);
    for (std::size_t i = 0; i + TEST_OVERHEAD < packet.size(); ++i)
        packet[2 + i] = static_cast<char>(static_cast<std::uint8_t>(s + i));
    packet.back() = static_cast<char>(crc8(BytesView(packet).substr(0, packet.size() - 1)));
    return packet;
}

TestPacketResult parse_test_packet(BytesView raw)
{
    TestPacketResult r;
    r.raw = Bytes(raw);
    if (raw.size() < TEST_MIN_SIZE || byte_at(raw, 0) != TEST_MAGIC)
        return r;
    const std::uint8_t seq = byte_at(raw, 1);
    // one pass: the CRC and the payload pattern together
    std::uint8_t crc = CRC8_TABLE[TEST_MAGIC];
    crc = CRC8_TABLE[crc ^ seq];
    unsigned mismatch = 0;
    const std::size_t last = raw.size() - 1;
    for (std::size_t i = 2; i < last; ++i) {
        const std::uint8_t b = byte_at(raw, i);
        crc = CRC8_TABLE[crc ^ b];
        mismatch |= static_cast<unsigned>(b ^ static_cast<std::uint8_t>(seq + (i - 2)));
    }
    const bool crc_ok = byte_at(raw, last) == crc;
    const bool payload_ok = mismatch == 0;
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
    results.reserve((buf_.size() - pos_) / size_);
    while (true) {
        const std::size_t magic = buf_.find(static_cast<char>(TEST_MAGIC), pos_);
        if (magic == Bytes::npos) {
            buf_.clear();
            pos_ = 0;
            break;
        }
        pos_ = magic;
        if (buf_.size() - pos_ < size_)
            break;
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
    std::uint16_t crc = 0xFFFF;
    for (unsigned char c : data)
        crc = static_cast<std::uint16_t>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ c) & 0xFF]);
    return crc;
}

Bytes build_file_packet(int ptype, long long seq, BytesView payload)
{
    if (payload.size() > 0xFFFF)
        throw std::invalid_argument(fill(ltr("link", "檔案封包內容最多 65535 bytes (目前 %1)"),
                                         {std::to_string(payload.size())}));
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
    if (raw.size() != FILE_OVERHEAD + len)
        return r;
    r.ptype = byte_at(raw, 1);
    r.seq = static_cast<int>(be16(raw, 2));
    r.payload = Bytes(raw.substr(FILE_HEADER_LEN, len));
    r.ok = be16(raw, raw.size() - 2) == crc16(raw.substr(0, raw.size() - 2));
    return r;
}

std::vector<FilePacketResult> FileStreamParser::give_up_pending()
{
    if (buffered() == 0)
        return {};
    ++pos_;
    return feed({});
}

std::uint16_t FileStreamParser::span_crc(std::size_t from, std::size_t to) const
{
    return static_cast<std::uint16_t>(mul_mod(static_cast<std::uint16_t>(0xFFFF ^ prefix_[from]), byte_powers()[to - from]) ^
                                      prefix_[to]);
}

std::vector<FilePacketResult> FileStreamParser::feed(BytesView data)
{
    std::vector<FilePacketResult> results;
    buf_.append(data);
    if (prefix_.empty())
        prefix_.push_back(0);
    prefix_.reserve(buf_.size() + 1);
    std::uint16_t state = prefix_.back();
    for (unsigned char c : data) {
        state = crc16_step(state, c);
        prefix_.push_back(state);
    }
    while (true) {
        const std::size_t magic = buf_.find(static_cast<char>(FILE_MAGIC), pos_);
        if (magic == Bytes::npos) {
            pos_ = buf_.size();  // all of it is noise
            break;
        }
        pos_ = magic;
        const BytesView rest = BytesView(buf_).substr(pos_);
        if (rest.size() < FILE_HEADER_LEN)
            break;
        const int type = byte_at(rest, 1);
        const std::size_t len = be16(rest, 4);
        if (type < TYPE_META || type > TYPE_ACK || len > FILE_MAX_PAYLOAD) {
            ++pos_;
            continue;
        }
        const std::size_t total = FILE_OVERHEAD + len;
        if (rest.size() < total)
            break;
        const BytesView frame = rest.substr(0, total);
        // a false header costs a constant, not a CRC over all it announces
        if (be16(frame, total - FILE_CRC_LEN) == span_crc(pos_, pos_ + total - FILE_CRC_LEN)) {
            results.push_back(checked_frame(frame));
            pos_ += total;
        } else {
            ++pos_;
        }
    }
    buf_.erase(0, pos_);
    prefix_.erase(prefix_.begin(), prefix_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
    return results;
}

}  // namespace lora
