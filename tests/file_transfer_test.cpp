/*
 * Drives both ends of a file transfer against real files and a modelled radio link. The sender
 * side cuts a file into META, DATA and END frames, and a fresh parser reads them back from the
 * joined bytes. The receiver side is fed hand-built frame streams, and what its callbacks report
 * is compared with what lies in a temporary folder. Later tests stamp frames with arrival times,
 * because after the 16-bit seq wraps only time can tell a long outage from no loss. The last two
 * run a whole transfer over the module model and hold its verdict against the saved file.
 */
#include "serial_lib/file_transfer/file_frames.h"
#include "serial_lib/file_transfer/file_receiver.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/file_transfer/transfer_names.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/model/model_link.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/base/utf8_path.h"
#include "test_platform.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

using namespace lora;
using lora::test::hex;
using lora::test::read_file;
using lora::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Progress = std::pair<std::uint64_t, std::uint64_t>;

// The MD5 of zero bytes, written out so that the empty-file test does not lean on bytes_md5 for
// its expected value.
const std::string EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";

// One frame as the parser read it back, so checks on it cover both the building and the parsing.
struct Frame {
    int type, seq;
    Bytes payload;
};

// the frames of a file as they cross the wire, cut out of the bytes again, with what each frame
// says of itself and the progress its DATA frames report
struct SendResult {
    std::vector<Frame> frames;
    // Type name, seq and whole frame length, header included; the payload alone is in frames.
    std::vector<std::tuple<std::string, int, std::size_t>> sent;
    // Content bytes sent so far, then the file's size, one pair per DATA frame.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

// Drains a FileFrames to its end, joins the bytes and parses them again. With stop_first the data
// is stopped before the first next(), so what comes out shows which frames a stop leaves in place.
SendResult send_frames(const fs::path& file, std::size_t chunk, bool stop_first = false)
{
    FileFrames frames(path_utf8(file), chunk);
    if (stop_first)
        frames.stop_data();
    SendResult result;
    // The frames are joined without separators, so the parser has to find their borders from the
    // bytes alone.
    Bytes wire;
    // next() hands out END and after it an empty optional, which is what ends this loop.
    while (const std::optional<FileFrame> f = frames.next()) {
        wire += f->bytes;
        result.sent.emplace_back(f->type_name, f->seq, f->bytes.size());
        if (f->ptype == TYPE_DATA)
            result.progress.push_back({f->content_sent, frames.size()});
        // The last flag must agree with the type in both directions: set on END, clear on META and
        // DATA.
        EXPECT_EQ(f->last, f->ptype == TYPE_END);
    }
    EXPECT_FALSE(frames.next().has_value());  // nothing after END

    FileStreamParser parser;
    // ptype and seq are optionals and are read unchecked here; that holds as long as the wire
    // consists of whole frames.
    for (const FilePacketResult& r : parser.feed(wire))
        result.frames.push_back({*r.ptype, *r.seq, r.payload});
    return result;
}

}  // namespace

// Checks the layout of a transfer on files of none, one and two slices. The 40-byte file at slice
// 32 gives slices of 32 and 8, so four frames with seq 0 (META), 1, 2 and 3 (END).
TEST(FileFrames, MetaDataAndEnd)
{
    TempDir dir;
    struct Case {
        const char* name;
        Bytes content;
        std::size_t chunk;
        // Expected payload size of the DATA frames in order; an empty file has none and goes from
        // META straight to END.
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
        // Two more than the slices, for META and END. It is an ASSERT because the loop below
        // indexes r.frames by slice.
        ASSERT_EQ(r.frames.size(), c.slices.size() + 2);
        EXPECT_EQ(r.frames.front().type, TYPE_META);
        EXPECT_EQ(r.frames.front().seq, 0);
        // Name, size in decimal and MD5, parted by bars, for example "a.txt|40|" and 32 hex
        // digits.
        EXPECT_EQ(r.frames.front().payload, "a.txt|" + std::to_string(c.content.size()) + "|" + md5);
        Bytes joined;
        for (std::size_t i = 0; i < c.slices.size(); ++i) {
            const Frame& f = r.frames[i + 1];
            EXPECT_EQ(f.type, TYPE_DATA);
            EXPECT_EQ(f.seq, static_cast<int>(i + 1));
            EXPECT_EQ(f.payload.size(), c.slices[i]);
            joined += f.payload;
        }
        // Sizes and seqs could be right with the wrong bytes inside, so the joined payloads are
        // compared with the file as well.
        EXPECT_EQ(joined, c.content);
        EXPECT_EQ(r.frames.back().type, TYPE_END);
        EXPECT_EQ(r.frames.back().seq, static_cast<int>(c.slices.size() + 1));
        EXPECT_EQ(r.frames.back().payload, md5);

        ASSERT_EQ(r.sent.size(), r.frames.size());
        // A frame adds 8 bytes to its payload: for the 40-byte file META carries 9 + 32 = 41 bytes
        // and is 49 long.
        EXPECT_EQ(r.sent.front(), std::make_tuple(std::string("META"), 0, 8 + r.frames.front().payload.size()));
        // END is 8 + 32 = 40 bytes whatever the file, as its payload is just the MD5.
        EXPECT_EQ(r.sent.back(), std::make_tuple(std::string("END"), r.frames.back().seq, std::size_t{40}));
        EXPECT_EQ(r.progress.size(), c.slices.size());
        // An empty file sends no DATA and so reports no progress; back() on the empty vector would
        // be undefined.
        if (!r.progress.empty()) {
            EXPECT_EQ(r.progress.back(), Progress(c.content.size(), c.content.size()));
        }
    }
}

// One-byte slices make frame index and slice number the same. Slice 65535 still has seq 65535,
// slice 65536 has 65536 mod 65536 = 0, and END, as number 65537, has seq 1.
TEST(FileFrames, SequenceNumbersWrapAfter65535)
{
    TempDir dir;
    const fs::path file = dir.write("big.bin", Bytes(65536, 'w'));
    const SendResult r = send_frames(file, 1);
    ASSERT_EQ(r.frames.size(), 65538u);
    EXPECT_EQ(r.frames[65535].seq, 65535);
    // After the wrap a DATA frame carries seq 0 just as META does, so the type has to be checked
    // beside the seq.
    EXPECT_EQ(r.frames[65536].type, TYPE_DATA);
    EXPECT_EQ(r.frames[65536].seq, 0);
    EXPECT_EQ(r.frames.back().type, TYPE_END);
    EXPECT_EQ(r.frames.back().seq, 1);
}

// 100 bytes at slice 32 would be four DATA frames. Stopped before the first, END takes seq 1: it
// counts the frames really sent, not those the file would have needed. Its MD5 is still that of
// the whole file, which lets a receiver see that the content is not there.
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
    // The name is compared byte for byte as UTF-8, and the 3 counts content bytes, not characters
    // of the name.
    EXPECT_EQ(r.frames.front().payload, name + "|3|" + bytes_md5("abc"));
}

TEST(FileFrames, AMissingFileFailsBeforeAnyFrame)
{
    // The constructor itself throws, so a caller learns of the file before a META has gone out.
    EXPECT_THROW(FileFrames("/no/such/file.bin", 32), std::exception);
}

// ---- receiver ----

namespace {

// Collects what a receiver's callbacks say. path, ok and info hold the latest completion and are
// overwritten by the next, so tests with more than one transfer look at completions too.
struct Reports {
    // Written as "TYPE:seq", with "!" behind it when the packet was reported as not ok.
    std::vector<std::string> packets;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    int completions = 0;
    std::string path;
    bool ok = false;
    ReceiveInfo info;
    std::vector<std::string> errors;
};

// The callbacks keep a reference to rep, so rep must outlive the receiver; the tests declare it
// first, which makes it go last.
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
    // With on_error set a failure is collected here; without it feed() throws, as the test of the
    // unwritable folder shows.
    r->on_error = [&rep](const std::string& m) { rep.errors.push_back(m); };
    return r;
}

// Announces the size and MD5 of content without regard to the DATA that follows, so a test can
// send less, more or something else.
Bytes meta(const std::string& name, const Bytes& content)
{
    return build_file_packet(TYPE_META, 0, name + "|" + std::to_string(content.size()) + "|" + bytes_md5(content));
}

// The seq goes in as given: slice 1 has seq 1, since META holds 0, and callers wrap it at 65536
// themselves.
Bytes data(int seq, const Bytes& payload) { return build_file_packet(TYPE_DATA, seq, payload); }
Bytes end(int seq, const Bytes& content) { return build_file_packet(TYPE_END, seq, bytes_md5(content)); }

}  // namespace

// With no slices END has seq 1, directly after META's 0, so there is no jump to count as loss. The
// file must still be created, with zero bytes.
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
        // Slice 2 is left out. Slice 3 belongs at (3 - 1) * 3 = 6, so the kept file is AAA, three
        // zero bytes, CCC.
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
        // The byte range is half open: slice 2 of 3 bytes runs from 3 up to, not including, 6.
        EXPECT_EQ(rep.info.gaps[0].from_byte, 3u);
        EXPECT_EQ(rep.info.gaps[0].to_byte, 6u);
        EXPECT_NE(rep.info.actual_md5, rep.info.expected_md5);
    }
    {
        // a slice received twice is a duplicate: ignored, not 65535 lost
        Reports rep;
        auto r = make_receiver(dir.str(), rep);
        int duplicates = 0;
        // Counts repeats of seq 2 alone, so a duplicate reported under another seq leaves the
        // count at 0.
        r->on_duplicate = [&](const std::string&, int seq, bool, std::size_t) { duplicates += seq == 2; };
        r->feed(meta("r.bin", "AAABBB") + data(1, "AAA") + data(2, "BBB") + data(2, "BBB"));
        // Looked at before END, while the transfer is still open: the repeat must add neither to
        // the loss nor to the 6 bytes received.
        EXPECT_EQ(r->lost_count(), 0);
        EXPECT_EQ(duplicates, 1);
        EXPECT_EQ(r->received_bytes(), 6u);
        EXPECT_EQ(rep.progress.back(), Progress(6, 6));
        // END comes in a feed of its own, so the open transfer has to survive from one call to the
        // next.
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
    // A complete transfer of one-byte slices. The seq is the slice number mod 65536: for 70,000
    // bytes slice 65536 gets seq 0, and END gets 70001 mod 65536 = 4465.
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
        // Bytes that came beyond the announced size.
        std::uint64_t excess;
        int completions;
    };
    // Three rows need their numbers. The excess row announces 2 bytes and slice 1 fills them, so
    // the 5 bytes of slice 2 are dropped; ok is false, yet the file has its whole content and
    // takes the final name. In the row with two transfers the checks see the second, as the later
    // report overwrites the first. In the last row END has seq 4 after slice 2, so 4 - 1 - 2 = 1
    // slice is lost, and the file ends at 6 bytes because nothing follows the hole.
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
        // A new folder per row, so a stored name is not already taken and given a number.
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

// The prefix "recv_" adds 5 bytes, so the announced names come to 256, 309 and 258 bytes.
// Shortening has to keep the prefix and the extension and take bytes from the middle.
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
        // rfind with position 0 can match at the start alone, so a result of 0 means "begins
        // with".
        EXPECT_EQ(stored.rfind("recv_", 0), 0u);
        EXPECT_EQ(stored.substr(stored.size() - c.ending.size()), c.ending);
        // Dropping invalid bytes changes nothing only if the cut fell between characters; each 測
        // takes three bytes.
        EXPECT_EQ(utf8_drop_invalid(stored), stored) << "a character was cut in half";

        // The same name through a whole transfer: the file system has to accept it too.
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
    // The folder is removed while the transfer is open, which needs a platform that lets files in
    // use be removed.
    LORA_SKIP_WITHOUT(test::Needs::removing_open_files);
    TempDir dir;
    Reports rep;
    auto r = make_receiver(dir.str(), rep);
    // the save folder goes between META and END, and a file stands in its place
    const fs::path inbox = dir.path() / "inbox";
    // Set before META, because a transfer takes its folder when its META arrives.
    r->save_dir = path_utf8(inbox);
    r->feed(meta("w.bin", "hi") + data(1, "hi"));
    fs::remove_all(inbox);
    // A plain file under the folder's name means the path below it cannot exist, nor can the
    // folder be made again.
    std::ofstream(inbox) << "x";
    r->feed(end(2, "hi"));
    ASSERT_EQ(rep.completions, 1);
    EXPECT_FALSE(rep.ok);
    EXPECT_FALSE(rep.info.write_error.empty());
    EXPECT_EQ(rep.info.actual_md5, rep.info.expected_md5) << "the content itself arrived whole";
    EXPECT_EQ(format_verdict(rep.ok, rep.info).rfind("⚠️ 儲存失敗: ", 0), 0u);
}

// First checks the name rule alone, then whole transfers with the same names.
TEST(FileReceiver, OnlyThePlainFinalNameIsUsed)
{
    // What stands before the last slash or backslash is cut off, so "C:\x.txt" leaves "x.txt",
    // while "c:x.txt" has no separator and its colon becomes "_". Control characters and those
    // Windows forbids in names turn into "_" as well, trailing dots and spaces go, and an empty
    // rest becomes "unnamed". The prefix keeps CON and NUL.txt from being Windows device names.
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
    // The test does not create this folder; the receiver has to.
    const fs::path inner = dir.path() / "inbox";
    // How often a stored name has been used in this folder. In the table just recv_unnamed
    // repeats, four times, giving recv_unnamed, then (1), (2) and (3).
    std::map<std::string, int> taken;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        Reports rep;
        auto r = make_receiver(path_utf8(inner), rep);
        r->feed(meta(c.announced, "hi") + data(1, "hi") + end(2, "hi"));
        ASSERT_EQ(rep.completions, 1);
        EXPECT_TRUE(rep.ok);
        EXPECT_EQ(utf8_path(rep.path).parent_path(), inner);
        // The old count is wanted: 0 means the name is still free and gets no number.
        const int before = taken[c.stored]++;
        const std::string expected =
            before == 0 ? c.stored : c.stored + " (" + std::to_string(before) + ")";
        EXPECT_EQ(path_utf8(utf8_path(rep.path).filename()), expected);
    }
    // every transfer kept its own file, and nothing was created beside the inbox
    EXPECT_EQ(std::distance(fs::directory_iterator(inner), fs::directory_iterator{}),
              static_cast<std::ptrdiff_t>(std::size(cases)));
    // The one entry is the inbox itself; a name that climbed out with ".." would show up as a
    // second.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// One META lacks its MD5 field, one has a size that is no number and one a negative size. None may
// open a transfer or create a file.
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

// The bounds are tested from outside: 0 bytes would never advance through the file, and one byte
// above FILE_MAX_PAYLOAD is the smallest size too large.
TEST(FileFrames, ASliceSizeOutsideTheFrameIsRefused)
{
    TempDir dir;
    const fs::path file = dir.write("a.txt", "abc");
    for (std::size_t chunk : {std::size_t{0}, FILE_MAX_PAYLOAD + 1})
        EXPECT_THROW(FileFrames(path_utf8(file), chunk), std::invalid_argument);
}

TEST(FileFrames, WithTheRssiByteOnEveryFrameMustFitOneSubPacket)
{
    // "a.bin" of 1000 bytes: META "a.bin|1000|<md5>" is 8 + 43 = 51 bytes, END 8 + 32 = 40, a
    // DATA frame the slice + 8; a 100-byte file's one DATA frame carries 100
    TempDir dir;
    const std::string big = path_utf8(dir.write("a.bin", Bytes(1000, 'b')));
    const std::string small = path_utf8(dir.write("s.bin", Bytes(100, 's')));
    struct Case {
        const char* name;
        // Refers to big or small above, which therefore have to outlive the table.
        const std::string& file;
        std::size_t slice;
        RssiByte rssi;
        int sub_packet;
        const char* refused_frame;  // nullptr: it starts
        // frame_bytes is the length of the refused frame; largest_slice is the sub-packet less 8,
        // or 0 where a smaller slice cannot help.
        std::size_t frame_bytes, largest_slice;
    };
    // The limit is inclusive: slice 232 makes a frame of 232 + 8 = 240 and fits, 233 makes 241 and
    // does not. The file of 100 bytes passes at slice 240 because its longest frame is 108. At
    // sub-packet 32 a DATA frame of 16 + 8 = 24 would fit, but META's 51 bytes do not, and since
    // META does not depend on the slice the suggested slice is 0.
    const Case cases[] = {
        {"slice 32 at sub-packet 240", big, 32, RssiByte::dbm256, 240, nullptr, 0, 0},
        {"a frame of exactly the sub-packet", big, 232, RssiByte::dbm256, 240, nullptr, 0, 0},
        {"a frame one byte longer", big, 233, RssiByte::half, 240, "DATA", 241, 232},
        {"slice 240 at sub-packet 240", big, 240, RssiByte::raw, 240, "DATA", 248, 232},
        {"the same without the byte", big, 240, RssiByte::off, 240, nullptr, 0, 0},
        {"a file shorter than its slice", small, 240, RssiByte::dbm256, 240, nullptr, 0, 0},
        {"slice 57 at sub-packet 64", big, 57, RssiByte::dbm256, 64, "DATA", 65, 56},
        {"slice 56 at sub-packet 64", big, 56, RssiByte::dbm256, 64, nullptr, 0, 0},
        {"META longer than a sub-packet of 32", big, 16, RssiByte::dbm256, 32, "META", 51, 0},
        {"sub-packet 32 without the byte", big, 16, RssiByte::off, 32, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoraRadio radio = tool_default_radio();
        radio.sub_packet = c.sub_packet;
        // Empty means the transfer may start; a value names the frame that would be split.
        const auto split = rssi_split(FileFrames(c.file, c.slice), c.rssi, radio);
        ASSERT_EQ(split.has_value(), c.refused_frame != nullptr);
        if (split) {
            EXPECT_EQ(split->frame_type, c.refused_frame);
            EXPECT_EQ(split->frame_bytes, c.frame_bytes);
            EXPECT_EQ(split->sub_packet, c.sub_packet);
            EXPECT_EQ(split->largest_slice, c.largest_slice);
        }
    }
}

TEST(FileReceiver, ASaveFolderChangeAppliesFromTheNextMeta)
{
    TempDir dir;
    Reports rep;
    auto r = make_receiver(path_utf8(dir.path() / "first"), rep);
    r->feed(meta("a.bin", "x") + data(1, "x"));
    // Changed while a.bin is open: that transfer must finish in the folder it started in, and
    // b.bin is the first to use the new one.
    r->save_dir = path_utf8(dir.path() / "second");
    r->feed(end(2, "x"));
    EXPECT_TRUE(fs::exists(dir.path() / "first" / "recv_a.bin"));
    r->feed(meta("b.bin", "y") + data(1, "y") + end(2, "y"));
    EXPECT_TRUE(fs::exists(dir.path() / "second" / "recv_b.bin"));
    EXPECT_EQ(rep.completions, 2);
}

// A radio test's packets may reach the same receiver. They must pass without a packet report or an
// error, although their bytes can resemble the start of a frame.
TEST(FileReceiver, TestPacketBytesProduceNoReports)
{
    TempDir dir;
    Reports rep;
    auto r = make_receiver(dir.str(), rep);
    Bytes stream;
    for (int seq = 0; seq < 300; ++seq) {
        Bytes p(32, '\0');
        p[0] = static_cast<char>(0xA5);
        // The bytes count up from seq + 1, and over the 300 packets they take every byte value, so
        // whatever byte opens a frame occurs many times.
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
    // A plain file, so a folder below it cannot be created.
    const fs::path blocker = dir.write("not-a-folder", "x");
    Reports rep;
    auto r = make_receiver(path_utf8(blocker / "sub"), rep);
    r->feed(meta("a.bin", "abc") + data(1, "abc") + end(2, "abc"));
    // One error for the whole transfer, raised at its META; the DATA and END behind it add none.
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
    // The literal is split because a hex escape takes as many hex digits as follow, and "c" is
    // one.
    EXPECT_EQ(utf8_drop_invalid("ab\xff" "c"), "abc");
    EXPECT_EQ(utf8_drop_invalid("\xe6\xb8\xac" "x"), "\xe6\xb8\xac" "x");
    // A character cut short goes as a whole, but the good byte right behind it must stay.
    EXPECT_EQ(utf8_drop_invalid("\xe6\xb8" "x"), "x");
    // Read loosely these two bytes would be "/", a path separator hidden from a plain byte search.
    EXPECT_EQ(utf8_drop_invalid("\xc0\xaf"), "");  // overlong
    EXPECT_EQ(utf8_drop_invalid("\xed\xa0\x80"), "");  // surrogate
}

// Control characters come out as a backslash, x and two upper-case hex digits. They are judged by
// character and not by byte: C2 9B is the one character U+009B and prints as \x9B, while the bytes
// of CJK text stay as they are. An invalid byte is replaced by U+FFFD, where utf8_drop_invalid
// would remove it.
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
    // A character beyond U+FFFF becomes two units: U+1F600 less 0x10000 is 0xF600, whose upper ten
    // bits 0x3D give D83D and whose lower ten 0x200 give DE00. In the last row the cut-off pair E6
    // B8 yields two replacement characters, one per byte.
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
    // Sets just the three values most verdicts hang on; the rest keeps the defaults of
    // ReceiveInfo, and the cases below change one field at a time.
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
    // The content matches the MD5 in expected_md5 but not the one in sent_md5, so matching the
    // first is not enough for a good verdict.
    ReceiveInfo forged = info("a", "a", 0);
    forged.sent_md5 = "c";
    EXPECT_EQ(format_verdict(false, forged), "⚠️ 檔案不完整: 收到的內容與送出的檔案不同(MD5 不符)");
    EXPECT_EQ(file_advice(false, forged), FileAdvice::smaller_slice);
    // Nothing is lost and the MD5 fits, so neither a longer interval nor a smaller slice would
    // help; the advice points to the single packets.
    ReceiveInfo too_long = info("a", "a", 0);
    too_long.excess_bytes = 5;
    EXPECT_EQ(format_verdict(false, too_long), "⚠️ 檔案不完整: 收到超出宣告大小的資料 5 bytes(已捨棄)");
    EXPECT_EQ(file_advice(false, too_long), FileAdvice::look_at_each_packet);
    ReceiveInfo no_end = info("", "b", 3);
    no_end.ended = false;
    // The reason for giving up is shown in brackets behind the missing END, followed by stored and
    // announced bytes.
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
    // Searched for rather than compared whole: with a differing MD5 as well, the excess must still
    // be named.
    EXPECT_TRUE(format_verdict(false, excess).find("收到超出宣告大小的資料 90 bytes(已捨棄)") != std::string::npos);
    EXPECT_EQ(format_transfer_progress("已送出", 320, 1000), "已送出 320/1000 bytes (32.0%)");
    // An announced size of 0 must not lead to a division by zero; the share is shown as 0.0%.
    EXPECT_EQ(format_transfer_progress("已收到", 5, 0), "已收到 5/0 bytes (0.0%)");
}

// ---- the receiver's truth: where slices go, what a lossy or foreign stream comes to ----

namespace {

struct Timed {
    Bytes frame;
    // Arrival time in seconds, on the same clock that feed() is given.
    double at;
};
using Wire = std::vector<Timed>;

// a transfer as its sender sends it: META, the slices, END, one every `period` seconds from t0;
// `keep(n)` says whether slice n (0: META, count + 1: END) arrives
Wire transfer_frames(const std::string& name, const Bytes& content, std::size_t slice, double t0, double period,
                     const std::function<bool(long long)>& keep = [](long long) { return true; })
{
    Wire w;
    // Rounded up: 10000 bytes at slice 32 are 313 slices, the last with 16 bytes. Empty content
    // gives 0, so END follows META.
    const long long count = static_cast<long long>((content.size() + slice - 1) / slice);
    double t = t0;
    if (keep(0))
        w.push_back({build_file_packet(TYPE_META, 0, format_meta(name, content.size(), bytes_md5(content))), t});
    for (long long n = 1; n <= count; ++n) {
        // Time moves on for a slice that does not arrive too, so an outage leaves a silence as
        // long as the slices it swallowed.
        t += period;
        if (keep(n))
            w.push_back({build_file_packet(TYPE_DATA, static_cast<int>(n % 65536),
                                           content.substr(static_cast<std::size_t>(n - 1) * slice, slice)),
                         t});
    }
    t += period;
    if (keep(count + 1))
        w.push_back({build_file_packet(TYPE_END, static_cast<int>((count + 1) % 65536), bytes_md5(content)), t});
    return w;
}

// the frames of both wires in order of arrival
Wire merged(Wire a, const Wire& b)
{
    a.insert(a.end(), b.begin(), b.end());
    // Stable, because several frames may share one time and must stay in sending order; at a tie
    // those of a come before those of b.
    std::stable_sort(a.begin(), a.end(), [](const Timed& x, const Timed& y) { return x.at < y.at; });
    return a;
}

// fed in chunks of `step` bytes, each stamped with the arrival of the frame its last byte is
// in; a quiet line of more than 0.1 s ends a chunk, as it ends a serial port's read
void feed_in_chunks(FileReceiver& r, const Wire& wire, std::size_t step)
{
    // Bytes not yet fed; stamp is the arrival of the newest of them.
    Bytes chunk;
    double stamp = 0.0;
    for (const Timed& f : wire) {
        // A chunk is cut here before the late frame is added, so old bytes do not get its later
        // time.
        if (!chunk.empty() && f.at - stamp > 0.1) {
            r.feed(chunk, stamp);
            chunk.clear();
        }
        for (std::size_t at = 0; at < f.frame.size();) {
            // Takes what the chunk has room for, so a frame may spread over several chunks. The
            // room is at least 1, since a full chunk is emptied at once; step itself must not be
            // 0.
            const std::size_t take = std::min(step - chunk.size(), f.frame.size() - at);
            chunk.append(f.frame, at, take);
            at += take;
            stamp = f.at;
            if (chunk.size() == step) {
                r.feed(chunk, stamp);
                chunk.clear();
            }
        }
    }
    if (!chunk.empty())
        r.feed(chunk, stamp);
    // A time far beyond the last frame, so that bytes held back for a frame that might still
    // continue are released.
    r.check_stalled(1e18);
}

// Repeatable bytes from a seed. They do not repeat in step with the slices, so a slice stored at
// the wrong place differs from what belongs there.
Bytes pattern_bytes(std::size_t n, unsigned seed = 7)
{
    Bytes b(n, '\0');
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps mod 2^32. The top byte is used because the low bits of such a
        // generator repeat after a short period.
        x = x * 1664525u + 1013904223u;
        b[i] = static_cast<char>(x >> 24);
    }
    return b;
}

// the file as an incomplete one must hold it: every slice not in `lost` at its place, zeros
// for the lost ones up to the last slice stored
Bytes with_gaps(const Bytes& content, std::size_t slice, const std::function<bool(long long)>& lost)
{
    const long long count = static_cast<long long>((content.size() + slice - 1) / slice);
    long long last = count;
    // Lost slices at the end are left off, not filled with zeros: with slice 313 of 313 lost, the
    // file ends at 312 * 32 = 9984 bytes.
    while (last > 0 && lost(last))
        --last;
    Bytes out;
    for (long long n = 1; n <= last; ++n) {
        const Bytes part = content.substr(static_cast<std::size_t>(n - 1) * slice, slice);
        // The zeros take the length of the real slice, which may be shorter at the end of the
        // file.
        out += lost(n) ? Bytes(part.size(), '\0') : part;
    }
    return out;
}

}  // namespace

// A lossy transfer that got its END, and one that repeats its seq after 65,535 with an outage
// of 65,536 slices early on: every slice is stored at its own place, the file stays .partial,
// and the gaps are the ones that were lost.
TEST(FileReceiver, AnIncompleteFileKeepsEverySliceInPlaceUnderItsPartialName)
{
    const Bytes small = pattern_bytes(10000);
    const Bytes big = pattern_bytes(200000, 3);
    const Bytes tiny_slices = pattern_bytes(70000, 5);
    struct Case {
        const char* name;
        const Bytes& content;
        std::size_t slice;
        double period;        // of the slices' arrivals
        double sender_period;  // what the receiver is told, 0: nothing
        // Called with slice numbers from 1, as they are counted in gaps too.
        std::function<bool(long long)> lost;
        long long lost_count;
        std::vector<std::pair<long long, long long>> gaps;
    };
    // Slices 100 to 65635 are exactly 65536, so the next to arrive, 65636, has seq 100, the very
    // one expected without any loss. Only the silence of about 65.5 s at 0.001 s a slice gives the
    // outage away. The last row is the counterpart: in 5 s about 5000 slices could have gone by,
    // far too few for a full round of seq, so nothing may be counted as lost.
    const Case cases[] = {
        {"32-byte slices 5, 6 and 200 lost", small, 32, 0.02, 0.0,
         [](long long n) { return n == 5 || n == 6 || n == 200; }, 3, {{5, 6}, {200, 200}}},
        {"4096-byte slices, the second lost", big, 4096, 0.3, 0.2, [](long long n) { return n == 2; }, 1, {{2, 2}}},
        {"the last slice lost", small, 32, 0.02, 0.0, [](long long n) { return n == 313; }, 1, {{313, 313}}},
        {"70,000 one-byte slices, 100 … 65,635 lost, the pace seen from the start", tiny_slices, 1, 0.001, 0.0,
         [](long long n) { return n >= 100 && n <= 65635; }, 65536, {{100, 65635}}},
        {"the same, the sender's pace known", tiny_slices, 1, 0.001, 0.0008,
         [](long long n) { return n >= 100 && n <= 65635; }, 65536, {{100, 65635}}},
        {"70,000 one-byte slices, a stall of 5 s after slice 99 and nothing lost", tiny_slices, 1, 0.001, 0.0008,
         [](long long) { return false; }, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Reports rep;
        auto r = make_receiver(dir.str(), rep);
        r->sender_period = c.sender_period;
        // META is kept in all rows, since without it no transfer would open.
        Wire wire = transfer_frames("f.bin", c.content, c.slice, 1.0, c.period, [&](long long n) {
            return n == 0 || !c.lost(n);
        });
        // Picks out the stall row. Slice n arrives at 1.0 + n * period, so 99.5 periods lies
        // between slices 99 and 100 and rounding cannot shift the border.
        if (c.lost_count == 0 && c.slice == 1)
            for (Timed& f : wire)
                if (f.at > 1.0 + 99.5 * c.period)
                    f.at += 5.0;  // the line stalls, nothing is lost
        // 29 bytes is less than a 40-byte frame of a 32-byte slice, so such frames always arrive
        // in pieces.
        feed_in_chunks(*r, wire, 29);
        ASSERT_EQ(rep.completions, 1);
        EXPECT_EQ(rep.info.lost_count, c.lost_count) << format_verdict(rep.ok, rep.info);
        std::vector<std::pair<long long, long long>> gaps;
        for (const SliceGap& g : rep.info.gaps) {
            gaps.emplace_back(g.first, g.last);
            EXPECT_EQ(g.from_byte, static_cast<std::uint64_t>(g.first - 1) * c.slice);
            // Cut to the content's size: slice 313 of the small file runs from 9984 to 10000, not
            // to 313 * 32 = 10016.
            EXPECT_EQ(g.to_byte, std::min<std::uint64_t>(c.content.size(), static_cast<std::uint64_t>(g.last) * c.slice));
        }
        EXPECT_EQ(gaps, c.gaps);
        EXPECT_EQ(rep.info.gap_count, static_cast<long long>(c.gaps.size()));
        if (c.lost_count == 0) {
            EXPECT_TRUE(rep.ok) << format_verdict(rep.ok, rep.info);
            EXPECT_EQ(fs::path(rep.path), dir.path() / "recv_f.bin");
            EXPECT_EQ(read_file(rep.path), c.content);
            continue;
        }
        EXPECT_FALSE(rep.ok);
        EXPECT_FALSE(rep.info.complete);
        EXPECT_FALSE(fs::exists(dir.path() / "recv_f.bin")) << "an incomplete file never takes the final name";
        EXPECT_EQ(fs::path(rep.path), dir.path() / "recv_f.bin.partial");
        // Compared inside EXPECT_TRUE so that a mismatch does not print both files in full.
        EXPECT_TRUE(read_file(rep.path) == with_gaps(c.content, c.slice, c.lost)) << "a slice is out of place";
        EXPECT_EQ(file_advice(rep.ok, rep.info), FileAdvice::longer_interval)
            << "lost slices want a longer interval, not a smaller slice";
    }
}

// Frames of another transfer, or of an earlier run of the same file, in the middle of ours: each
// transfer keeps its own frames, what fits none is foreign, and ours is judged on its own.
TEST(FileReceiver, ForeignFramesInTheMiddleOfOursAreToldApart)
{
    const Bytes ours = pattern_bytes(10000, 11);
    const Bytes other = pattern_bytes(3000, 12);
    // 313 slices, with META at 1.0 s and END at 7.28 s, so the frames mixed in below fall in its
    // middle.
    const Wire our_wire = transfer_frames("ours.bin", ours, 32, 1.0, 0.02);
    // the last 5 DATA and END of an earlier run of the same file
    Wire stale;
    // Slices 309 to 313 and END are six frames, arriving at 2.5 s when ours is near slice 75. Even
    // at the told pace of 0.015 s ours could have reached no more than about slice 100.
    for (const Timed& f : transfer_frames("ours.bin", ours, 32, 0.0, 0.0, [](long long n) { return n >= 309; }))
        stale.push_back({f.frame, 2.5});
    // DATA and END of a file whose META never came
    Wire headless;
    // Slices 1 to 3 come when ours is near slice 110, so by their seq alone they could pass for
    // repeats of our own.
    for (const Timed& f : transfer_frames("gone.bin", other, 32, 0.0, 0.0, [](long long n) { return n > 0 && n < 4; }))
        headless.push_back({f.frame, 3.2});
    // 3000 bytes at slice 32 are 94 slices, hence seq 95 for END. Together with the three DATA
    // frames that makes the four foreign ones.
    headless.push_back({build_file_packet(TYPE_END, 95, bytes_md5(other)), 3.3});
    struct Case {
        const char* name;
        Wire wire;
        double sender_period;
        long long foreign;  // frames of ours's time that fit no transfer
        std::vector<std::string> stored;  // the folder afterwards
    };
    const Case cases[] = {
        {"another file's whole transfer 1.5 s into ours",
         merged(our_wire, transfer_frames("other.bin", other, 32, 2.5, 0.005)), 0.0, 0,
         {"recv_other.bin", "recv_ours.bin"}},
        {"another file's transfer, its END lost", merged(our_wire, transfer_frames("other.bin", other, 32, 2.5, 0.005, [](long long n) { return n != 95; })),
         0.0, 0, {"recv_ours.bin"}},
        {"a stale tail of the same file", merged(our_wire, stale), 0.015, 6, {"recv_ours.bin"}},
        {"DATA and END of a transfer whose META was lost", merged(our_wire, headless), 0.015, 4, {"recv_ours.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Kept by file name, because a row with two transfers reports both and a single record
        // would hold just the later.
        std::map<std::string, std::pair<bool, ReceiveInfo>> verdicts;
        FileReceiver r(dir.str(), {}, [&](const std::string&, bool ok, const ReceiveInfo& info) {
            verdicts[info.name] = {ok, info};
        });
        r.sender_period = c.sender_period;
        long long foreign = 0;
        r.on_foreign = [&](const std::string&, int, bool, std::size_t) { ++foreign; };
        feed_in_chunks(r, c.wire, 64);
        // Closes what is still open, such as other.bin when its END was lost; the text is the
        // reason given in its verdict.
        r.give_up("線路已安靜,END 沒有到");
        ASSERT_EQ(verdicts.count("ours.bin"), 1u);
        const auto& [ok, info] = verdicts["ours.bin"];
        EXPECT_TRUE(ok) << format_verdict(ok, info);
        EXPECT_EQ(info.lost_count, 0);
        EXPECT_EQ(info.foreign_frames, c.foreign);
        EXPECT_EQ(foreign, c.foreign);
        EXPECT_EQ(read_file(dir.path() / "recv_ours.bin"), ours);
        std::vector<std::string> files;
        // The order of a directory listing is not defined, hence the sort below. Partial files are
        // passed over, so a row lists those that reached their final name.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() != ".partial")
                files.push_back(path_utf8(e.path().filename()));
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.stored);
        // count() comes first because operator[] would insert an empty verdict for a name not
        // there.
        if (verdicts.count("other.bin") && verdicts["other.bin"].first) {
            EXPECT_EQ(read_file(dir.path() / "recv_other.bin"), other) << "the other file keeps its own content";
        }
    }
}

// What the receiver holds while a large file comes in stays the same whatever its size: the
// slices go to the file as they come.
TEST(FileReceiver, WhatIsHeldDoesNotGrowWithTheFile)
{
    // 250,000 slices of 32 bytes, so the seq wraps three times on the way.
    const Bytes content = pattern_bytes(8'000'000, 21);
    TempDir dir;
    Reports rep;
    auto r = make_receiver(dir.str(), rep);
    std::size_t peak = 0;
    const Wire wire = transfer_frames("large.bin", content, 32, 1.0, 0.0001);
    Bytes chunk;
    double at = 0;
    for (const Timed& f : wire) {
        chunk += f.frame;
        at = f.at;
        // Frames of 40 bytes are gathered to at least 1024, which makes 26 frames or 1040 bytes a
        // feed.
        if (chunk.size() >= 1024) {
            r->feed(chunk, at);
            chunk.clear();
            // Measured between feeds, so it shows what the receiver keeps and not what one call
            // needs for a moment.
            peak = std::max(peak, r->held_bytes());
        }
    }
    r->feed(chunk, at);
    ASSERT_EQ(rep.completions, 1);
    EXPECT_TRUE(rep.ok) << format_verdict(rep.ok, rep.info);
    EXPECT_EQ(read_file(rep.path), content);
    // a bit per slice (31 kB here) and one write buffer, not the 8 MB of content
    EXPECT_LT(peak, 400'000u);
    // Guards the limit above: a count that stayed at 0 would pass it without saying anything.
    EXPECT_GT(peak, 0u);
}

namespace {

// a file system of 64 kB of its own, mounted for the test and gone with it
class SmallFileSystem {
public:
    // Mounting needs root. Where it fails mounted_ stays false and dir_ is an ordinary folder
    // without the size limit, so callers must ask mounted() first.
    SmallFileSystem()
    {
        const std::string cmd = "mount -t tmpfs -o size=64k tmpfs '" + dir_.str() + "' 2>/dev/null";
        mounted_ = std::system(cmd.c_str()) == 0;
    }
    // The body runs before dir_ is destroyed, so the file system is off the folder by the time the
    // folder goes.
    ~SmallFileSystem()
    {
        if (mounted_)
            std::system(("umount '" + dir_.str() + "'").c_str());
    }
    bool mounted() const { return mounted_; }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

}  // namespace

// A save folder that fills up: the system's reason is told, what arrived stays .partial, and
// the transfer is never complete.
TEST(FileReceiver, AFullDiskIsToldAndTheFileStaysPartial)
{
    // Declared before the receiver and so destroyed after it; a file still open would keep umount
    // from working.
    SmallFileSystem fs64;
    if (!fs64.mounted())
        GTEST_SKIP() << "no small file system here: mounting a 64 kB tmpfs needs root";
    const Bytes content = pattern_bytes(200'000, 31);
    Reports rep;
    auto r = make_receiver(fs64.dir().str(), rep);
    feed_in_chunks(*r, transfer_frames("f200k.bin", content, 32, 1.0, 0.001), 1000);
    ASSERT_EQ(rep.completions, 1);
    EXPECT_FALSE(rep.ok);
    EXPECT_FALSE(rep.info.complete);
    // Looks for the system's own text for "no space left", so another write failure does not pass
    // for a full disk.
    EXPECT_NE(rep.info.write_error.find(std::strerror(ENOSPC)), std::string::npos) << rep.info.write_error;
    EXPECT_FALSE(fs::exists(fs64.dir().path() / "recv_f200k.bin"));
    EXPECT_EQ(fs::path(rep.path), fs64.dir().path() / "recv_f200k.bin.partial");
    const Bytes kept = read_file(rep.path);
    // Nothing was lost on the way, so there are no zero-filled holes, and the file's size is
    // exactly the bytes stored.
    EXPECT_EQ(kept.size(), rep.info.stored_bytes);
    EXPECT_LT(kept.size(), content.size());
    EXPECT_TRUE(kept == content.substr(0, kept.size())) << "what was kept is the start of the file";
    EXPECT_EQ(format_verdict(rep.ok, rep.info).rfind("⚠️ 儲存失敗: ", 0), 0u) << format_verdict(rep.ok, rep.info);
}

// The run's verdict over the module model: what it says is what the save folder holds.
TEST(FileTransferRun, OverTheModuleModelTheVerdictIsWhatTheFolderHolds)
{
    struct Case {
        const char* name;
        // Share of radio packets the model loses; 0.05 of 313 slices is about 16.
        double loss;
        bool small_disk;
        std::size_t size, slice;
        bool complete;
    };
    const Case cases[] = {
        {"a clean radio", 0.0, false, 10000, 32, true},
        {"a radio that loses one packet in twenty", 0.05, false, 10000, 32, false},
        {"a save folder on a 64 kB file system", 0.0, true, 200'000, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallFileSystem small;
        // Leaves out this row alone; GTEST_SKIP would return from the test.
        if (c.small_disk && !small.mounted()) {
            std::cout << "skipped: no small file system here (mounting a 64 kB tmpfs needs root)\n";
            continue;
        }
        TempDir plain;
        // The inbox does not exist yet, and the run has to create it.
        const fs::path save = c.small_disk ? small.dir().path() : plain.path() / "inbox";
        TempDir source;
        const Bytes content = pattern_bytes(c.size, 41);
        LoraSimConfig config;
        config.loss = c.loss;
        config.radio.bw_khz = 500;  // a slice's air time well inside the interval
        ModelLink link(config);
        FileTransferPlan plan;
        plan.path = path_utf8(source.write("sent.bin", content));
        plan.slice = c.slice;
        plan.interval = 0.3;
        plan.save_dir = path_utf8(save);
        FileTransferRun run(link, plan, nullptr);
        const FileTransferReport r = run.run();
        ASSERT_TRUE(r.judged) << format_transfer_verdict(r);
        // The checks below rebuild the file from the list of gaps, so a list shorter than the
        // count would make them meaningless.
        ASSERT_EQ(r.info.gap_count, static_cast<long long>(r.info.gaps.size())) << "every gap listed";
        EXPECT_EQ(r.complete, c.complete) << format_transfer_verdict(r);
        EXPECT_EQ(r.ok, c.complete) << format_transfer_verdict(r);
        if (c.complete) {
            EXPECT_EQ(fs::path(r.path), save / "recv_sent.bin");
            EXPECT_EQ(read_file(r.path), content);
            continue;
        }
        EXPECT_FALSE(fs::exists(save / "recv_sent.bin")) << "an incomplete file never takes the final name";
        EXPECT_EQ(fs::path(r.path), save / "recv_sent.bin.partial");
        // what the folder holds: every slice that arrived at its own place, zeros where one did not
        const Bytes kept = read_file(r.path);
        // Stored bytes count only what arrived. The file is longer by the zeros of the gaps inside
        // it, while a gap that ends beyond the file's end left nothing in it.
        EXPECT_EQ(kept.size(), r.info.stored_bytes + [&] {
            std::uint64_t zeros = 0;
            for (const SliceGap& g : r.info.gaps)
                if (g.to_byte <= kept.size())
                    zeros += g.to_byte - g.from_byte;
            return zeros;
        }());
        std::size_t misplaced = 0;
        std::size_t gap = 0;
        for (std::size_t at = 0; at < kept.size(); at += c.slice) {
            // Gaps are in rising order, so one index moves along with at. A gap of 5 to 6 at slice
            // 32 covers 128 up to 192: at 128 and 160 the slice is missing, at 192 the index moves
            // on.
            while (gap < r.info.gaps.size() && r.info.gaps[gap].to_byte <= at)
                ++gap;
            const bool missing = gap < r.info.gaps.size() && r.info.gaps[gap].from_byte <= at;
            const Bytes expected = missing ? Bytes(std::min(c.slice, kept.size() - at), '\0') : content.substr(at, c.slice);
            // The expected slice is cut to what is left of the file, since a full disk may end it
            // in the middle of a slice.
            misplaced += kept.substr(at, c.slice) != expected.substr(0, kept.size() - at);
        }
        EXPECT_EQ(misplaced, 0u);
        if (c.small_disk) {
            EXPECT_NE(r.info.write_error.find(std::strerror(ENOSPC)), std::string::npos) << r.info.write_error;
            EXPECT_EQ(format_transfer_verdict(r).rfind("⚠️ 儲存失敗: ", 0), 0u) << format_transfer_verdict(r);
        } else {
            EXPECT_GT(r.info.lost_count, 0);
            EXPECT_EQ(file_advice(r.ok, r.info), FileAdvice::longer_interval) << format_transfer_verdict(r);
        }
    }
}

// A module holding a deep backlog of a transfer's frames loses a stretch of them on the air (their
// air time spent all the same): the transfer waits for what the module can still be airing, says
// so meanwhile, and its END comes and judges it — with exactly the slices the outage took missing.
TEST(FileTransferRun, AnOutageInsideADeepBacklogIsWaitedOutUntilEnd)
{
    TempDir source, save;
    // 200 slices of 16 bytes, so 202 frames with META and END. The outage takes 100 packets from
    // number 50 on, well after META and well before END.
    const Bytes content = pattern_bytes(3200, 43);
    LoraSimConfig config;
    config.radio.bw_khz = 500;
    config.radio.preamble = 17;
    config.idle_gap = 0.0005;  // one radio packet per frame: a frame's UART time parts them
    // Room for the whole transfer: 200 * 24 bytes of DATA with META and END stay below 5000.
    config.buffer = 100000;
    config.outage_first = 50;
    config.outage_count = 100;
    ModelLink link(config);
    FileTransferPlan plan;
    plan.path = path_utf8(source.write("sent.bin", content));
    plan.slice = 16;
    // Without a pause the frames reach the module faster than it can send them, which builds the
    // backlog.
    plan.interval = 0.0;
    plan.save_dir = path_utf8(save.path());
    FileTransferRun run(link, plan, nullptr);
    std::vector<FileTransferReport> waits;
    // Set before run(), which reports while it works; the copies are judged after it returns.
    run.on_report = [&](const FileTransferReport& r) {
        if (r.backlog.waiting())
            waits.push_back(r);
    };
    const FileTransferReport r = run.run();
    // Makes sure that the outage took its full 100 packets, or the counts below would prove
    // nothing.
    EXPECT_EQ(link.model().counters(0).packets_lost, 100u);
    ASSERT_TRUE(r.judged) << format_transfer_verdict(r);
    EXPECT_TRUE(r.info.ended) << "END came after the outage: " << format_transfer_verdict(r);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.info.lost_count, 100) << format_transfer_verdict(r);
    EXPECT_EQ(r.info.chunks_received, 100u);
    ASSERT_FALSE(waits.empty()) << "the wait for the backlog was shown";
    for (const FileTransferReport& w : waits) {
        // Waiting belongs to the tail phase, has packets left to wait for, and stays within
        // BACKLOG_WAIT_MAX, so a run cannot wait without end.
        EXPECT_EQ(w.phase, RunPhase::tail);
        EXPECT_GT(w.backlog.packets, 0);
        EXPECT_LE(w.backlog.at_most, BACKLOG_WAIT_MAX);
    }
}
