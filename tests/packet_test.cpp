/*
 * Pins the test packet's bytes, then checks that a byte stream is cut back into the same packets.
 * The stream tests join packets from build_test_packet and feed them to TestStreamParser in
 * various chunks, with noise, damage or RSSI bytes mixed in. Since builder and parser could go
 * wrong alike, the fixed byte vectors and CRC values anchor the rest. A parser holds unfinished
 * bytes between calls, so every stream gets a fresh one, fed in order.
 */
#include "serial_lib/protocol/packet.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

using namespace lora;
using lora::test::hex;

namespace {

// Packets from up to but not including to, back to back; a seq past 255 wraps in the packet's one
// sequence byte.
Bytes join_packets(int from, int to, std::size_t size)
{
    Bytes all;
    for (int seq = from; seq < to; ++seq)
        all += build_test_packet(seq, static_cast<long long>(size));
    return all;
}

}  // namespace

TEST(TestPacket, BuildsTheReferenceVectors)
{
    // The payload counts up from the sequence byte, which is seq modulo 256: 300 gives 2C, then 2C
    // 2D 2E 2F 30 for size 8. So -1 must build the same bytes as 255.
    struct Case {
        long long seq, size;
        const char* bytes;
    } cases[] = {
        {0, 4, "A5 00 00 88"},
        {1, 8, "A5 01 01 02 03 04 05 14"},
        {255, 4, "A5 FF FF AC"},
        {300, 8, "A5 2C 2C 2D 2E 2F 30 01"},
        {7, 8, "A5 07 07 08 09 0A 0B 4E"},
        {-1, 4, "A5 FF FF AC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seq " << c.seq << " size " << c.size);
        EXPECT_EQ(build_test_packet(c.seq, c.size), hex(c.bytes));
    }
}

TEST(TestPacket, RefusesSizesBelowFour)
{
    // Caught by hand so the message can be compared too; FAIL() catches a build that returns
    // normally.
    try {
        build_test_packet(5, 3);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "測試封包大小至少要 4 bytes (目前 3)");
    }
}

TEST(TestPacket, Crc8CheckValues)
{
    EXPECT_EQ(crc8("123456789"), 0xF4);
    EXPECT_EQ(crc8(""), 0x00);
}

TEST(TestPacket, ParsingJudgesCrcAndContentSeparately)
{
    const Bytes good = build_test_packet(9, 16);
    TestPacketResult r = parse_test_packet(good);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.seq, 9);
    EXPECT_EQ(r.size, 16u);
    EXPECT_EQ(r.crc_ok, true);
    EXPECT_EQ(r.raw, good);

    // altered payload with a recomputed CRC: only the content check catches it
    Bytes altered = good;
    // Byte 5 lies in the payload, where seq 9 puts 0C; the flip makes it 4C, which no longer
    // counts up from 9.
    altered[5] = static_cast<char>(altered[5] ^ 0x40);
    altered.back() = static_cast<char>(crc8(BytesView(altered).substr(0, altered.size() - 1)));
    r = parse_test_packet(altered);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.crc_ok, true);

    Bytes bad_crc = good;
    bad_crc.back() = static_cast<char>(bad_crc.back() ^ 1);
    r = parse_test_packet(bad_crc);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.crc_ok, false);
    EXPECT_EQ(r.seq, 9);

    // Too short for a packet: the fields stay empty rather than zero, and only the raw bytes are
    // kept.
    r = parse_test_packet(hex("A5 00 00"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.seq.has_value());
    EXPECT_FALSE(r.size.has_value());
    EXPECT_FALSE(r.crc_ok.has_value());
    EXPECT_EQ(r.raw, hex("A5 00 00"));

    r = parse_test_packet(hex("A4 00 00 88"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.seq.has_value());
}

TEST(TestStreamParser, ReassemblesAcrossChunksAndSkipsNoise)
{
    const Bytes p = build_test_packet(3, 8);
    TestStreamParser parser(8);
    EXPECT_TRUE(parser.feed(p.substr(0, 5)).empty());
    auto r = parser.feed(p.substr(5));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].ok);
    EXPECT_EQ(r[0].seq, 3);

    // Without an A5 nothing here can begin a packet, so the parser must not hold these bytes back.
    EXPECT_TRUE(parser.feed(hex("00 11 22 33 44")).empty());
    EXPECT_EQ(parser.buffered(), 0u);

    r = parser.feed(hex("01 02 03") + join_packets(0, 3, 8));
    ASSERT_EQ(r.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(r[static_cast<std::size_t>(i)].ok);
        EXPECT_EQ(r[static_cast<std::size_t>(i)].seq, i);
    }
}

TEST(TestStreamParser, SameResultsWhateverTheChunking)
{
    // 300 packets take the sequence byte past its wrap, so packet 256 reads 0 again. With 13
    // payload bytes, packets 153 to 165 also carry A5 inside the payload, which must not be taken
    // for a new start. The two leading bytes keep chunks of 16 out of step with the packets.
    const Bytes stream = hex("FF 00") + join_packets(0, 300, 16) + hex("12");
    for (std::size_t chunk : {1u, 19u, 29u, 16u, 1024u}) {
        SCOPED_TRACE(chunk);
        TestStreamParser parser(16);
        std::vector<TestPacketResult> all;
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            for (auto& r : parser.feed(BytesView(stream).substr(at, chunk)))
                all.push_back(r);
        ASSERT_EQ(all.size(), 300u);
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_TRUE(all[i].ok);
            EXPECT_EQ(all[i].seq, static_cast<int>(i % 256));
        }
    }
}

// The receive path takes the results the parser keeps from one chunk to the next: they are the
// ones feed() hands on, field by field, on clean and damaged streams however they are cut, and
// with the RSSI byte behind most packets (a module's bursts of one to three packets with a pause
// behind each, every other burst's last packet without it).
TEST(TestStreamParser, ResultsKeptInPlaceAreTheOnesHandedOn)
{
    struct Arrival {
        Bytes data;
        double at;
    };
    // Feeds both parsers the same arrivals and leaves the in-place results in kept for further
    // checks. A failed ASSERT returns from this lambda only, not from the test.
    const auto compare = [](const std::vector<Arrival>& arrivals, TestStreamOptions options, std::vector<TestPacketResult>& kept) {
        TestStreamParser handing(32, options), keeping(32, options);
        std::vector<TestPacketResult> handed;
        for (const Arrival& a : arrivals) {
            for (TestPacketResult& r : handing.feed(a.data, a.at))
                handed.push_back(r);
            for (const TestPacketResult& r : keeping.feed_in_place(a.data, a.at))
                kept.push_back(r);
        }
        // Both parsers hear of the same second of silence, so results still held back at the end
        // are compared as well.
        const double quiet = arrivals.back().at + 1.0;
        for (auto& r : handing.quiet_until(quiet))
            handed.push_back(r);
        for (auto& r : keeping.quiet_until(quiet))
            kept.push_back(r);
        const auto fields = [](const TestPacketResult& r) {
            return std::tuple(r.ok, r.seq, r.size, r.crc_ok, r.raw, r.rssi_byte);
        };
        ASSERT_EQ(kept.size(), handed.size());
        EXPECT_GE(handed.size(), 150u);
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(fields(kept[i]), fields(handed[i])) << "packet " << i;
    };

    std::mt19937 rng(7);
    Bytes damaged = hex("FF 00") + join_packets(0, 200, 32);
    // A step of 97 is three packets and a byte, so the damage moves through the packet. Every
    // third hit, first at 234, also erases one to three bytes; at + 8 < size keeps that erase
    // inside the stream.
    for (std::size_t at = 40; at + 8 < damaged.size(); at += 97) {
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (rng() % 8)));  // a flipped bit
        if (at % 3 == 0)
            damaged.erase(at + 5, 1 + rng() % 3);  // bytes lost
    }
    for (const Bytes& stream : {join_packets(0, 300, 32), damaged})
        for (std::size_t chunk : {1u, 33u, 165u, 1024u}) {
            SCOPED_TRACE(testing::Message() << (stream == damaged ? "damaged" : "clean") << ", chunks of " << chunk);
            std::vector<Arrival> arrivals;
            for (std::size_t at = 0; at < stream.size(); at += chunk)
                arrivals.push_back({stream.substr(at, chunk), 0.001 * static_cast<double>(at)});
            std::vector<TestPacketResult> kept;
            compare(arrivals, {}, kept);
        }

    SCOPED_TRACE("bursts with the RSSI byte");
    std::vector<Arrival> bursts;
    std::vector<bool> with_byte;
    double t = 0.0;
    for (int seq = 0, burst = 0; seq < 200; ++burst, t += 0.5) {
        Bytes data;
        for (int k = 0; k <= burst % 3 && seq < 200; ++k, ++seq) {
            // A packet followed by another in its planned burst has the byte; the last one only in
            // odd bursts. Burst 2 gives yes, yes, no; burst 1 gives yes, yes.
            with_byte.push_back(k < burst % 3 || burst % 2 == 1);
            data += build_test_packet(seq, 32) + (with_byte.back() ? "\xC4" : "");
        }
        bursts.push_back({data, t});
    }
    std::vector<TestPacketResult> kept;
    compare(bursts, {0.021, true}, kept);
    // Checked again because compare may have returned early, and the loop indexes both lists
    // together.
    ASSERT_EQ(kept.size(), with_byte.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_TRUE(kept[i].ok) << "packet " << i;
        EXPECT_EQ(kept[i].rssi_byte, with_byte[i] ? std::optional<std::uint8_t>(0xC4) : std::nullopt) << "packet " << i;
    }
}

// one byte of packet 3 lost on the link, all in one chunk (no arrival times to go by): 3 is
// taken short, damaged, and 4 onwards are found whole; a lost magic byte costs packet 3 alone
class LostByteCase : public testing::TestWithParam<std::size_t> {};

TEST_P(LostByteCase, DamagesOnePacketAndSparesTheNext)
{
    const std::size_t size = GetParam();
    // Starts at 1, as losing byte 0, the magic byte, ends differently and is tested below.
    for (std::size_t lost = 1; lost < size; ++lost) {
        SCOPED_TRACE(testing::Message() << "lost byte " << lost << " of packet 3");
        Bytes stream = join_packets(0, 10, size);
        stream.erase(3 * size + lost, 1);
        TestStreamParser parser(size);
        auto r = parser.feed(stream);
        ASSERT_EQ(r.size(), 10u);
        for (std::size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(r[i].ok, i != 3);
            EXPECT_EQ(r[i].size, i == 3 ? size - 1 : size);
            if (i != 3 || lost != 1) {  // losing the sequence byte leaves the first payload byte, the same
                EXPECT_EQ(r[i].seq, static_cast<int>(i));
            }
        }
        EXPECT_EQ(parser.buffered(), 0u);
    }

    Bytes stream = join_packets(0, 10, size);
    // Without its A5 the rest of packet 3 is skipped as noise, not reported as damaged: nine
    // results, and r[3] is packet 4.
    stream.erase(3 * size, 1);
    TestStreamParser parser(size);
    auto r = parser.feed(stream);
    ASSERT_EQ(r.size(), 9u);
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_TRUE(r[i].ok);
        EXPECT_EQ(r[i].seq, static_cast<int>(i < 3 ? i : i + 1));
    }
}

// Size 4 is the smallest allowed, with a single payload byte, so a loss there leaves just three
// bytes.
INSTANTIATE_TEST_SUITE_P(OfferedSizes, LostByteCase, testing::Values(4u, 8u, 16u, 32u));
