/*
 * Exercises SerialDevice against pseudo-terminals, with the test itself playing the far end
 * through Pty's read and write. Received bytes come in on a reader thread and go either to a
 * queue, emptied by get_received and drain_received, or to a callback given at construction. Tests
 * therefore wait for a byte counter or collect up to a deadline before they check content. Besides
 * plain traffic they cover errors, lost devices, control lines, concurrent senders and opens that
 * stall; some are skipped where the platform's ports cannot show the case.
 */
#include "pseudo_tty.h"
#include "stalling_port.h"
#include "test_platform.h"
#include "serial_lib/device/serial_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

using namespace lora;
using namespace std::chrono_literals;
using lora::test::Pty;

namespace {

// Polls `pred` on the calling thread every 2 ms. The condition is tested before the clock, so one
// that already holds returns at once, and `pred` runs at least once whatever the timeout. A
// timeout gives false, so the caller has to assert the result.
template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds timeout = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Joins queued chunks until `count` bytes are there or 5 s have passed, because one write at the
// far end may arrive in several pieces. The result can be shorter after a timeout, or longer since
// the last chunk is added whole; callers compare the content, which catches both.
Bytes collect(SerialDevice& sp, std::size_t count)
{
    Bytes all;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (auto chunk = sp.get_received(0.1))
            all += *chunk;
    }
    return all;
}

}  // namespace

TEST(SerialDevice, SendsAndReceivesThroughARealTty)
{
    Pty pty;
    SerialDevice sp(pty.name());
    sp.open();
    ASSERT_TRUE(sp.is_open());

    EXPECT_EQ(sp.send("hello"), 5u);
    EXPECT_EQ(pty.read(5), "hello");
    EXPECT_EQ(sp.bytes_sent(), 5u);

    pty.write("world");
    EXPECT_EQ(collect(sp, 5), "world");
    EXPECT_EQ(sp.bytes_received(), 5u);
}

TEST(SerialDevice, OpeningTwiceKeepsOneReader)
{
    Pty pty;
    SerialDevice sp(pty.name());
    sp.open();
    sp.open();
    ASSERT_TRUE(sp.is_open());
    pty.write("abc");
    EXPECT_EQ(collect(sp, 3), "abc");
    // Gives a second reader, if there were one, time to deliver before the queue is checked.
    std::this_thread::sleep_for(100ms);
    // a second reader would have delivered the bytes twice or split them between two queues
    EXPECT_TRUE(sp.drain_received().empty());
    EXPECT_EQ(sp.bytes_received(), 3u);
}

// Passes if close returns without throwing in both states: on a device that never had a handle,
// and on one that has already released it.
TEST(SerialDevice, ClosingIsHarmlessWhenNeverOpenedOrTwice)
{
    Pty pty;
    SerialDevice never(pty.name());
    never.close();
    EXPECT_FALSE(never.is_open());

    SerialDevice sp(pty.name());
    sp.open();
    sp.close();
    sp.close();
    EXPECT_FALSE(sp.is_open());
}

TEST(SerialDevice, SendOnClosedDeviceNamesThePort)
{
    Pty pty;
    SerialDevice sp(pty.name());
    try {
        sp.send("x");
        FAIL() << "send on a closed device must throw";
    } catch (const SerialDeviceError& e) {
        // Compared in full, so a change of the wording must be made here as well.
        EXPECT_EQ(std::string(e.what()), pty.name() + " 尚未開啟,無法送出");
    }
    EXPECT_EQ(sp.bytes_sent(), 0u);
}

TEST(SerialDevice, OpeningAMissingPortFailsWithTheLibraryReason)
{
    SerialDevice sp("/dev/no-such-lora-port");
    try {
        sp.open();
        FAIL() << "opening a missing port must throw";
    } catch (const SerialDeviceError& e) {
        const std::string prefix = "開啟 /dev/no-such-lora-port 失敗: ";
        const std::string msg = e.what();
        // rfind with position 0 tests whether the message starts with the prefix. The reason after
        // it depends on the system, so only its presence is checked.
        ASSERT_EQ(msg.rfind(prefix, 0), 0u) << msg;
        EXPECT_GT(msg.size(), prefix.size()) << "the library's reason is missing";
    }
    EXPECT_FALSE(sp.is_open());
}

TEST(SerialDevice, ControlLinesFollowWhatIsSetWhereThePortHasThem)
{
    LORA_SKIP_WITHOUT(lora::test::Needs::modem_lines);
    Pty pty;
    SerialDevice sp(pty.name());
    sp.open();
    for (const ControlLine line : {ControlLine::rts, ControlLine::dtr}) {
        // On, off and on again: whatever state the line had after opening, it has to change at
        // least once to pass.
        for (const bool on : {true, false, true}) {
            sp.set_control_line(line, on);
            const LineStates states = sp.line_states();
            EXPECT_EQ(line == ControlLine::rts ? states.rts : states.dtr, std::optional<bool>(on));
            EXPECT_FALSE(states.none_reported());
        }
    }
}

TEST(SerialDevice, APortWithoutModemLinesSaysSoRatherThanShowingThemOff)
{
    // The opposite condition to the test above, which needs the modem lines.
    if (lora::test::has(lora::test::Needs::modem_lines))
        GTEST_SKIP() << "the test ports have modem lines here";
    Pty pty;
    SerialDevice sp(pty.name());
    // not open yet: nothing is reported, and setting a line names the port
    EXPECT_TRUE(sp.line_states().none_reported());
    EXPECT_THROW(sp.set_control_line(ControlLine::rts, true), SerialDeviceError);
    sp.open();
    // An empty optional means that the port reports nothing, which is distinct from a line
    // reported as off (false).
    const LineStates states = sp.line_states();
    EXPECT_TRUE(states.none_reported());
    EXPECT_FALSE(states.rts.has_value());
    EXPECT_FALSE(states.dtr.has_value());
    for (const ControlLine line : {ControlLine::rts, ControlLine::dtr}) {
        try {
            sp.set_control_line(line, true);
            ADD_FAILURE() << "a port without modem lines took a control line";
        } catch (const SerialDeviceError& e) {
            EXPECT_NE(std::string(e.what()).find(pty.name()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(ltr("link", NO_CONTROL_LINES_TEXT)), std::string::npos) << e.what();
        }
    }
    // the failed sets left the port working
    EXPECT_EQ(sp.send(Bytes("ok")), 2u);
    EXPECT_EQ(pty.read(2), Bytes("ok"));
    pty.write(Bytes("back"));
    EXPECT_EQ(collect(sp, 4), Bytes("back"));
}

TEST(SerialDevice, PollingModeKeepsArrivalOrderAndHonoursTimeouts)
{
    Pty pty;
    SerialDevice sp(pty.name());
    sp.open();

    const auto t0 = std::chrono::steady_clock::now();
    // Called without a timeout, get_received uses its default. The lower bound below shows that it
    // really waits on an empty queue; the upper one is wide to allow for a busy machine.
    // drain_received, by contrast, must return without waiting.
    EXPECT_FALSE(sp.get_received().has_value());
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 40ms);
    EXPECT_LT(waited, 1s);

    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_TRUE(sp.drain_received().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 20ms);

    for (const char* part : {"one,", "two,", "three"}) {
        pty.write(part);
        // The pause lets each part be read before the next is written, so that order is checked
        // across chunks and not only within one.
        std::this_thread::sleep_for(30ms);
    }
    // 4 + 4 + 5 bytes.
    ASSERT_TRUE(wait_for([&] { return sp.bytes_received() == 13; }));
    Bytes joined;
    for (const Bytes& chunk : sp.drain_received())
        joined += chunk;
    EXPECT_EQ(joined, "one,two,three");
}

TEST(SerialDevice, ChunksAreAtMost1024Bytes)
{
    Pty pty;
    std::vector<std::size_t> sizes;
    std::mutex m;
    // The callback runs on the reader thread while the test reads `sizes`, hence the mutex.
    // `sizes` and `m` are declared before `sp`, so they outlive the device that calls into them.
    SerialDevice sp(pty.name(), 115200, [&](const Bytes& chunk) {
        std::lock_guard lock(m);
        sizes.push_back(chunk.size());
    });
    sp.open();
    pty.write(Bytes(5000, 'z'));
    ASSERT_TRUE(wait_for([&] { return sp.bytes_received() == 5000; }));
    // Taken after `sp` was declared and so released before `sp` is destroyed; a callback still
    // waiting for the mutex can then finish.
    std::lock_guard lock(m);
    for (std::size_t s : sizes) {
        EXPECT_GE(s, 1u);
        EXPECT_LE(s, 1024u);
    }
}

TEST(SerialDevice, AThrowingCallbackNeitherStopsReadingNorCounting)
{
    Pty pty;
    SerialDevice sp(pty.name(), 115200,
                  [](const Bytes&) { throw std::runtime_error("boom"); });
    sp.open();
    pty.write("first");
    ASSERT_TRUE(wait_for([&] { return sp.bytes_received() == 5; }));
    pty.write("second");
    // 5 + 6 bytes. The second write is what shows that the reader outlived the first exception,
    // and the count that a chunk is counted even if its callback throws.
    ASSERT_TRUE(wait_for([&] { return sp.bytes_received() == 11; }));
    EXPECT_TRUE(sp.is_reading());
    EXPECT_EQ(sp.last_error(), std::optional<std::string>("on_data callback 例外: boom"));
    // callback mode: nothing goes to the queue
    EXPECT_TRUE(sp.drain_received().empty());
}

TEST(SerialDevice, AVanishedDeviceIsLetGoAndCanBeOpenedAgain)
{
    auto pty = std::make_unique<Pty>();
    const std::string name = pty->name();
    SerialDevice sp(name);
    sp.open();
    // No error before the unplugging, so the text checked later can only come from the loss.
    ASSERT_FALSE(sp.last_error().has_value());
    if (!pty->close_master())  // the adapter is pulled
        GTEST_SKIP() << "Wine: a COM port mapped to a pseudo-terminal cannot be unplugged from the test";

    // The reader notices the loss on its own thread, some time after the far end has closed; the
    // state below is settled only once this holds.
    ASSERT_TRUE(wait_for([&] { return sp.is_lost(); }));
    EXPECT_FALSE(sp.is_reading());
    EXPECT_FALSE(sp.is_open());
    ASSERT_TRUE(sp.last_error().has_value());
    EXPECT_EQ(sp.last_error()->rfind("裝置已移除或無回應 (", 0), 0u) << *sp.last_error();
    // a send names the loss in words, not the system's alone
    try {
        sp.send("x");
        ADD_FAILURE() << "a send to a lost device succeeded";
    } catch (const SerialDeviceError& e) {
        // The error of a send is the port name followed by the stored reason, so last_error must
        // still be there after the loss.
        EXPECT_EQ(std::string(e.what()), name + ": " + *sp.last_error());
    }
    EXPECT_EQ(sp.bytes_sent(), 0u);

    // no thread keeps polling the dead handle: the process is idle (a spinning reader would use
    // a whole core in this second)
    const double before = lora::test::process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(lora::test::process_cpu_seconds() - before, 0.3);

    sp.close();
    // a new adapter opens and reads as usual
    Pty again;
    SerialDevice sp2(again.name());
    sp2.open();
    again.write("back");
    ASSERT_TRUE(wait_for([&] { return sp2.bytes_received() == 4; }));
    EXPECT_FALSE(sp2.is_lost());
}

TEST(SerialDevice, ConcurrentSendersNeverInterleave)
{
    Pty pty;
    SerialDevice sp(pty.name());
    sp.open();

    constexpr int frames = 1000;
    // Fixed width, for example "<a00007>", 8 characters: the check below relies on frames starting
    // at multiples of that length. `n` must stay below 100000 to keep it.
    auto frame = [](char who, int n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "<%c%05d>", who, n);
        return Bytes(buf);
    };
    const std::size_t frame_len = frame('a', 0).size();
    const std::size_t total = 2 * frames * frame_len;

    Bytes received;
    // Reads while the senders write: 2 * 1000 * 8 = 16000 bytes might not fit in the terminal's
    // buffer, and the sends would then block. `received` is touched by the test only after the
    // join.
    std::thread reader([&] { received = pty.read(total, 30s); });
    // Both threads call send on the same device with no lock of their own, so keeping frames whole
    // is up to SerialDevice.
    auto sender = [&](char who) {
        for (int i = 0; i < frames; ++i)
            sp.send(frame(who, i));
    };
    std::thread ta(sender, 'a');
    std::thread tb(sender, 'b');
    ta.join();
    tb.join();
    reader.join();

    ASSERT_EQ(received.size(), total);
    int next_a = 0, next_b = 0;
    for (std::size_t at = 0; at < received.size(); at += frame_len) {
        const Bytes got = received.substr(at, frame_len);
        const char who = got[1];
        ASSERT_TRUE(who == 'a' || who == 'b') << "torn frame at byte " << at << ": " << got;
        // One counter per sender: each sender's frames must come in its own order, while the mix
        // of the two is free.
        int& next = who == 'a' ? next_a : next_b;
        ASSERT_EQ(got, frame(who, next)) << "at byte " << at;
        ++next;
    }
    EXPECT_EQ(next_a, frames);
    EXPECT_EQ(next_b, frames);
    EXPECT_EQ(sp.bytes_sent(), total);
}

TEST(SerialDevice, CountersGoOnAcrossReopeningTheSameObject)
{
    Pty pty;
    SerialDevice sp(pty.name());
    sp.open();
    sp.send("12345");
    pty.write("ab");
    // Waits until the bytes are in the queue; closing earlier could leave them unread in the port.
    ASSERT_TRUE(wait_for([&] { return sp.bytes_received() == 2; }));
    sp.close();
    EXPECT_EQ(sp.bytes_sent(), 5u);

    sp.open();
    sp.send("678");
    // 5 + 3: reopening does not reset the count.
    EXPECT_EQ(sp.bytes_sent(), 8u);
    // chunks left in the queue survive the close
    EXPECT_EQ(collect(sp, 2), "ab");
    pty.read(8);
}

TEST(SerialDevice, ASendThatCannotDrainFailsInTimeAndLeavesNothingBehind)
{
    Pty pty;  // nobody reads the far end: the driver's buffer fills and stays full
    SerialDevice sp(pty.name(), 115200, {}, 0.5);
    sp.open();
    // 1 MiB, far more than the line takes while nobody reads.
    const Bytes big(1 << 20, 'x');
    try {
        sp.send(big);
        ADD_FAILURE() << "a send that cannot finish succeeded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("寫入逾時"), std::string::npos) << e.what();
    }
    // A send that fails adds nothing to the count, even if part of its bytes had already gone out.
    EXPECT_EQ(sp.bytes_sent(), 0u);
    // what the failed send left in the output buffers is gone: the far end, read now, gets what
    // was already in the line, and nothing more follows later
    const Bytes first = pty.read_until_quiet(std::chrono::milliseconds(300));
    EXPECT_LT(first.size(), big.size());
    EXPECT_TRUE(pty.read_until_quiet(std::chrono::milliseconds(500)).empty());
    sp.close();  // returns: nothing waits for the full buffer any more
    EXPECT_FALSE(sp.is_open());
}

// a driver that never answers the open: the open ends at its time limit, saying why, and an open
// given up from another thread ends at once; neither waits for the driver again
TEST(SerialDevice, AnOpenTheDriverNeverAnswersEndsAtItsTimeLimit)
{
    lora::test::StallingPort stalling;
    if (!stalling.available())
        GTEST_SKIP() << "no port that stalls its open here: " << stalling.why_not();
    SerialDevice sp(stalling.name());
    // Has to be set before open, which is what it limits.
    sp.set_open_time_limit(0.5);
    const auto start = std::chrono::steady_clock::now();
    try {
        sp.open();
        FAIL() << "the open succeeded";
    } catch (const SerialDeviceError& e) {
        const std::string what = e.what();
        // The message states the limit that was set, so this text goes with the 0.5 above.
        EXPECT_EQ(what.rfind("開啟 " + stalling.name() + " 失敗: 0.5 秒內沒有回應", 0), 0u) << what;
    }
    // Shows that the open used its whole time and did not fail early for another reason.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(sp.is_open());
    // The driver's own open is still pending although sp.open has returned: the caller was
    // released, not the driver.
    EXPECT_EQ(stalling.opens_waiting(), 1);
    sp.close();  // nothing to wait for

    lora::test::StallingPort another;
    ASSERT_TRUE(another.available()) << another.why_not();
    SerialDevice other(another.name());
    // Twice the 30 s allowed below, so running into the limit cannot pass for a cancel.
    other.set_open_time_limit(60);
    std::thread canceller([&] {
        // Cancels only once the open has reached the driver, so that it is a waiting open that
        // gets interrupted. Should that never happen, this assertion leaves only the thread's
        // function, and the open runs on to its limit.
        ASSERT_TRUE(wait_for([&] { return another.opens_waiting() == 1; }));
        other.cancel_open();
    });
    const auto cancelled_at = std::chrono::steady_clock::now();
    try {
        other.open();
        // ADD_FAILURE and not FAIL, which would return from the test with `canceller` still
        // joinable and so terminate the process.
        ADD_FAILURE() << "the open succeeded";
    } catch (const SerialDeviceError& e) {
        EXPECT_NE(std::string(e.what()).find(OPEN_CANCELLED_TEXT), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 30s) << "the cancel did not end the wait";
    canceller.join();
    EXPECT_FALSE(other.is_open());
}
