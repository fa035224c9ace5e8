// The file transfer as one run, over scripted links on a virtual clock, and the receiver's rules
// for what a transfer leaves behind: every transfer ends with a verdict about the file sent, and
// no received file ever replaces another.

#include "pseudo_tty.h"
#include "scripted_link.h"
#include "test_bytes.h"
#include "test_platform.h"
#include "serial_lib/device/device_pair.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/file_transfer/file_receiver.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/file_transfer/transfer_ending.h"
#include "serial_lib/file_transfer/transfer_names.h"
#include "serial_lib/history/run_records.h"
#include "serial_lib/protocol/packet.h"

#include <gtest/gtest.h>

#include <iostream>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

using namespace lora;
using lora::test::read_file;
using lora::test::ScriptedLink;
using lora::test::TempDir;
namespace fs = std::filesystem;

namespace {

Bytes meta_frame(const std::string& name, const Bytes& content)
{
    // Size and MD5 are taken from the content itself, so a receiver that stores anything else must
    // find a mismatch. META has seq 0, and the slices count from 1.
    return build_file_packet(TYPE_META, 0, format_meta(name, content.size(), bytes_md5(content)));
}

// what a receiver reported
struct Verdicts {
    // Counts the verdicts over the receiver's whole life, while the other fields keep just the
    // latest one. A test that feeds several transfers needs the count to see them all.
    int count = 0;
    std::string path;
    bool ok = false;
    ReceiveInfo info;
};

// The callback writes into `v` by reference, so `v` must outlive the receiver returned here.
std::unique_ptr<FileReceiver> receiver(const TempDir& dir, Verdicts& v)
{
    return std::make_unique<FileReceiver>(dir.str(), nullptr, [&v](const std::string& path, bool ok, const ReceiveInfo& info) {
        ++v.count;
        v.path = path;
        v.ok = ok;
        v.info = info;
    });
}

// Steps of 7 through 26 letters visit all of them before repeating (a, h, o, v, c, …), so
// neighbouring bytes differ and a slice stored one place off shows. No byte is zero, which keeps
// the content distinct from zero-filled gaps.
Bytes pattern(std::size_t n)
{
    Bytes b(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<char>('a' + (i * 7) % 26);
    return b;
}

}  // namespace

TEST(FileReceiver, ALongOutageInAFileOfMoreThan65536SlicesIsCountedWhereItHappened)
{
    // 70,000 one-byte slices; slices 10,001 … 50,000 are lost. The 16-bit seq repeats after
    // 65,535: the announced size bounds the slice count, and the pace of arrivals settles which
    // of two numbers a seq above the wrap means
    TempDir dir;
    Verdicts v;
    auto r = receiver(dir, v);
    const Bytes content = pattern(70000);
    // The clock advances by 1 ms for lost slices too, so the outage is seen as a 40-second
    // silence. Without that time the pace of arrivals would not fit the slice numbers after it.
    double t = 1.0;
    r->feed(meta_frame("big.bin", content), t);
    for (long long n = 1; n <= 70000; ++n) {
        t += 0.001;
        if (n > 10000 && n <= 50000)
            continue;
        // Slice n is the single byte at offset n - 1. Slice 65536 travels as seq 0 and slice 70000
        // as seq 4464, so seqs 1 … 4464 each stand for two possible slices.
        r->feed(build_file_packet(TYPE_DATA, n % 65536, content.substr(static_cast<std::size_t>(n - 1), 1)), t);
    }
    ASSERT_EQ(r->slices_stored(), 30000u);
    // These sit on both sides of the outage and of the wrap: 65535, 65536 and 65537 arrive as seqs
    // 65535, 0 and 1 and must be stored under their full numbers.
    for (long long n : {1LL, 10000LL, 50001LL, 65535LL, 65536LL, 65537LL, 70000LL})
        EXPECT_TRUE(r->has_slice(n)) << n;
    EXPECT_FALSE(r->has_slice(10001));
    // END takes the number after the last slice: 70001 goes out as seq 4465.
    r->feed(build_file_packet(TYPE_END, 70001 % 65536, bytes_md5(content)), t + 0.001);
    ASSERT_EQ(v.count, 1);
    EXPECT_EQ(v.info.lost_count, 40000);
    EXPECT_FALSE(v.ok);
    // each stored slice is the content at its own place, the lost ones zero bytes
    const Bytes stored = read_file(v.path);
    // Slice 50001 is the byte at offset 50000, so the content resumes there after 40,000 zero
    // bytes. Gaps keep their length, and nothing behind them moves forward.
    EXPECT_EQ(stored, content.substr(0, 10000) + Bytes(40000, '\0') + content.substr(50000));
    EXPECT_EQ(file_advice(v.ok, v.info), FileAdvice::longer_interval)
        << "lost slices want a longer interval, not a smaller slice";
}

// Each case feeds a fresh receiver in a fresh folder through `feed`, then `check` looks at the
// last verdict and at the files left there.
TEST(FileReceiver, RulesForWhatATransferLeavesBehind)
{
    struct Case {
        const char* name;
        std::function<void(FileReceiver&, const TempDir&)> feed;
        std::function<void(const Verdicts&, const TempDir&)> check;
    };
    const Bytes content = pattern(100);
    // The 100 bytes make ten slices numbered from 1: data(4) carries bytes 30 … 39. END therefore
    // has seq 11.
    auto data = [&](int seq) { return build_file_packet(TYPE_DATA, seq, content.substr(static_cast<std::size_t>(seq - 1) * 10, 10)); };
    auto end = [&] { return build_file_packet(TYPE_END, 11, bytes_md5(content)); };
    const Case cases[] = {
        {"a META repeated after DATA keeps what arrived",
         [&](FileReceiver& r, const TempDir&) {
             r.feed(meta_frame("a.bin", content));
             for (int s = 1; s <= 5; ++s)
                 r.feed(data(s));
             // This META has the same name, size and MD5 as the open transfer. If it started a new
             // one, slices 1 … 5 would be gone and the file could not be whole.
             r.feed(meta_frame("a.bin", content));
             for (int s = 6; s <= 10; ++s)
                 r.feed(data(s));
             r.feed(end());
         },
         [&](const Verdicts& v, const TempDir& dir) {
             EXPECT_TRUE(v.ok) << format_verdict(v.ok, v.info);
             EXPECT_EQ(read_file(dir.path() / "recv_a.bin"), content);
         }},
        {"a name that exists is never replaced",
         [&](FileReceiver& r, const TempDir& dir) {
             // The plain name and the first numbered one are both taken, so the receiver has to go
             // on counting until it finds a free name, here (2).
             dir.write("recv_a.bin", "mine");
             dir.write("recv_a (1).bin", "mine too");
             r.feed(meta_frame("a.bin", content));
             for (int s = 1; s <= 10; ++s)
                 r.feed(data(s));
             r.feed(end());
         },
         [&](const Verdicts& v, const TempDir& dir) {
             EXPECT_TRUE(v.ok);
             EXPECT_EQ(read_file(dir.path() / "recv_a.bin"), "mine");
             EXPECT_EQ(read_file(dir.path() / "recv_a (1).bin"), "mine too");
             EXPECT_EQ(v.path, path_utf8(dir.path() / "recv_a (2).bin"));
             EXPECT_EQ(read_file(dir.path() / "recv_a (2).bin"), content);
         }},
        {"a name as long as a file system takes gets its number all the same",
         [&](FileReceiver& r, const TempDir& dir) {
             // The name is 304 bytes long. The file in the way is written under
             // received_file_name's result, so it blocks exactly the name the receiver would pick;
             // the number must then fit within MAX_STORED_NAME with the extension still behind it.
             const std::string name = std::string(300, 'n') + ".txt";
             dir.write(received_file_name(name), "mine");
             r.feed(meta_frame(name, content));
             for (int s = 1; s <= 10; ++s)
                 r.feed(data(s));
             r.feed(end());
         },
         [&](const Verdicts& v, const TempDir&) {
             EXPECT_TRUE(v.ok) << format_verdict(v.ok, v.info);
             const std::string file = path_utf8(utf8_path(v.path).filename());
             EXPECT_LE(file.size(), MAX_STORED_NAME);
             EXPECT_NE(file.find(" (1).txt"), std::string::npos) << file;
         }},
        {"given up without END: incomplete, the rest kept in place in a .partial file",
         [&](FileReceiver& r, const TempDir&) {
             r.feed(meta_frame("a.bin", content));
             // Leaving out slice 3 makes a hole inside what arrived, and stopping at 5 leaves a
             // tail that never came. The two are treated differently in the kept file.
             for (int s : {1, 2, 4, 5})
                 r.feed(data(s));
             // give_up returns true when it closes an open transfer and delivers its verdict; the
             // second call finds none open and returns false.
             EXPECT_TRUE(r.give_up("線路已安靜,END 沒有到"));
             EXPECT_FALSE(r.give_up("again")) << "no transfer is open any more";
         },
         [&](const Verdicts& v, const TempDir& dir) {
             EXPECT_FALSE(v.ok);
             EXPECT_FALSE(v.info.ended);
             EXPECT_EQ(v.info.lost_count, 6);  // 3, and 6 … 10
             EXPECT_EQ(v.path, path_utf8(dir.path() / "recv_a.bin.partial"));
             // The hole of slice 3 is filled with ten zero bytes so that slices 4 and 5 stay at
             // their offsets. The missing tail is not filled: the file ends at 50 bytes, although
             // 40 were received.
             EXPECT_EQ(read_file(v.path), content.substr(0, 20) + Bytes(10, '\0') + content.substr(30, 20));
             // rfind with position 0 can match at the very start and nowhere else, so this is a
             // prefix test. The verdict tests below use the same form.
             EXPECT_EQ(format_verdict(v.ok, v.info).rfind("⚠️ 檔案不完整: 沒有收到 END(線路已安靜,END 沒有到),已收到 40/100 bytes", 0), 0u)
                 << format_verdict(v.ok, v.info);
         }},
        {"hostile names each keep their own file",
         [&](FileReceiver& r, const TempDir&) {
             // Six whole transfers go through one receiver, one after another, so each META must
             // open a new transfer after the END before it.
             for (const char* name : {"..", ".", "", "...", " ", "a/b/"}) {
                 r.feed(meta_frame(name, content));
                 for (int s = 1; s <= 10; ++s)
                     r.feed(data(s));
                 r.feed(end());
             }
         },
         [&](const Verdicts& v, const TempDir& dir) {
             EXPECT_EQ(v.count, 6);
             // A file that replaced another would give fewer than six entries in the folder, a
             // leftover beside the results more.
             EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 6);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Declared before the receiver and so destroyed after it, as the receiver's callback
        // refers to it.
        Verdicts v;
        auto r = receiver(dir, v);
        c.feed(*r, dir);
        c.check(v, dir);
    }
}

namespace {

// runs a transfer of `content` through a relay that may edit or drop frames
struct Transfer {
    // Holds both the sent file and the inbox, and stays with the results so that a test can still
    // open the paths named in the report.
    TempDir dir;
    Bytes content;
    FileTransferReport report;
    std::vector<SliceFate> slices;

    // `rx_fault`: the RX device stops receiving, with this text, from the first frame sent on
    Transfer(const Bytes& what, const std::function<std::vector<Bytes>(long long, const Bytes&)>& edit,
             const std::function<void(FileTransferRun&, const FileTransferReport&)>& watch = {},
             const std::optional<std::string>& rx_fault = std::nullopt)
        : content(what)
    {
        const fs::path file = dir.write("sent.bin", content);
        // Numbers the frames as sent, for `edit`: META is frame 0, slice n is frame n, and END
        // follows the last slice.
        long long frames = 0;
        // every frame goes through the edit below, and what it gives arrives 20 ms later
        ScriptedLink link([](long long, double, double) -> std::optional<double> { return std::nullopt; });
        FileTransferPlan plan;
        plan.path = path_utf8(file);
        plan.slice = 10;
        plan.interval = 0.02;
        plan.save_dir = path_utf8(dir.path() / "inbox");
        // Whatever `edit` returns is what the receiving side gets: an empty list drops the frame,
        // one entry passes or changes it, and further entries arrive right behind it at the same
        // time. The 20 ms count from the end of the send.
        SendingLink sending(link, [&](const Bytes& frame, double at) {
            for (Bytes& b : edit(frames++, frame))
                link.inject(at + 0.02, std::move(b));
        });
        sending.rx_fault = rx_fault;
        FileTransferRun run(sending, plan, nullptr);
        // An empty std::function throws when called, so the hook is installed only where a test
        // gave one.
        if (watch)
            run.on_report = [&](const FileTransferReport& r) { watch(run, r); };
        // The run and the links are local to this constructor, so the report and the slice fates
        // are copied into members before they go.
        report = run.run();
        slices = run.slice_fates();
    }

    // a link that hands every frame sent to `on_send` before it goes to the scripted link
    class SendingLink : public Link {
    public:
        // Keeps a reference to the inner link, which supplies the clock, the stamps and the input.
        // Only the hook in send and the settable rx_fault are added here.
        SendingLink(ScriptedLink& inner, std::function<void(const Bytes&, double)> on_send)
            : inner_(inner), on_send_(std::move(on_send))
        {
        }
        Stamp now() override { return inner_.now(); }
        // The inner link sends first, because the hook needs its end stamp to time the arrival.
        // The hook gets its own copy of the bytes, as `data` is only a view.
        SendStamps send(BytesView data) override
        {
            const SendStamps s = inner_.send(data);
            on_send_(Bytes(data), s.end.mono);
            return s;
        }
        std::optional<StampedChunk> receive(double deadline) override { return inner_.receive(deadline); }
        void wake() override {}
        void discard_input() override { inner_.discard_input(); }
        double last_arrival() const override { return inner_.last_arrival(); }
        std::optional<std::string> rx_failure() const override { return rx_fault; }

        std::optional<std::string> rx_fault;

    private:
        ScriptedLink& inner_;
        std::function<void(const Bytes&, double)> on_send_;
    };
};

std::vector<Bytes> as_is(long long, const Bytes& frame)
{
    return {frame};
}

}  // namespace

TEST(FileTransferRun, EveryTransferEndsWithAVerdictAboutTheFileSent)
{
    const Bytes content = pattern(95);  // META, 10 slices, END: frames 0 … 11
    // 14 bytes, longer than the 10-byte slice of the plan, so as one DATA frame it cannot be a
    // slice of this transfer. Cut to 10 bytes, it can.
    const Bytes evil = "forged content";
    struct Case {
        const char* name;
        std::function<std::vector<Bytes>(long long, const Bytes&)> edit;
        // In these rows the flags build on each other: `ok` comes only with `complete`, and
        // `complete` only with `judged`. A transfer that is not judged still has a verdict text,
        // checked by its beginning.
        bool judged, complete, ok;
        const char* verdict_start;
        FileVerdict verdict;
        // The defaults let most rows leave out the hook and the fault.
        std::function<void(FileTransferRun&, const FileTransferReport&)> watch = {};
        std::optional<std::string> rx_fault = std::nullopt;
    };
    const auto nothing = [](long long, const Bytes&) { return std::vector<Bytes>{}; };
    // Cancels on each report from the first one on, so the run must accept being cancelled more
    // than once.
    const auto stop_at_once = [](FileTransferRun& run, const FileTransferReport&) { run.cancel(); };
    // Losing one frame of twelve gives the counts in the texts. Without END all 95 bytes are
    // there, yet nothing confirms them, so the file is still incomplete; without META the 10
    // slices and END remain, hence 11 packets.
    const Case cases[] = {
        {"everything arrives", as_is, true, true, true, "✅ 完整無誤", FileVerdict::judged},
        // forged DATA and an END with the forged content's MD5 right behind our META: neither
        // fits our transfer (a slice longer than ours, an MD5 not ours), so ours arrives whole
        {"forged frames after our META are told apart",
         [&](long long n, const Bytes& frame) -> std::vector<Bytes> {
             if (n == 0)
                 return {frame, build_file_packet(TYPE_DATA, 1, evil), build_file_packet(TYPE_END, 2, bytes_md5(evil))};
             return {frame};
         },
         true, true, true, "✅ 完整無誤", FileVerdict::judged},
        // a forged slice of our own length in place of our first: ours comes second, a duplicate
        {"a forged slice that passes for ours",
         [&](long long n, const Bytes& frame) -> std::vector<Bytes> {
             // The forged slice has the right seq and length, so nothing tells it from the real
             // one when it arrives. The mismatch shows only at the end, against the MD5 of the
             // true content.
             if (n == 0)
                 return {frame, build_file_packet(TYPE_DATA, 1, evil.substr(0, 10))};
             return {frame};
         },
         true, false, false, "⚠️ 檔案不完整: MD5 不符", FileVerdict::judged},
        // END lost: the line goes quiet, and the receiving side says what it has
        {"END lost", [](long long n, const Bytes& frame) { return n == 11 ? std::vector<Bytes>{} : std::vector<Bytes>{frame}; },
         true, false, false, "⚠️ 檔案不完整: 沒有收到 END(線路已安靜,END 沒有到),已收到 95/95 bytes", FileVerdict::judged},
        {"META lost", [](long long n, const Bytes& frame) { return n == 0 ? std::vector<Bytes>{} : std::vector<Bytes>{frame}; },
         false, false, false, "⚠️ 沒有收到 META: 收到 11 個檔案封包", FileVerdict::no_meta},
        {"nothing arrives", nothing, false, false, false, "⚠️ 沒有收到任何檔案封包", FileVerdict::nothing},
        // ended before the receiving side had anything: the end is the verdict
        {"stopped before anything arrived", nothing, false, false, false, "傳輸被中斷,未完成", FileVerdict::stopped,
         stop_at_once},
        {"the RX device stopped before anything arrived", nothing, false, false, false,
         "RX 裝置停止接收,傳輸未完成: COM9 gone", FileVerdict::rx_failed, {}, "COM9 gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transfer t(content, c.edit, c.watch, c.rx_fault);
        EXPECT_EQ(t.report.judged, c.judged);
        EXPECT_EQ(t.report.complete, c.complete);
        EXPECT_EQ(t.report.ok, c.ok);
        EXPECT_EQ(t.report.verdict, c.verdict);
        const std::string verdict = format_transfer_verdict(t.report);
        EXPECT_EQ(verdict.rfind(c.verdict_start, 0), 0u) << verdict;
    }
}

// Each slice's fate comes from the run itself: slice 3 never arrives, slice 6 arrives with a
// broken CRC. The history keeps one record per slice, in the order the run met them.
TEST(FileTransferRun, EverySliceHasItsFateAndTheHistoryARecordOfEach)
{
    // Frame numbers equal slice numbers here, since META is frame 0. Slice 3 is dropped and leaves
    // no trace on the line, slice 6 comes through damaged.
    Transfer t(pattern(95), [](long long n, const Bytes& frame) -> std::vector<Bytes> {
        if (n == 3)
            return {};
        if (n == 6) {
            Bytes broken = frame;
            // XOR with a nonzero value always changes the CRC byte. Header and payload stay
            // readable, which lets the run name slice 6 as damaged and not count it as missing.
            broken.back() = static_cast<char>(broken.back() ^ 0x5A);
            return {broken};
        }
        return {frame};
    });
    EXPECT_FALSE(t.report.ok);
    using F = SliceFate::Fate;
    // in the order they came, then what never came
    const std::vector<std::pair<long long, F>> expected = {
        {1, F::received}, {2, F::received}, {4, F::received}, {5, F::received}, {6, F::damaged},
        {7, F::received}, {8, F::received}, {9, F::received}, {10, F::received}, {3, F::missing}};
    // Must hold before the loop below indexes both lists.
    ASSERT_EQ(t.slices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.slices[i].slice, expected[i].first);
        EXPECT_EQ(t.slices[i].fate, expected[i].second);
        // what arrived came 20 ms after it had been sent; a missing slice has no delay
        if (expected[i].second != F::missing) {
            ASSERT_TRUE(t.slices[i].delay);
            EXPECT_NEAR(*t.slices[i].delay, 0.02, 1e-9);
        } else {
            EXPECT_FALSE(t.slices[i].delay);
        }
    }

    history::RunRecord record;
    history::add_slices(record, t.slices);
    ASSERT_EQ(record.packets.size(), expected.size());
    // Indexed by the numeric value of the fate, so this order must follow the order of the
    // enumerators in SliceFate::Fate.
    const char* fate_names[] = {"received", "missing", "damaged"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const history::PacketRecord& p = record.packets[i];
        EXPECT_EQ(p.fate, fate_names[static_cast<int>(expected[i].second)]);
        EXPECT_EQ(p.number, expected[i].first);
        EXPECT_EQ(p.slice, expected[i].first);
        EXPECT_EQ(p.delay_ms.has_value(), t.slices[i].delay.has_value());
        // The slice's delay is in seconds and the record's in milliseconds: 0.02 becomes 20.0. A
        // missing slice has no delay in either.
        if (p.delay_ms) {
            EXPECT_NEAR(*p.delay_ms, 20.0, 1e-6);
        }
    }
}

TEST(FileTransferRun, AStopEndsTheSendingAndTheReceivingSideSaysWhatItHas)
{
    const Bytes content = pattern(500);
    bool stopped = false;
    Transfer t(content, as_is, [&](FileTransferRun& run, const FileTransferReport& r) {
        // Cancels once, on the first report that shows 200 or more of the 500 bytes sent, which is
        // 20 of the 50 slices.
        if (!stopped && r.sent_bytes >= 200) {
            stopped = true;
            run.cancel();
        }
    });
    EXPECT_TRUE((t.report.outcome.end == RunEnd::stopped));
    // The stop must take hold within ten slices of the cancel. Some slack is left because a report
    // may come a little after the bytes it counts.
    EXPECT_LT(t.report.sent_bytes, 300u);
    EXPECT_TRUE(t.report.judged);
    EXPECT_FALSE(t.report.ok);
    // The text must say that the sending was cancelled, besides what the receiving side has, so
    // this looks anywhere in the verdict and not just at its start.
    EXPECT_NE(format_transfer_verdict(t.report).find("傳送已取消"), std::string::npos) << format_transfer_verdict(t.report);
    EXPECT_NE(t.report.path.find(".partial"), std::string::npos) << t.report.path;
}

TEST(FileTransferRun, TheSaveFolderIsCheckedBeforeAnythingIsSent)
{
    TempDir dir;
    const fs::path file = dir.write("a.bin", "abc");
    const fs::path blocker = dir.write("not-a-folder", "x");
    long long sends = 0;
    // Runs once for each frame the link is asked to send, which makes the count below a proof that
    // nothing went out.
    ScriptedLink link([&](long long, double, double) -> std::optional<double> {
        ++sends;
        return std::nullopt;
    });
    FileTransferPlan plan;
    plan.path = path_utf8(file);
    // A folder below a regular file cannot be created whatever the user's permissions are, so the
    // failure does not depend on who runs the test.
    plan.save_dir = path_utf8(blocker / "sub");
    // The constructor itself throws, so the check comes before run() could send a frame.
    EXPECT_THROW(FileTransferRun(link, plan, nullptr), SaveFolderError);
    EXPECT_EQ(sends, 0);
}

TEST(FileTransferRun, ASaveFolderThatCannotBeMadeSaysWhichAndWhy)
{
    TempDir dir;
    const fs::path file = dir.write("a.bin", "abc");
    const fs::path blocker = dir.write("not-a-folder", "x");
    ScriptedLink link([](long long, double, double) -> std::optional<double> { return std::nullopt; });
    FileTransferPlan plan;
    plan.path = path_utf8(file);
    plan.save_dir = path_utf8(blocker / "sub");
    try {
        FileTransferRun run(link, plan, nullptr);
        // Reached only when the constructor did not throw; without it the test would pass with
        // none of the checks in the handler made.
        ADD_FAILURE() << "a folder under a file was accepted";
    } catch (const SaveFolderError& e) {
        EXPECT_EQ(e.fault(), SaveFolderFault::cannot_create);
        EXPECT_EQ(e.folder(), plan.save_dir);
        // The wording of the system's reason varies between platforms, so it is only required to
        // be there, and the expected message below is built from it.
        EXPECT_FALSE(e.system_text().empty());
        EXPECT_EQ(format_save_folder_error(e), "無法建立資料夾 " + plan.save_dir + ": " + e.system_text());
    }
}

TEST(FileTransferRun, TheSaveFolderFaultsAreWorded)
{
    const struct {
        // The second error is made without a system text, and its message then ends without a
        // colon and reason.
        SaveFolderError error;
        std::string text;
    } cases[] = {
        {SaveFolderError(SaveFolderFault::cannot_create, "/媒體/收件", "Permission denied"),
         "無法建立資料夾 /媒體/收件: Permission denied"},
        {SaveFolderError(SaveFolderFault::not_writable, "/媒體/收件"), "資料夾 /媒體/收件 不能寫入"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_save_folder_error(c.error), c.text);
}

// The expected values count ten bit times for each byte on the UART and 8 bytes of header and CRC
// around each payload, with 64 payload bytes for META and 32 for END.
TEST(FileTransferRun, TheExpectedTimeIsTheFramesAndThePauses)
{
    // the interval runs from one frame's start to the next: 50 MB in 32-byte slices every 48 ms
    // is 1,562,500 periods of 48 ms (20.8 hours), each frame's 3.5 ms on the UART inside its own
    const double hours = transfer_seconds(50'000'000, 32, 0.048, 115200) / 3600.0;
    // 1,562,500 * 0.048 s is 75,000 s, or 20.83 hours. Adding each frame's UART time on top of its
    // period would give about 22.3 hours, which the upper bound catches.
    EXPECT_GT(hours, 20.8);
    EXPECT_LT(hours, 20.9);
    // an empty file: META's period, then END on the UART
    EXPECT_NEAR(transfer_seconds(0, 32, 0.1, 115200), 0.1 + (32 + 8) * 10.0 / 115200, 1e-9);
    // a frame that takes longer on the UART than the interval goes as fast as the UART allows:
    // 10 slices of 4096 bytes at 1 ms
    EXPECT_NEAR(transfer_seconds(40960, 4096, 0.001, 115200),
                (64 + 8 + 10 * (4096 + 8) + 32 + 8) * 10.0 / 115200, 1e-9);
}

TEST(FileTransferRun, HowATransferEndedIsReadOnceForBothPrograms)
{
    using Send = TransferEnding::Send;
    using Peer = TransferEnding::Peer;
    using Received = TransferEnding::Received;
    const struct {
        const char* name;
        RunEnd end;
        const char* fault;
        bool judged, complete, ok;
        std::string path, write_error;
        // Follows from how the run ended and nothing else: finished, stopped and send_failed give
        // finished, cancelled and failed, whatever the receiving side has.
        Send send;
        // no_verdict when the report was not judged, `whole` only when it is ok, and incomplete
        // for the rest, even where END came or the content could not be saved.
        Peer peer;
        // Describes what is left on this side. A complete file with a write error is
        // complete_unsaved although its path is set. Without completion the path decides:
        // partial_saved if there is one, incomplete if not. An unjudged report gives nothing.
        Received received;
    } cases[] = {
        {"whole and saved", RunEnd::finished, "", true, true, true, "out/a.bin", "", Send::finished, Peer::whole, Received::complete},
        {"whole but not saved", RunEnd::finished, "", true, true, false, "out/a.bin", "disk full", Send::finished, Peer::incomplete,
         Received::complete_unsaved},
        {"END came, content differs", RunEnd::finished, "", true, true, false, "out/a.bin", "", Send::finished, Peer::incomplete,
         Received::complete},
        {"no END: the part kept", RunEnd::finished, "", true, false, false, "out/a.bin.partial", "", Send::finished,
         Peer::incomplete, Received::partial_saved},
        {"no END, nothing kept", RunEnd::finished, "", true, false, false, "", "", Send::finished, Peer::incomplete,
         Received::incomplete},
        {"no verdict at all", RunEnd::finished, "", false, false, false, "", "", Send::finished, Peer::no_verdict,
         Received::nothing},
        {"cancelled, the part kept", RunEnd::stopped, "", true, false, false, "out/a.bin.partial", "", Send::cancelled,
         Peer::incomplete, Received::partial_saved},
        {"the sending failed", RunEnd::send_failed, "COM3 gone", true, false, false, "", "", Send::failed, Peer::incomplete,
         Received::incomplete},
        // (a failure outweighs a cancel that came after it: the run keeps the failure as its outcome)
        {"a failure outweighs a cancel", RunEnd::send_failed, "COM3 gone", false, false, false, "", "", Send::failed,
         Peer::no_verdict, Received::nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileTransferReport r;
        r.outcome = {c.end, c.fault};
        r.judged = c.judged;
        r.complete = c.complete;
        r.ok = c.ok;
        r.path = c.path;
        r.info.write_error = c.write_error;
        const TransferEnding e = transfer_ending(r);
        EXPECT_EQ(e.send, c.send);
        EXPECT_EQ(e.peer, c.peer);
        EXPECT_EQ(e.received, c.received);
    }
}

// A file sent as fast as the line takes it, through a relay that delivers every byte: the sender
// never outruns its own receiver (the backlog, and the memory, stay small), and the receiving
// side's quiet checks go by what it has evaluated, so the file is judged whole.
TEST(FileTransferRun, AFileAtIntervalZeroThroughARelayIsJudgedWholeInBoundedMemory)
{
    TempDir dir;
    const fs::path file = dir.path() / "f24m.bin";
    {
        // The inner block closes the stream, so the whole file is written out before the run reads
        // it.
        std::ofstream out(file, std::ios::binary);
        Bytes block(1u << 20, '\0');
        for (int m = 0; m < 24; ++m) {
            // The term with `m` makes each of the 24 blocks of 1 MiB different, so a block lost,
            // repeated or out of place would change the MD5.
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(m) * 7) >> 3);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    // Declared before the devices so that it outlives them, as they use its two ends.
    test::PtyLink wire;
    DevicePair devices({wire.a(), wire.b()});
    FileTransferPlan plan;
    plan.path = file.string();
    plan.slice = 4096;
    // No pause between frames, so the schedule does nothing to slow the sender. The 24 MiB make
    // 6144 slices of 4096 bytes.
    plan.interval = 0.0;
    plan.save_dir = (dir.path() / "in").string();
    // Taken before the run is constructed, so whatever the run allocates counts as growth.
    const std::size_t before = test::process_resident_bytes();
    // Starts at `before` and only rises, so the unsigned difference checked below cannot wrap.
    std::size_t most = before;
    std::size_t most_waiting = 0;
    FileTransferRun run(devices.link(), plan, nullptr);
    // Both peaks are sampled when a report comes, so they are the highest values seen at those
    // moments.
    run.on_report = [&](const FileTransferReport&) {
        most = std::max(most, test::process_resident_bytes());
        most_waiting = std::max(most_waiting, devices.link().pending_bytes());
    };
    const FileTransferReport r = run.run();
    EXPECT_TRUE(r.complete) << format_transfer_verdict(r);
    EXPECT_TRUE(r.ok) << format_transfer_verdict(r);
    // Nothing that arrived may be left waiting when the verdict is given, or the file would be
    // judged on a part of it.
    EXPECT_EQ(r.unevaluated_bytes, 0u);
    EXPECT_EQ(r.received_bytes, fs::file_size(file));
    // Where the platform gives no memory figure, the reason is printed and this one limit skipped;
    // the backlog is still checked.
    if (const std::string why = test::why_memory_unmeasured(); why.empty())
        EXPECT_LE(most - before, std::size_t{64u << 20}) << "the memory grew with the file";
    else
        std::cout << "memory not judged: " << why << '\n';
    // 8 MiB is a third of the file, so a sender that did not wait for its receiver would have room
    // to pile up well past it.
    EXPECT_LT(most_waiting, std::size_t{8u << 20}) << "the sender outran its receiver";
}
