#include "serial_lib/file_transfer/file_frames.h"
#include "serial_lib/file_transfer/file_receiver.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/file_transfer/transfer_names.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/base/utf8_path.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace lora;
using lora::test::hex;
using lora::test::read_file;
using lora::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Progress = std::pair<std::uint64_t, std::uint64_t>;

const std::string EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";

struct Frame {
    int type, seq;
    Bytes payload;
};

// the frames of a file as they cross the wire, cut out of the bytes again, with what each frame
// says of itself and the progress its DATA frames report
struct SendResult {
    std::vector<Frame> frames;
    std::vector<std::tuple<std::string, int, std::size_t>> sent;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

SendResult send_frames(const fs::path& file, std::size_t chunk, bool stop_first = false)
{
    FileFrames frames(path_utf8(file), chunk);
    if (stop_first)
        frames.stop_data();
    SendResult result;
    Bytes wire;
    while (const std::optional<FileFrame> f = frames.next()) {
        wire += f->bytes;
        result.sent.emplace_back(f->type_name, f->seq, f->bytes.size());
        if (f->ptype == TYPE_DATA)
            result.progress.push_back({f->content_sent, frames.size()});
        EXPECT_EQ(f->last, f->ptype == TYPE_END);
    }
    EXPECT_FALSE(frames.next().has_value());  // nothing after END

    FileStreamParser parser;
    for (const FilePacketResult& r : parser.feed(wire))
        result.frames.push_back({*r.ptype, *r.seq, r.payload});
    return result;
}

}  // namespace

TEST(FileFrames, MetaDataAndEnd)
{
    TempDir dir;
    struct Case {
        const char* name;
        Bytes content;
        std::size_t chunk;
        std::vector<std::size_t> slices;
    } cases[] = {
        {"empty file", "", 32, {}},
        {"exactly one slice", Bytes(32, 'x'), 32, {32}},
        {"a.txt of 40 bytes", Bytes(40, 'y'), 32, {32, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.write("a.txt", c.content);
        const SendResult r = send_frames(file, c.chunk);
        const std::string md5 = bytes_md5(c.content);
        ASSERT_EQ(r.frames.size(), c.slices.size() + 2);
        EXPECT_EQ(r.frames.front().type, TYPE_META);
        EXPECT_EQ(r.frames.front().seq, 0);
        EXPECT_EQ(r.frames.front().payload, "a.txt|" + std::to_string(c.content.size()) + "|" + md5);
        Bytes joined;
        for (std::size_t i = 0; i < c.slices.size(); ++i) {
            const Frame& f = r.frames[i + 1];
            EXPECT_EQ(f.type, TYPE_DATA);
            EXPECT_EQ(f.seq, static_cast<int>(i + 1));
            EXPECT_EQ(f.payload.size(), c.slices[i]);
            joined += f.payload;
        }
        EXPECT_EQ(joined, c.content);
        EXPECT_EQ(r.frames.back().type, TYPE_END);
        EXPECT_EQ(r.frames.back().seq, static_cast<int>(c.slices.size() + 1));
        EXPECT_EQ(r.frames.back().payload, md5);

        ASSERT_EQ(r.sent.size(), r.frames.size());
        EXPECT_EQ(r.sent.front(), std::make_tuple(std::string("META"), 0, 8 + r.frames.front().payload.size()));
        EXPECT_EQ(r.sent.back(), std::make_tuple(std::string("END"), r.frames.back().seq, std::size_t{40}));
        EXPECT_EQ(r.progress.size(), c.slices.size());
        if (!r.progress.empty()) {
            EXPECT_EQ(r.progress.back(), Progress(c.content.size(), c.content.size()));
        }
    }
}

TEST(FileFrames, SequenceNumbersWrapAfter65535)
{
    TempDir dir;
    const fs::path file = dir.write("big.bin", Bytes(65536, 'w'));
    const SendResult r = send_frames(file, 1);
    ASSERT_EQ(r.frames.size(), 65538u);
    EXPECT_EQ(r.frames[65535].seq, 65535);
    EXPECT_EQ(r.frames[65536].type, TYPE_DATA);
    EXPECT_EQ(r.frames[65536].seq, 0);
    EXPECT_EQ(r.frames.back().type, TYPE_END);
    EXPECT_EQ(r.frames.back().seq, 1);
}

TEST(FileFrames, AfterStopOnlyMetaAndEnd)
{
    TempDir dir;
    const fs::path file = dir.write("s.bin", Bytes(100, 's'));
    const SendResult r = send_frames(file, 32, true);
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[0].type, TYPE_META);
    EXPECT_EQ(r.frames[1].type, TYPE_END);
    EXPECT_EQ(r.frames[1].seq, 1);
    EXPECT_EQ(r.frames[1].payload, bytes_md5(Bytes(100, 's')));
}

TEST(FileFrames, NonAsciiNamesTravelAsUtf8)
{
    TempDir dir;
    const std::string name = "測試檔 ü.bin";
    const fs::path file = dir.write(name, "abc");
    const SendResult r = send_frames(file, 32);
    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(r.frames.front().payload, name + "|3|" + bytes_md5("abc"));
}

TEST(FileFrames, AMissingFileFailsBeforeAnyFrame)
{
    EXPECT_THROW(FileFrames("/no/such/file.bin", 32), std::exception);
}

// ---- receiver ----

namespace {

struct Reports {
    std::vector<std::string> packets;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    int completions = 0;
    std::string path;
    bool ok = false;
    ReceiveInfo info;
    std::vector<std::string> errors;
};

std::unique_ptr<FileReceiver> make_receiver(const std::string& dir, Reports& rep)
{
    auto r = std::make_unique<FileReceiver>(
        dir, [&rep](std::uint64_t a, std::uint64_t b) { rep.progress.push_back({a, b}); },
        [&rep](const std::string& path, bool ok, const ReceiveInfo& info) {
            ++rep.completions;
            rep.path = path;
            rep.ok = ok;
            rep.info = info;
        },
        [&rep](const std::string& name, int seq, bool ok, std::size_t) {
            rep.packets.push_back(name + ":" + std::to_string(seq) + (ok ? "" : "!"));
        });
    r->on_error = [&rep](const std::string& m) { rep.errors.push_back(m); };
    return r;
}

Bytes meta(const std::string& name, const Bytes& content)
{
    return build_file_packet(TYPE_META, 0, name + "|" + std::to_string(content.size()) + "|" + bytes_md5(content));
}

Bytes data(int seq, const Bytes& payload) { return build_file_packet(TYPE_DATA, seq, payload); }
Bytes end(int seq, const Bytes& content) { return build_file_packet(TYPE_END, seq, bytes_md5(content)); }

}  // namespace

TEST(FileReceiver, AnEmptyFileIsWrittenAndJudgedComplete)
{
    TempDir dir;
    Reports rep;
    auto r = make_receiver(dir.str(), rep);
    r->feed(meta("f.bin", "") + end(1, ""));
    ASSERT_EQ(rep.completions, 1);
    EXPECT_TRUE(rep.ok);
    EXPECT_EQ(rep.info.lost_count, 0);
    EXPECT_EQ(rep.info.actual_md5, EMPTY_MD5);
    EXPECT_EQ(fs::path(rep.path), dir.path() / "recv_f.bin");
    EXPECT_TRUE(fs::exists(dir.path() / "recv_f.bin"));
    EXPECT_EQ(fs::file_size(dir.path() / "recv_f.bin"), 0u);
    EXPECT_EQ(rep.packets, (std::vector<std::string>{"META:0", "END:1"}));
}

TEST(FileReceiver, GapsAndRepeatsAreCounted)
{
    TempDir dir;
    {
        Reports rep;
        auto r = make_receiver(dir.str(), rep);
        r->feed(meta("g.bin", "AAABBBCCC") + data(1, "AAA") + data(3, "CCC") + end(4, "AAABBBCCC"));
        ASSERT_EQ(rep.completions, 1);
        EXPECT_FALSE(rep.ok);
        EXPECT_EQ(rep.info.lost_count, 1);
        EXPECT_EQ(rep.info.chunks_received, 2u);
        // incomplete: kept as .partial with every slice at its place, never under the final name
        EXPECT_FALSE(fs::exists(dir.path() / "recv_g.bin"));
        EXPECT_EQ(fs::path(rep.path), dir.path() / "recv_g.bin.partial");
        EXPECT_EQ(read_file(dir.path() / "recv_g.bin.partial"), Bytes("AAA") + Bytes(3, '\0') + "CCC");
        ASSERT_EQ(rep.info.gaps.size(), 1u);
        EXPECT_EQ(rep.info.gaps[0].first, 2);
        EXPECT_EQ(rep.info.gaps[0].last, 2);
        EXPECT_EQ(rep.info.gaps[0].from_byte, 3u);
        EXPECT_EQ(rep.info.gaps[0].to_byte, 6u);
        EXPECT_NE(rep.info.actual_md5, rep.info.expected_md5);
    }
    {
        // a slice received twice is a duplicate: ignored, not 65535 lost
        Reports rep;
        auto r = make_receiver(dir.str(), rep);
        int duplicates = 0;
        r->on_duplicate = [&](const std::string&, int seq, bool, std::size_t) { duplicates += seq == 2; };
        r->feed(meta("r.bin", "AAABBB") + data(1, "AAA") + data(2, "BBB") + data(2, "BBB"));
        EXPECT_EQ(r->lost_count(), 0);
        EXPECT_EQ(duplicates, 1);
        EXPECT_EQ(r->received_bytes(), 6u);
        EXPECT_EQ(rep.progress.back(), Progress(6, 6));
        r->feed(end(3, "AAABBB"));
        EXPECT_TRUE(rep.ok);
        EXPECT_EQ(read_file(dir.path() / "recv_r.bin"), "AAABBB");
    }
}

// The receiver's rules as a table: a stream of frames (fed in one piece, then a quiet line), and
// what the one transfer of interest must come to.
TEST(FileReceiver, RulesForWhatArrives)
{
    const Bytes abc = "AAABBBCCC";
    std::string big;  // 70,000 one-byte slices: the 16-bit seq wraps once
    for (int i = 0; i < 70000; ++i)
        big += static_cast<char>('a' + i % 26);
    auto all_slices = [](const std::string& name, const Bytes& content) {
        Bytes s = meta(name, content);
        for (std::size_t i = 0; i < content.size(); ++i)
            s += data(static_cast<int>((i + 1) % 65536), content.substr(i, 1));
        return s + end(static_cast<int>((content.size() + 1) % 65536), content);
    };
    struct Case {
        const char* name;
        Bytes stream;
        std::string stored;   // file name in the folder
        Bytes content;        // what it must hold
        bool ok;
        long long lost;
        std::uint64_t excess;
        int completions;
    };
    const Case cases[] = {
        {"backward seq is a late slice, not 65535 lost",
         meta("b.bin", abc) + data(1, "AAA") + data(3, "CCC") + data(2, "BBB") + end(4, abc),
         "recv_b.bin", abc, true, 0, 0, 1},
        {"a bar in the name", all_slices("x|y.txt", "hello"), "recv_x_y.txt", "hello", true, 0, 0, 1},
        {"70,000 slices in order", all_slices("big.txt", big), "recv_big.txt", big, true, 0, 0, 1},
        {"excess DATA is dropped and named",
         meta("e.bin", "AB") + data(1, "AB") + data(2, "CDEFG") + end(3, "AB"),
         "recv_e.bin", "AB", false, 0, 5, 1},
        {"a stray false header, then a whole transfer and a quiet line",
         hex("5A 02 00 00 10 00") + all_slices("s.bin", "stray"), "recv_s.bin", "stray", true, 0, 0, 1},
        {"frames after END in the same chunk start the next transfer",
         all_slices("first.bin", "one") + all_slices("second.bin", "two"), "recv_second.bin", "two",
         true, 0, 0, 2},
        {"a lost last slice is counted from END",
         meta("t.bin", abc) + data(1, "AAA") + data(2, "BBB") + end(4, abc), "recv_t.bin.partial", "AAABBB",
         false, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Reports rep;
        auto r = make_receiver(dir.str(), rep);
        r->feed(c.stream);
        r->check_stalled(1e18);  // long after the last byte: nothing may stay held back
        ASSERT_EQ(rep.completions, c.completions);
        EXPECT_EQ(rep.ok, c.ok) << format_verdict(rep.ok, rep.info);
        EXPECT_EQ(rep.info.lost_count, c.lost);
        EXPECT_EQ(rep.info.excess_bytes, c.excess);
        EXPECT_EQ(fs::path(rep.path).filename(), utf8_path(c.stored));
        EXPECT_EQ(read_file(dir.path() / utf8_path(c.stored)), c.content);
        EXPECT_TRUE(rep.errors.empty());
    }
}

TEST(FileReceiver, LongNamesAreShortenedToFit)
{
    struct Case {
        std::string announced;
        std::string ending;  // what the stored name must end with
    } cases[] = {
        {std::string(251, 'n'), "nnn"},
        {std::string(300, 'n') + ".txt", "n.txt"},
        {[] { std::string s; for (int i = 0; i < 83; ++i) s += "測"; return s + ".txt"; }(), "測.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced.size());
        const std::string stored = received_file_name(c.announced);
        EXPECT_LE(stored.size(), MAX_STORED_NAME);
        EXPECT_EQ(stored.rfind("recv_", 0), 0u);
        EXPECT_EQ(stored.substr(stored.size() - c.ending.size()), c.ending);
        EXPECT_EQ(utf8_drop_invalid(stored), stored) << "a character was cut in half";

        TempDir dir;
        Reports rep;
        auto r = make_receiver(dir.str(), rep);
        r->feed(meta(c.announced, "hi") + data(1, "hi") + end(2, "hi"));
        ASSERT_EQ(rep.completions, 1);
        EXPECT_TRUE(rep.ok) << format_verdict(rep.ok, rep.info);
        EXPECT_EQ(read_file(dir.path() / utf8_path(stored)), "hi");
    }
}

TEST(FileReceiver, AFileThatCannotBeWrittenSaysSo)
{
    TempDir dir;
    Reports rep;
    auto r = make_receiver(dir.str(), rep);
    // the save folder goes between META and END, and a file stands in its place
    const fs::path inbox = dir.path() / "inbox";
    r->save_dir = path_utf8(inbox);
    r->feed(meta("w.bin", "hi") + data(1, "hi"));
    fs::remove_all(inbox);
    std::ofstream(inbox) << "x";
    r->feed(end(2, "hi"));
    ASSERT_EQ(rep.completions, 1);
    EXPECT_FALSE(rep.ok);
    EXPECT_FALSE(rep.info.write_error.empty());
    EXPECT_EQ(rep.info.actual_md5, rep.info.expected_md5) << "the content itself arrived whole";
    EXPECT_EQ(format_verdict(rep.ok, rep.info).rfind("⚠️ 儲存失敗: ", 0), 0u);
}

TEST(FileReceiver, OnlyThePlainFinalNameIsUsed)
{
    struct Case {
        std::string announced, stored;
    } cases[] = {
        {"../x.bin", "recv_x.bin"},
        {"..\\..\\windows\\evil.dll", "recv_evil.dll"},
        {"C:\\x.txt", "recv_x.txt"},
        {"c:x.txt", "recv_c_x.txt"},
        {"report.txt:hidden", "recv_report.txt_hidden"},
        {"a<b>c?d*e\"f", "recv_a_b_c_d_e_f"},
        {std::string("bell\x07tab\tnul") + '\0' + "end", "recv_bell_tab_nul_end"},
        {"CON", "recv_CON"},
        {"NUL.txt", "recv_NUL.txt"},
        {"", "recv_unnamed"},
        {".", "recv_unnamed"},
        {"..", "recv_unnamed"},
        {"dir/", "recv_unnamed"},
        {"name. . ", "recv_name"},
        {"報告 ü.txt", "recv_報告 ü.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        EXPECT_EQ(received_file_name(c.announced), c.stored);
    }

    // and end to end: whatever the name, the file lands directly in save_dir, and a name taken
    // already gets a number instead of replacing that file
    TempDir dir;
    const fs::path inner = dir.path() / "inbox";
    std::map<std::string, int> taken;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        Reports rep;
        auto r = make_receiver(path_utf8(inner), rep);
        r->feed(meta(c.announced, "hi") + data(1, "hi") + end(2, "hi"));
        ASSERT_EQ(rep.completions, 1);
        EXPECT_TRUE(rep.ok);
        EXPECT_EQ(utf8_path(rep.path).parent_path(), inner);
        const int before = taken[c.stored]++;
        const std::string expected =
            before == 0 ? c.stored : c.stored + " (" + std::to_string(before) + ")";
        EXPECT_EQ(path_utf8(utf8_path(rep.path).filename()), expected);
    }
    // every transfer kept its own file, and nothing was created beside the inbox
    EXPECT_EQ(std::distance(fs::directory_iterator(inner), fs::directory_iterator{}),
              static_cast<std::ptrdiff_t>(std::size(cases)));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(FileReceiver, MalformedMetaIsIgnored)
{
    TempDir dir;
    Reports rep;
    auto r = make_receiver(dir.str(), rep);
    r->feed(build_file_packet(TYPE_META, 0, "b.txt|3"));
    r->feed(build_file_packet(TYPE_META, 0, "b.txt|three|" + bytes_md5("abc")));
    r->feed(build_file_packet(TYPE_META, 0, "c.txt|-3|" + bytes_md5("abc")));
    EXPECT_FALSE(r->filename().has_value());
    r->feed(data(1, "abc") + end(2, "abc"));
    EXPECT_EQ(rep.completions, 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // DATA and END without a META belong to no transfer: counted as such, nothing more
    EXPECT_EQ(r->frames_without_meta(), 2);
    EXPECT_TRUE(rep.progress.empty());
}

TEST(FileFrames, ASliceSizeOutsideTheFrameIsRefused)
{
    TempDir dir;
    const fs::path file = dir.write("a.txt", "abc");
    for (std::size_t chunk : {std::size_t{0}, FILE_MAX_PAYLOAD + 1})
        EXPECT_THROW(FileFrames(path_utf8(file), chunk), std::invalid_argument);
}

TEST(FileReceiver, ASaveFolderChangeAppliesFromTheNextMeta)
{
    TempDir dir;
    Reports rep;
    auto r = make_receiver(path_utf8(dir.path() / "first"), rep);
    r->feed(meta("a.bin", "x") + data(1, "x"));
    r->save_dir = path_utf8(dir.path() / "second");
    r->feed(end(2, "x"));
    EXPECT_TRUE(fs::exists(dir.path() / "first" / "recv_a.bin"));
    r->feed(meta("b.bin", "y") + data(1, "y") + end(2, "y"));
    EXPECT_TRUE(fs::exists(dir.path() / "second" / "recv_b.bin"));
    EXPECT_EQ(rep.completions, 2);
}

TEST(FileReceiver, TestPacketBytesProduceNoReports)
{
    TempDir dir;
    Reports rep;
    auto r = make_receiver(dir.str(), rep);
    Bytes stream;
    for (int seq = 0; seq < 300; ++seq) {
        Bytes p(32, '\0');
        p[0] = static_cast<char>(0xA5);
        for (std::size_t i = 1; i < p.size(); ++i)
            p[i] = static_cast<char>(seq + static_cast<int>(i));
        stream += p;
    }
    r->feed(stream);
    EXPECT_TRUE(rep.packets.empty());
    EXPECT_TRUE(rep.errors.empty());
}

TEST(FileReceiver, AnUnwritableFolderIsReportedAndTheNextTransferWorks)
{
    TempDir dir;
    const fs::path blocker = dir.write("not-a-folder", "x");
    Reports rep;
    auto r = make_receiver(path_utf8(blocker / "sub"), rep);
    r->feed(meta("a.bin", "abc") + data(1, "abc") + end(2, "abc"));
    ASSERT_EQ(rep.errors.size(), 1u);
    EXPECT_EQ(rep.completions, 0);  // the END of a transfer without a folder is ignored
    EXPECT_EQ(rep.packets.size(), 3u);  // every packet of the chunk was still handled

    r->save_dir = path_utf8(dir.path() / "ok");
    r->feed(meta("a.bin", "abc") + data(1, "abc") + end(2, "abc"));
    ASSERT_EQ(rep.completions, 1);
    EXPECT_TRUE(rep.ok);
    EXPECT_EQ(read_file(dir.path() / "ok" / "recv_a.bin"), "abc");

    // without an error callback the failure reaches the caller, after the whole chunk
    r->on_error = nullptr;
    r->save_dir = path_utf8(blocker / "sub");
    EXPECT_THROW(r->feed(meta("b.bin", "abc") + data(1, "abc")), std::runtime_error);
    // the DATA behind the failed META was still handled: it belongs to no open transfer
    EXPECT_EQ(r->frames_without_meta(), 3);
}

TEST(FileReceiver, Utf8WithInvalidBytesDropped)
{
    EXPECT_EQ(utf8_drop_invalid("ab\xff" "c"), "abc");
    EXPECT_EQ(utf8_drop_invalid("\xe6\xb8\xac" "x"), "\xe6\xb8\xac" "x");
    EXPECT_EQ(utf8_drop_invalid("\xe6\xb8" "x"), "x");
    EXPECT_EQ(utf8_drop_invalid("\xc0\xaf"), "");  // overlong
    EXPECT_EQ(utf8_drop_invalid("\xed\xa0\x80"), "");  // surrogate
}

TEST(FileReceiver, NamesFromOutsideArePrintedWithoutControlCharacters)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"recv_a.txt", "recv_a.txt"},
        {"\xe6\xb8\xac\xe8\xa9\xa6.bin", "\xe6\xb8\xac\xe8\xa9\xa6.bin"},  // CJK kept
        {"a\x1b]0;owned\x07" "b", "a\\x1B]0;owned\\x07b"},                     // a terminal's title
        {"x\x1b[2Jy\rz\n", "x\\x1B[2Jy\\x0Dz\\x0A"},                          // clear screen, overwrite
        {"del\x7f", "del\\x7F"},
        {"c1\xc2\x9b" "31m", "c1\\x9B31m"},  // the one-character CSI
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},    // U+00A0 is printable
        {"bad\xff", "bad\xef\xbf\xbd"},
        {std::string("nul\0", 4), "nul\\x00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable_text(c.in), c.out) << c.in;
}

TEST(FileReceiver, TextForTheWindowsConsoleIsUtf16)
{
    const struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"ok\n", u"ok\n"},
        {"\xe6\xb8\xac\xe8\xa9\xa6.bin", u"\u6e2c\u8a66.bin"},       // 測試.bin
        {"\xe2\x9c\x85 \xc3\xa9", u"\u2705 \u00e9"},                 // ✅ é
        {"\xf0\x9f\x98\x80", std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},  // beyond the BMP: a pair
        {"a\xff" "b\xe6\xb8", u"a\ufffdb\ufffd\ufffd"},             // broken bytes are replaced, not dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16_from_utf8(c.in), c.out) << c.in;
}

TEST(FileTransferTexts, VerdictsAndProgress)
{
    auto info = [](std::string expected, std::string actual, long long lost) {
        ReceiveInfo i;
        i.expected_md5 = std::move(expected);
        i.actual_md5 = std::move(actual);
        i.lost_count = lost;
        return i;
    };
    // the advice fits the cause: lost slices want a longer interval (and no word on the MD5,
    // which cannot match then); a damaged content with nothing lost, a smaller slice
    const ReceiveInfo both = info("a", "b", 2);
    EXPECT_EQ(format_verdict(false, both), "⚠️ 檔案不完整: 偵測到 2 個封包遺失(seq 跳號)");
    EXPECT_EQ(file_advice(false, both), FileAdvice::longer_interval);
    const ReceiveInfo md5_only = info("a", "b", 0);
    EXPECT_EQ(format_verdict(false, md5_only), "⚠️ 檔案不完整: MD5 不符(內容有誤)");
    EXPECT_EQ(file_advice(false, md5_only), FileAdvice::smaller_slice);
    EXPECT_EQ(file_advice_text(FileAdvice::smaller_slice),
              "  -> 沒有遺失封包但內容有誤,可能是切片大小過大導致資料損毀,請改用較小的切片大小重傳");
    ReceiveInfo forged = info("a", "a", 0);
    forged.sent_md5 = "c";
    EXPECT_EQ(format_verdict(false, forged), "⚠️ 檔案不完整: 收到的內容與送出的檔案不同(MD5 不符)");
    EXPECT_EQ(file_advice(false, forged), FileAdvice::smaller_slice);
    ReceiveInfo too_long = info("a", "a", 0);
    too_long.excess_bytes = 5;
    EXPECT_EQ(format_verdict(false, too_long), "⚠️ 檔案不完整: 收到超出宣告大小的資料 5 bytes(已捨棄)");
    EXPECT_EQ(file_advice(false, too_long), FileAdvice::look_at_each_packet);
    ReceiveInfo no_end = info("", "b", 3);
    no_end.ended = false;
    no_end.given_up = "線路已安靜,END 沒有到";
    no_end.stored_bytes = 96;
    no_end.announced_size = 192;
    EXPECT_EQ(format_verdict(false, no_end),
              "⚠️ 檔案不完整: 沒有收到 END(線路已安靜,END 沒有到),已收到 96/192 bytes、偵測到 3 個封包遺失(seq 跳號)");
    EXPECT_EQ(file_advice(false, no_end), FileAdvice::longer_interval);
    EXPECT_EQ(format_verdict(true, info("a", "a", 0)), "✅ 完整無誤 (MD5 相符,無遺失封包)");
    EXPECT_EQ(file_advice(true, info("a", "a", 0)), FileAdvice::none);
    ReceiveInfo unwritable = info("a", "a", 0);
    unwritable.write_error = "無法寫入 /x/recv_a: Permission denied";
    EXPECT_EQ(format_verdict(false, unwritable), "⚠️ 儲存失敗: 無法寫入 /x/recv_a: Permission denied");
    ReceiveInfo excess = info("a", "b", 0);
    excess.excess_bytes = 90;
    EXPECT_TRUE(format_verdict(false, excess).find("收到超出宣告大小的資料 90 bytes(已捨棄)") != std::string::npos);
    EXPECT_EQ(format_transfer_progress("已送出", 320, 1000), "已送出 320/1000 bytes (32.0%)");
    EXPECT_EQ(format_transfer_progress("已收到", 5, 0), "已收到 5/0 bytes (0.0%)");
}
