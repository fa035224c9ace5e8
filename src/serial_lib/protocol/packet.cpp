#include "serial_lib/protocol/packet.h"
#include "serial_lib/base/texts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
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

// a frame whose CRC is known to match, without checking it again, filled in place
void fill_checked(FilePacketResult& r, BytesView frame)
{
    r.ok = true;
    r.ptype = byte_at(frame, 1);
    r.seq = static_cast<int>(be16(frame, 2));
    r.payload.assign(frame.data() + FILE_HEADER_LEN, frame.size() - FILE_OVERHEAD);
    r.raw.assign(frame.data(), frame.size());
}

// keeps the bytes examined in the result; whether they are long enough and start with `magic`
template <class Result>
bool raw_with_head(Result& r, BytesView raw, std::size_t min_size, std::uint8_t magic)
{
    r.raw = Bytes(raw);
    return raw.size() >= min_size && byte_at(raw, 0) == magic;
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
    if (!raw_with_head(r, raw, TEST_MIN_SIZE, TEST_MAGIC))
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

// ---- TestStreamParser ----
//
// How short a packet may be taken when the next packet's start follows right behind it: a UART
// that loses bytes loses few (an overrun, a wrong bit time); more than that is not one packet.
namespace {
constexpr std::size_t MOST_LOST = 3;
// a packet this close to a sent one was hit by noise on the air, and kept its length
constexpr int MOST_FLIPS = 3;
}

TestStreamParser::TestStreamParser(std::size_t size, TestStreamOptions options)
    : size_(std::max(size, TEST_MIN_SIZE)), options_(options)
{
    pattern_.resize(256 + size_);
    for (std::size_t i = 0; i < pattern_.size(); ++i)
        pattern_[i] = static_cast<char>(static_cast<std::uint8_t>(i));
    crc_of_.fill(-1);
}

// A packet is intact when its payload is the run its sequence byte starts and its CRC is that
// packet's: both follow from the sequence byte alone, so a packet is compared, not computed.
bool TestStreamParser::intact_at(std::size_t at)
{
    const char* p = buf_.data() + at;
    const auto seq = static_cast<std::uint8_t>(p[1]);
    if (std::memcmp(p + 2, pattern_.data() + seq, size_ - TEST_OVERHEAD) != 0)
        return false;
    return static_cast<std::uint8_t>(p[size_ - 1]) == crc_for(seq);
}

std::uint8_t TestStreamParser::crc_for(std::uint8_t seq)
{
    std::int16_t& crc = crc_of_[seq];
    if (crc < 0) {
        std::uint8_t c = CRC8_TABLE[CRC8_TABLE[TEST_MAGIC] ^ seq];
        for (std::size_t i = 0; i + TEST_OVERHEAD < size_; ++i)
            c = CRC8_TABLE[c ^ static_cast<std::uint8_t>(pattern_[seq + i])];
        crc = c;
    }
    return static_cast<std::uint8_t>(crc);
}

// buf_[at, at + size) is the packet its sequence byte (or its first payload byte, should the
// sequence byte be the one hit) names with at most MOST_FLIPS bits flipped
bool TestStreamParser::few_flips_at(std::size_t at)
{
    const char* p = buf_.data() + at;
    for (std::size_t named : {std::size_t{1}, std::size_t{2}}) {
        const auto seq = static_cast<std::uint8_t>(p[named]);
        int bits = std::popcount(static_cast<unsigned>(static_cast<std::uint8_t>(p[1]) ^ seq));
        for (std::size_t i = 0; i + TEST_OVERHEAD < size_ && bits <= MOST_FLIPS; ++i)
            bits += std::popcount(static_cast<unsigned>(static_cast<std::uint8_t>(p[2 + i] ^ pattern_[seq + i])));
        bits += std::popcount(static_cast<unsigned>(static_cast<std::uint8_t>(p[size_ - 1]) ^ crc_for(seq)));
        if (bits <= MOST_FLIPS)
            return true;
    }
    return false;
}

// buf_[at, at + len) is a packet with size_ − len bytes lost anywhere behind its magic byte: it
// is what is left of the packet its second byte names (or, with that byte lost too, the one
// before it) after taking out that many bytes
bool TestStreamParser::short_packet_at(std::size_t at, std::size_t len) const
{
    const BytesView got = BytesView(buf_).substr(at, len);
    for (int back = 0; back < 2; ++back) {
        const Bytes sent = build_test_packet(byte_at(got, 1) - back, static_cast<long long>(size_));
        std::size_t k = 0;
        for (std::size_t i = 0; i < sent.size() && k < got.size(); ++i)
            if (sent[i] == got[k])
                ++k;
        if (k == got.size())
            return true;
    }
    return false;
}

bool TestStreamParser::break_at(std::size_t at) const
{
    return std::binary_search(breaks_.begin(), breaks_.end(), base_ + static_cast<long long>(at));
}

// the first byte in (after, upto] that came after a pause, or npos
std::size_t TestStreamParser::first_break(std::size_t after, std::size_t upto) const
{
    const auto it = std::upper_bound(breaks_.begin(), breaks_.end(), base_ + static_cast<long long>(after));
    if (it == breaks_.end() || *it > base_ + static_cast<long long>(upto))
        return Bytes::npos;
    return static_cast<std::size_t>(*it - base_);
}

// the next of the call's results: one of the last call's, its room kept, or a new one
TestPacketResult& TestStreamParser::next_result()
{
    if (used_ == results_.size())
        results_.emplace_back();
    return results_[used_++];
}

// hands on buf_[at, at + len) and goes on at `next`; a byte between them is the packet's RSSI
void TestStreamParser::take(std::size_t at, std::size_t len, bool intact, std::size_t next)
{
    const BytesView bytes = BytesView(buf_).substr(at, len);
    TestPacketResult& r = next_result();
    if (intact) {
        // filled in place, into the room of an earlier result: the clean stream's every packet
        // passes here
        r.ok = true;
        r.seq = byte_at(bytes, 1);
        r.size = len;
        r.crc_ok = true;
        r.raw.assign(bytes.data(), bytes.size());
        r.rssi_byte.reset();
        const long long begin = base_ + static_cast<long long>(at);
        if (last_intact_end_ >= 0 && begin - last_intact_end_ <= 1) {
            ++intact_pairs_;
            if (begin - last_intact_end_ == 1)
                ++one_byte_between_;
        }
        last_intact_end_ = base_ + static_cast<long long>(next);
    } else {
        r = parse_test_packet(bytes);
        if (!r.seq && len >= 2) {  // taken short of the smallest packet: its sequence byte is still there
            r.seq = byte_at(bytes, 1);
            r.size = len;
            r.crc_ok = false;
        }
        if (len < size_)  // bytes of it were lost: whatever the rest says, it is not the packet sent
            r.ok = false;
    }
    if (next > at + len)
        r.rssi_byte = byte_at(BytesView(buf_), at + len);
    pos_ = next;
}

void TestStreamParser::scan(bool quiet)
{
    const std::size_t n = size_;
    const std::size_t trailer = options_.rssi_byte ? 1 : 0;
    const char magic_byte = static_cast<char>(TEST_MAGIC);
    while (true) {
        // on a clean stream the next packet starts right here
        const std::size_t p =
            pos_ < buf_.size() && buf_[pos_] == magic_byte ? pos_ : buf_.find(magic_byte, pos_);
        if (p == Bytes::npos) {
            pos_ = buf_.size();
            return;
        }
        pos_ = p;
        const std::size_t end = buf_.size();
        // takes the `size` bytes at p and the RSSI byte behind them, unless a pause says the
        // module appended none; false while that byte is on its way
        const auto take_whole = [&](bool intact) {
            if (trailer && p + n == end && !quiet)
                return false;
            const bool with_trailer = trailer && p + n < end && !break_at(p + n);
            take(p, n, intact, p + n + (with_trailer ? 1 : 0));
            return true;
        };
        // an intact packet (and its RSSI byte, unless a pause says the module appended none)
        if (end - p >= n && intact_at(p)) {
            if (!take_whole(true))
                return;
            continue;
        }
        // a pause inside the span: the packet ended there, short
        // (with an RSSI byte, a pause right behind the span: the packet lost a byte and the
        // module appended its RSSI byte as the last)
        std::size_t cut = first_break(p, std::min(p + n - 1 + trailer, end));
        if (cut == Bytes::npos && quiet && end < p + n + trailer)
            cut = end;
        if (cut != Bytes::npos) {
            const std::size_t len = cut - p > trailer ? cut - p - trailer : cut - p;
            if (len + 1 >= TEST_MIN_SIZE)
                take(p, len, false, cut);
            else
                pos_ = cut;  // a stray byte or two: noise
            continue;
        }
        if (end - p < n)
            return;  // the rest is on its way
        // a few bits flipped, and the last byte is not the next packet's start: damaged whole
        if (buf_[p + n - 1] != magic_byte && few_flips_at(p)) {
            if (!take_whole(false))
                return;
            continue;
        }
        // an intact packet starting inside the span: what stands before it is noise
        std::size_t inner = Bytes::npos;
        bool undecided = false;
        for (std::size_t j = buf_.find(magic_byte, p + 1); j != Bytes::npos && j < p + n + trailer;
             j = buf_.find(magic_byte, j + 1)) {
            if (j + n > end) {
                undecided = !quiet;
                break;
            }
            if (intact_at(j)) {
                inner = j;
                break;
            }
        }
        if (inner != Bytes::npos) {
            const std::size_t len = inner - p - trailer;
            if (inner - p > trailer && len + MOST_LOST >= n && len >= 3 && short_packet_at(p, len))
                take(p, len, false, inner);  // a packet short by a few bytes
            else
                pos_ = inner;
            continue;
        }
        if (undecided)
            return;
        // short by a few bytes, with the next packet's start right behind it
        // (the next start's sequence byte and first payload byte agree, or differ by the one
        // that one of them lost)
        bool taken = false;
        for (std::size_t lost = 1; lost <= MOST_LOST && !taken && lost + 3 <= n; ++lost) {
            const std::size_t next = p + n + trailer - lost;
            if (next >= end || buf_[next] != magic_byte || !short_packet_at(p, n - lost))
                continue;
            if (next + 2 >= end) {
                undecided = !quiet;
                break;
            }
            const auto seq = static_cast<std::uint8_t>(buf_[next + 1]);
            const auto first = static_cast<std::uint8_t>(buf_[next + 2]);
            if (first == seq || first == static_cast<std::uint8_t>(seq + 1)) {
                take(p, n - lost, false, next);
                taken = true;
            }
        }
        if (taken)
            continue;
        if (undecided)
            return;
        // a damaged packet of full size
        if (!take_whole(false))
            return;
    }
}

void TestStreamParser::compact()
{
    // one move of the short unconsumed tail per chunk, not one per packet
    buf_.erase(0, pos_);
    base_ += static_cast<long long>(pos_);
    pos_ = 0;
    const auto keep = std::lower_bound(breaks_.begin(), breaks_.end(), base_);
    breaks_.erase(breaks_.begin(), keep);
}

namespace {

std::vector<TestPacketResult> moved_out(std::span<TestPacketResult> results)
{
    return {std::make_move_iterator(results.begin()), std::make_move_iterator(results.end())};
}

}  // namespace

std::vector<TestPacketResult> TestStreamParser::feed(BytesView data)
{
    return moved_out(feed_in_place(data));
}

std::vector<TestPacketResult> TestStreamParser::feed(BytesView data, double arrival)
{
    return moved_out(feed_in_place(data, arrival));
}

std::span<TestPacketResult> TestStreamParser::feed_in_place(BytesView data)
{
    buf_.append(data);
    results_.reserve((buf_.size() - pos_) / size_);
    used_ = 0;
    scan(false);
    compact();
    return taken();
}

std::span<TestPacketResult> TestStreamParser::feed_in_place(BytesView data, double arrival)
{
    // a chunk's stamp follows its last byte, so the pause before its first byte is shorter than
    // the stamps say by the chunk's own time on the UART; the pause allowed covers that
    if (options_.packet_pause > 0.0 && last_arrival_ && buffered() > 0 && !data.empty() &&
        arrival - *last_arrival_ > options_.packet_pause)
        breaks_.push_back(base_ + static_cast<long long>(buf_.size()));
    if (!data.empty())
        last_arrival_ = arrival;
    return feed_in_place(data);
}

std::vector<TestPacketResult> TestStreamParser::quiet_until(double now)
{
    if (buffered() == 0)
        return {};
    if (options_.packet_pause > 0.0 && last_arrival_ && now - *last_arrival_ <= options_.packet_pause)
        return {};
    used_ = 0;
    scan(true);
    compact();
    return moved_out(taken());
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
    // the whole frame its LEN announces, no more and no less
    const std::size_t len = raw.size() >= FILE_HEADER_LEN ? be16(raw, 4) : 0;
    if (!raw_with_head(r, raw, FILE_OVERHEAD, FILE_MAGIC) || raw.size() != FILE_OVERHEAD + len)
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
    if (awaiting_rssi_) {
        rssi_byte_ = false;  // this once: the frame as it is
        auto results = feed({});
        rssi_byte_ = true;
        return results;
    }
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
    awaiting_rssi_ = false;
    buf_.append(data);
    if (prefix_.empty())
        prefix_.push_back(0);
    const std::size_t from = prefix_.size();
    prefix_.resize(from + data.size());
    std::uint16_t state = prefix_[from - 1];
    std::uint16_t* out = prefix_.data() + from;
    for (unsigned char c : data) {
        state = crc16_step(state, c);
        *out++ = state;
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
        if (type < TYPE_META || type > TYPE_ACK || len > longest_) {
            ++pos_;
            continue;
        }
        const std::size_t total = FILE_OVERHEAD + len;
        if (rest.size() < total)
            break;
        const BytesView frame = rest.substr(0, total);
        // a false header costs a constant, not a CRC over all it announces
        if (be16(frame, total - FILE_CRC_LEN) == span_crc(pos_, pos_ + total - FILE_CRC_LEN)) {
            if (rssi_byte_ && rest.size() == total) {
                awaiting_rssi_ = true;  // its RSSI byte is on its way
                break;
            }
            fill_checked(results.emplace_back(), frame);
            pos_ += total;
            if (rssi_byte_)
                results.back().rssi_byte = byte_at(BytesView(buf_), pos_++);
        } else {
            if (damaged_.size() < MAX_DAMAGED)
                damaged_.push_back({type, static_cast<int>(be16(rest, 2)), len});
            ++pos_;
        }
    }
    buf_.erase(0, pos_);
    prefix_.erase(prefix_.begin(), prefix_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
    return results;
}

}  // namespace lora
