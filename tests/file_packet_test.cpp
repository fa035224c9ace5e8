/*
 * Builds file-transfer frames with known contents and checks what comes back, either from
 * parse_file_packet on one exact frame or from a FileStreamParser fed a stream in pieces. The
 * stream parser carries undecided bytes from one feed to the next, so within a test the order of
 * the feeds matters, and buffered() tells how much it still holds. Damaged frames, false headers
 * and noise are mixed in to show that the real frames behind them still come out in order. For
 * random streams the expected frames come from a plain reference parser given the same chunks.
 */
#include "serial_lib/protocol/packet.h"
#include "test_bytes.h"
#include "reference_parsers.h"

#include <gtest/gtest.h>

#include <random>

using namespace lora;
using lora::test::hex;

namespace {

// Reduces results to their seq numbers, so one vector comparison checks count and order together.
// A result without a seq becomes -1, which no test here expects.
std::vector<int> seqs(const std::vector<FilePacketResult>& results)
{
    std::vector<int> out;
    for (const auto& r : results) {
        EXPECT_TRUE(r.ok);
        out.push_back(r.seq.value_or(-1));
    }
    return out;
}

}  // namespace

TEST(FilePacket, BuildsTheReferenceVectors)
{
    // The seq field has two bytes, so 65537 (0x10001) goes out as 00 01 and the third frame equals
    // the first, CRC included.
    struct Case {
        int type;
        long long seq;
        Bytes payload;
        const char* bytes;
    } cases[] = {
        {TYPE_END, 1, "", "5A 03 00 01 00 00 21 64"},
        {TYPE_DATA, 1, "abc", "5A 02 00 01 00 03 61 62 63 37 C1"},
        {TYPE_END, 65537, "", "5A 03 00 01 00 00 21 64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(build_file_packet(c.type, c.seq, c.payload), hex(c.bytes));
    }
    // The length field has two bytas as well, so 65535 is the largest length it can announce; one
    // byte more must throw instead of wrapping to 0.
    EXPECT_THROW(build_file_packet(TYPE_DATA, 0, Bytes(65536, 'x')), std::invalid_argument);
}

TEST(FilePacket, Crc16CheckValues)
{
    EXPECT_EQ(crc16("123456789"), 0x29B1);
    // With no input the CRC stays at its initial value, so this pins the start value by itself.
    EXPECT_EQ(crc16(""), 0xFFFF);
}

TEST(FilePacket, ParsingRejectsWrongLengthAndMagic)
{
    const Bytes frame = build_file_packet(TYPE_DATA, 7, "hello");
    FilePacketResult r = parse_file_packet(frame);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.ptype, TYPE_DATA);
    EXPECT_EQ(r.seq, 7);
    EXPECT_EQ(r.payload, "hello");
    EXPECT_EQ(r.raw, frame);

    // The input must be exactly one frame: a trailing byte fails it, and so do 7 bytes, one short
    // of the 8 that header and CRC take together.
    EXPECT_FALSE(parse_file_packet(frame + "x").ok);
    Bytes wrong_magic = frame;
    wrong_magic[0] = 0x5B;
    EXPECT_FALSE(parse_file_packet(wrong_magic).ok);
    EXPECT_FALSE(parse_file_packet(frame.substr(0, 7)).ok);
    Bytes bad_crc = frame;
    // Flipping one bit of the CRC leaves header, length and payload intact, so the checksum is the
    // sole reason for the rejection.
    bad_crc.back() = static_cast<char>(bad_crc.back() ^ 1);
    r = parse_file_packet(bad_crc);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.payload, "hello");  // fields are filled whatever the outcome
}

TEST(FileStreamParser, DeliversWholeFramesInOrder)
{
    const Bytes f1 = build_file_packet(TYPE_META, 0, "a.txt|3|x");
    const Bytes f2 = build_file_packet(TYPE_DATA, 1, "abc");
    FileStreamParser p;
    EXPECT_EQ(seqs(p.feed(f1 + f2)), (std::vector<int>{0, 1}));

    const Bytes f3 = build_file_packet(TYPE_DATA, 2, Bytes(100, 'q'));
    // The frame is 6 + 100 + 2 = 108 bytes. Chunks of 13 are cut off at byte 107, so the last
    // chunk has 3 bytes and the final CRC byte is left for the feed after the loop.
    for (std::size_t at = 0; at + 1 < f3.size(); at += 13)
        EXPECT_TRUE(p.feed(BytesView(f3).substr(at, std::min<std::size_t>(13, f3.size() - 1 - at))).empty());
    EXPECT_EQ(seqs(p.feed(f3.substr(f3.size() - 1))), (std::vector<int>{2}));
}

TEST(FileStreamParser, SkipsCorruptAndImplausibleFrames)
{
    const Bytes good = build_file_packet(TYPE_DATA, 9, "payload");
    Bytes flipped = build_file_packet(TYPE_DATA, 8, "payload");
    flipped.back() = static_cast<char>(flipped.back() ^ 0x01);
    FileStreamParser p;
    EXPECT_EQ(seqs(p.feed(flipped + good)), (std::vector<int>{9}));

    // implausible headers are dropped at once, without waiting for their announced length
    for (const char* header : {"5A 02 00 01 10 01", "5A 00 00 01 00 02", "5A 05 00 01 00 02"}) {
        SCOPED_TRACE(header);
        // The first header announces 0x1001 = 4097 payload bytes, the other two carry types 0 and
        // 5. A parser that waited for the announced length would return nothing from this single
        // feed.
        FileStreamParser q;
        EXPECT_EQ(seqs(q.feed(hex(header) + good)), (std::vector<int>{9}));
        EXPECT_EQ(q.buffered(), 0u);
    }

    // None of these bytes is 5A, so none can start a frame and nothing needs to be kept for the
    // next feed.
    FileStreamParser noise;
    EXPECT_TRUE(noise.feed(hex("00 11 A5 FF 5B 12")).empty());
    EXPECT_EQ(noise.buffered(), 0u);
    EXPECT_EQ(seqs(noise.feed(good)), (std::vector<int>{9}));
}

TEST(FileStreamParser, AFalseHeaderHoldsLaterFramesBackThenReleasesThem)
{
    // a stray 5A followed by bytes that read as a DATA header announcing 300 payload bytes
    const Bytes false_header = hex("5A 02 00 05 01 2C");
    std::vector<Bytes> frames;
    Bytes stream = false_header;
    for (int seq = 1; seq <= 5; ++seq) {
        frames.push_back(build_file_packet(TYPE_DATA, seq, Bytes(20, static_cast<char>('a' + seq))));
        stream += frames.back();
    }
    ASSERT_LT(stream.size(), 6u + 300 + 2);
    FileStreamParser p;
    // Each real frame is 6 + 20 + 2 = 28 bytes, so the stream holds 6 + 5 * 28 = 146 bytes, while
    // the false header asks for 308. The parser cannot rule it out yet and must wait.
    EXPECT_TRUE(p.feed(stream).empty());
    // once 6 + 300 + 2 bytes are there, the false frame fails its CRC and the real ones come out
    const Bytes filler(6 + 300 + 2 - stream.size(), '\0');
    EXPECT_EQ(seqs(p.feed(filler)), (std::vector<int>{1, 2, 3, 4, 5}));
    // where no frame can be longer than the slices (a transfer's own stream), it holds none back
    FileStreamParser bounded;
    // With 20 as the longest payload, the announced 300 is impossible, so the false header is
    // dropped without waiting for its bytes.
    bounded.set_longest_payload(20);
    EXPECT_EQ(seqs(bounded.feed(stream)), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(bounded.buffered(), 0u);
}

TEST(FileStreamParser, AgreesWithThePlainAlgorithmOnHostileStreams)
{
    // false headers announcing long payloads among real frames, fed in odd chunks: the same
    // frames must come out as from the plain algorithm, which checks a CRC over every candidate
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        Bytes stream;
        for (int i = 0; i < 40; ++i) {
            switch (rng() % 3) {
            case 0:
                // The explicit length 4 keeps the zero byte, which would otherwise end the
                // literal. The two random bytes announce up to 0x10FF = 4351 payload bytes.
                stream += Bytes("\x5A\x02\x00\x01", 4) + static_cast<char>(rng() % 17) + static_cast<char>(rng());
                break;
            case 1:
                stream += build_file_packet(TYPE_DATA, i, Bytes(rng() % 200, static_cast<char>(rng())));
                break;
            default:
                for (int k = rng() % 30; k > 0; --k)
                    stream += static_cast<char>(rng());
            }
        }
        FileStreamParser fast;
        Bytes ref_buf;
        std::vector<FilePacketResult> got, want;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t step = 1 + rng() % 300;
            // Steps run from 1 to 300 bytes; substr shortens the last chunk, and `at` may then
            // pass the end of the stream, which ends the loop.
            const BytesView chunk = BytesView(stream).substr(at, step);
            for (auto& r : fast.feed(chunk))
                got.push_back(std::move(r));
            for (auto& r : reference::parse_file_stream(ref_buf, chunk))
                want.push_back(std::move(r));
            at += step;
        }
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].raw, want[i].raw);
            EXPECT_EQ(got[i].payload, want[i].payload);
            EXPECT_EQ(got[i].seq, want[i].seq);
        }
        // Both must also hold back the same number of bytes at the end, where a candidate frame
        // may still be unfinished.
        EXPECT_EQ(fast.buffered(), ref_buf.size());
    }
}

// the RX module's RSSI byte behind every frame is taken off, even where it looks like a frame
// start, whatever the chunks; a last frame whose byte never comes is delivered on the give-up
TEST(FileStreamParser, TakesTheRssiByteOffBehindEveryFrame)
{
    std::mt19937 rng(3);
    Bytes stream;
    std::vector<Bytes> frames;
    // 5A is the byte a frame starts with, so a parser that searched for the next frame without
    // first taking the RSSI byte off could begin one byte early.
    const char rssi[] = {'\x5A', '\xA5', '\x00', '\xC8'};
    for (int seq = 0; seq < 40; ++seq) {
        Bytes payload(static_cast<std::size_t>(rng() % 50), '\0');
        for (char& c : payload)
            c = static_cast<char>(rng());
        frames.push_back(build_file_packet(TYPE_DATA, seq, payload));
        stream += frames.back() + rssi[seq % 4];
    }
    // Chunks of 1 part each frame from its RSSI byte; 4096 is more than the whole stream (at most
    // 40 * 58 bytes), so everything comes in one feed.
    for (std::size_t chunk : {1u, 7u, 64u, 4096u}) {
        SCOPED_TRACE(chunk);
        FileStreamParser p(true);
        std::vector<FilePacketResult> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            for (auto& r : p.feed(BytesView(stream).substr(at, chunk)))
                got.push_back(std::move(r));
        ASSERT_EQ(got.size(), frames.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].raw, frames[i]);
            ASSERT_TRUE(got[i].rssi_byte);
            EXPECT_EQ(*got[i].rssi_byte, static_cast<std::uint8_t>(rssi[i % 4]));
        }
        EXPECT_EQ(p.buffered(), 0u);
    }
    FileStreamParser p(true);
    const Bytes end = build_file_packet(TYPE_END, 41, {});
    EXPECT_TRUE(p.feed(end).empty()) << "its RSSI byte may still come";
    const auto last = p.give_up_pending();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].raw, end);
    EXPECT_FALSE(last[0].rssi_byte);
}
