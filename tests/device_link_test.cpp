#include "pseudo_tty.h"
#include "test_platform.h"
#include "serial_lib/device/device_link.h"
#include "serial_lib/device/device_pair.h"
#include "serial_lib/packet_test/interval_report.h"
#include "serial_lib/packet_test/packet_records.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/protocol/packet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <sstream>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace lora;
using lora::test::Pty;
using lora::test::PtyLink;

namespace {

// the RX device of a link over a real tty, handing every chunk it reads to the link
struct Receiving {
    Pty pty;
    std::shared_ptr<DeviceLink> link;
    std::shared_ptr<SerialDevice> rx;

    explicit Receiving(std::size_t max_waiting = MAX_WAITING_BYTES)
    {
        link = std::make_shared<DeviceLink>([] { return nullptr; }, [this] { return rx; }, max_waiting);
        rx = std::make_shared<SerialDevice>(pty.name(), 115200, [l = link](const Bytes& c) { l->deliver(c); });
        rx->open();
    }
    ~Receiving() { rx->close(); }
};

}  // namespace

TEST(DeviceLink, EveryChunkComesInOrderStampedOnArrival)
{
    Receiving r;
    Bytes sent;
    for (int i = 0; i < 200; ++i) {
        const Bytes piece = "piece " + std::to_string(i) + ";";
        sent += piece;
        r.pty.write(piece);
    }
    Bytes got;
    double last = 0.0;
    const double give_up = monotonic_seconds() + 10.0;
    while (got.size() < sent.size() && monotonic_seconds() < give_up) {
        if (auto chunk = r.link->receive(monotonic_seconds() + 0.1)) {
            EXPECT_GE(chunk->arrival.mono, last);
            EXPECT_LE(chunk->arrival.mono, monotonic_seconds());
            last = chunk->arrival.mono;
            got += chunk->data;
        }
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(r.link->pending_bytes(), 0u);
    EXPECT_DOUBLE_EQ(r.link->last_arrival(), last);
    // a now() after a receive that found nothing has seen every chunk that came before it
    EXPECT_FALSE(r.link->receive(0.0).has_value());
    EXPECT_GE(r.link->now().mono, last);
}

TEST(DeviceLink, AWakeEndsAWaitAndDiscardDropsWhatWaits)
{
    Receiving r;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r.link->wake();
    });
    const double start = monotonic_seconds();
    EXPECT_FALSE(r.link->receive(start + 30.0).has_value());
    EXPECT_LT(monotonic_seconds() - start, 20.0) << "the wait was not cut short";
    waker.join();

    r.pty.write("stale bytes");
    const double give_up = monotonic_seconds() + 5.0;
    while (r.link->pending_bytes() < 11 && monotonic_seconds() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(r.link->pending_bytes(), 11u);
    r.link->discard_input();
    EXPECT_EQ(r.link->pending_bytes(), 0u);
    EXPECT_FALSE(r.link->receive(0.0).has_value());
}

TEST(DeviceLink, SendsGoToTheDeviceTheRoleHasNowAndAFailingSideSaysWhy)
{
    Pty tx_pty;
    std::shared_ptr<SerialDevice> tx;
    std::shared_ptr<SerialDevice> rx;
    DeviceLink link([&] { return tx; }, [&] { return rx; });
    // no TX device at all
    try {
        link.send("x");
        ADD_FAILURE() << "a send without a device went through";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), NO_TX_DEVICE_ERROR);
    }
    EXPECT_EQ(link.rx_failure(), std::optional<std::string>(RX_CLOSED_ERROR));
    // opened later: the next send finds it
    tx = std::make_shared<SerialDevice>(tx_pty.name());
    tx->open();
    const SendStamps s = link.send("hello");
    EXPECT_LE(s.begin, s.end.mono);
    EXPECT_EQ(tx_pty.read(5), "hello");
    tx->close();
    EXPECT_THROW(link.send("x"), SerialDeviceError);
}

// A device that fails says where before why: the port of the side that failed leads its text
TEST(DeviceLink, AFailedSideNamesItsPort)
{
    Receiving r;
    if (!r.pty.close_master())  // the adapter is pulled
        GTEST_SKIP() << "this platform cannot take a pseudo-terminal's far side away";
    const double give_up = monotonic_seconds() + 10.0;
    while (!r.link->rx_failure() && monotonic_seconds() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(r.link->rx_failure().has_value());
    EXPECT_EQ(r.link->rx_failure()->rfind(r.pty.name() + ": " + DEVICE_LOST_TEXT, 0), 0u) << *r.link->rx_failure();
}

// A flood far beyond what the link holds while nobody takes from it: what waits stays within the
// bound, and so does the memory; every byte the pseudo-terminal delivered is either received or
// counted as dropped, and the first chunk kept after the drops says how many came before it.
TEST(DeviceLink, AFloodBeyondWhatItHoldsIsDroppedCountedAndTold)
{
    constexpr std::size_t bound = 1u << 20;
    Receiving r(bound);
    Bytes block;
    for (int i = 0; block.size() < 64 * 1024; ++i)
        block += build_test_packet(i, 4);
    const std::size_t before = test::process_resident_bytes();
    std::size_t written = 0;
    std::size_t most_waiting = 0;
    while (written < (64u << 20)) {
        r.pty.write(block);
        written += block.size();
        most_waiting = std::max(most_waiting, r.link->pending_bytes());
    }
    // the reading thread has taken all of it once the link's count stops moving
    auto taken = [&] { return r.link->pending_bytes() + r.link->unevaluated_bytes(); };
    const double give_up = monotonic_seconds() + 30.0;
    while (taken() < written && monotonic_seconds() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t grown = test::process_resident_bytes() - std::min(before, test::process_resident_bytes());
    EXPECT_LE(most_waiting, bound);
    EXPECT_LE(r.link->pending_bytes(), bound);
    if (const std::string why = test::why_memory_unmeasured(); why.empty())
        EXPECT_LT(grown, std::size_t{32u << 20}) << "the memory grew with the flood";
    else
        std::cout << "memory not judged: " << why << '\n';
    ASSERT_EQ(taken(), written);
    EXPECT_GE(r.link->unevaluated_bytes(), written - bound);

    // what waits is received whole, then a piece after the flood carries the drops before it
    std::uint64_t told = 0;
    Bytes got;
    while (auto c = r.link->receive(0.0)) {
        told += c->unevaluated_before;
        got += c->data;
    }
    EXPECT_EQ(told, 0u) << "the chunks kept before the first drop follow each other";
    EXPECT_EQ(got.size() + r.link->unevaluated_bytes(), written);
    // what was kept is the flood's beginning, byte for byte
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        differing += got[i] != block[i % block.size()];
    EXPECT_EQ(differing, 0u);
    r.pty.write("after");
    std::optional<StampedChunk> after;
    while (!after && monotonic_seconds() < give_up + 10.0)
        after = r.link->receive(monotonic_seconds() + 0.1);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->unevaluated_before, r.link->unevaluated_bytes());
    EXPECT_GE(r.link->unevaluated_bytes(), written - bound);
}

// A packet test whose evaluation falls behind a flood: what it could not evaluate is told in its
// summary, its report and its figures, and none of its own packets that came in the dropped bytes
// count as lost. The run is held (its report waits) while the flood fills the link to its bound,
// and its packets take 200 ms on the wire, so those sent just before come while nothing is kept.
TEST(DeviceLink, APacketTestBehindAFloodTellsWhatItCouldNotEvaluate)
{
    constexpr std::size_t bound = 256u << 10;
    PtyLink wire({}, std::chrono::milliseconds(200));
    std::shared_ptr<SerialDevice> tx = std::make_shared<SerialDevice>(wire.a());
    std::shared_ptr<SerialDevice> rx;
    auto link = std::make_shared<DeviceLink>([&] { return tx; }, [&] { return rx; }, bound);
    rx = std::make_shared<SerialDevice>(wire.b(), 115200, [l = link](const Bytes& c) { l->deliver(c); });
    tx->open();
    rx->open();

    PacketTestPlan plan;
    plan.size = 8;
    plan.count = 60;
    plan.interval = 0.01;
    PacketTestRun run(*link, plan, nullptr);
    const Bytes flood(8u << 20, '\0');  // bytes no packet is made of
    bool flooded = false;
    run.on_report = [&](const PacketTestReport& r) {
        if (flooded || r.phase != RunPhase::sending || r.sent < 30)
            return;
        flooded = true;
        // nothing is taken meanwhile: the flood fills the link, the rest of it and the packets
        // on the wire are dropped
        for (std::size_t at = 0; at < flood.size(); at += 64 * 1024)
            wire.inject_b(BytesView(flood).substr(at, 64 * 1024));
        const double until = monotonic_seconds() + 0.5, give_up = until + 30.0;
        while ((link->pending_bytes() < bound - 64 * 1024 || monotonic_seconds() < until) && monotonic_seconds() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const PacketTestReport r = run.run();
    rx->close();
    tx->close();
    ASSERT_TRUE(flooded);
    EXPECT_EQ(r.sent, 60);
    EXPECT_EQ(static_cast<std::uint64_t>(r.unevaluated_bytes), link->unevaluated_bytes());
    EXPECT_GE(static_cast<std::size_t>(r.unevaluated_bytes), flood.size() - bound);
    // the packets in the dropped bytes were neither received nor lost
    EXPECT_LT(r.ok, r.sent);
    EXPECT_EQ(r.crc_fail, 0);
    EXPECT_EQ(r.lost, 0) << r.summary;
    EXPECT_DOUBLE_EQ(r.success_rate, 100.0);
    EXPECT_FALSE(r.all_good);
    EXPECT_NE(r.summary.find("電腦跟不上: 丟掉 " + std::to_string(r.unevaluated_bytes) + " bytes 未評估"), std::string::npos)
        << r.summary;
}

// A line that fills faster than the run can evaluate it, from the first packet to past the run's
// end: the run still ends, on its own, and tells what it could not evaluate. (The tail's catch-up
// once took in what kept coming until the line stopped, which a flood never does.)
TEST(DeviceLink, ARunEndsWhileItsLineFloodsFasterThanItIsEvaluated)
{
    // a sanitizer's evaluation runs many times slower than the flood, and the run's tail behind
    // the bounded backlog outlasts the test's time (as the minute's flood below does)
    if (const std::string why = test::why_memory_unmeasured(); !why.empty())
        GTEST_SKIP() << why;
    PtyLink wire;
    DevicePair devices({wire.a(), wire.b()});
    PacketTestPlan plan;
    plan.size = 4;
    plan.count = 1000000;  // the duration ends it
    plan.interval = 0.05;
    plan.duration = 1.0;
    PacketTestRun run(devices.link(), plan, nullptr);
    Bytes block;
    for (int i = 0; block.size() < 64 * 1024; ++i)
        block += build_test_packet(i, 4);
    std::atomic<bool> sending{false}, done{false};
    std::thread flood([&] {
        while (!done && !sending)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!done)
            wire.inject_b(block);
    });
    run.on_report = [&](const PacketTestReport& r) { sending = sending || r.phase != RunPhase::settling; };
    // a run that does not end on its own is stopped, so the test fails instead of hanging
    std::atomic<bool> stopped{false};
    std::mutex m;
    std::condition_variable ended;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!ended.wait_for(lock, std::chrono::seconds(120), [&] { return done.load(); })) {
            stopped = true;
            run.cancel();
            run.cancel();
        }
    });
    const PacketTestReport r = run.run();
    {
        std::lock_guard lock(m);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    flood.join();
    EXPECT_FALSE(stopped) << "the run did not end while its line flooded";
    EXPECT_GT(r.sent, 0);
    // a line that never outran the evaluation (Wine's emulated ports carry far less) had nothing
    // to drop: the run ended, but not behind a flood
    if (r.unevaluated_bytes == 0)
        GTEST_SKIP() << "the line never carried more than the run evaluated: " << r.summary;
}

// The reading thread held up near the end of a run, as a busy computer holds it: the last packets
// wait in the driver while the wall clock passes the tail's end. They are the run's all the same:
// received, none lost.
TEST(DeviceLink, AReaderHeldUpAtTheEndOfARunLosesNoPacket)
{
    PtyLink wire;
    auto tx = std::make_shared<SerialDevice>(wire.a());
    tx->open();
    std::shared_ptr<SerialDevice> rx;
    auto link = std::make_shared<DeviceLink>([&] { return tx; }, [&] { return rx; });
    PacketTestPlan p;
    p.size = 8;
    p.count = 60;
    p.interval = 0.02;
    // held once 50 packets came, for far longer than the tail waits after the newest arrival
    std::size_t read = 0;  // the reading thread's own
    rx = std::make_shared<SerialDevice>(wire.b(), 115200, [&, l = link](const Bytes& c) {
        const std::size_t before = read;
        read += c.size();
        if (before < 50 * static_cast<std::size_t>(p.size) && read >= 50 * static_cast<std::size_t>(p.size))
            std::this_thread::sleep_for(std::chrono::seconds(2));
        l->deliver(c);
    });
    rx->open();
    PacketTestRun run(*link, p, nullptr);
    const PacketTestReport r = run.run();
    EXPECT_EQ(r.ok, p.count) << r.summary << " " << r.detail;
    EXPECT_EQ(r.lost, 0) << r.summary << " " << r.detail;
    rx->close();
    tx->close();
}

// The reading thread paused by a busy computer between two reads while packets keep coming: it
// then takes the backlog in one read, under one stamp, 300 send intervals after the packet before
// it. Those packets came one after the other all the same: each is the next one, good, none taken
// for the packet with the same sequence byte 256 further on (which would make the rest duplicates).
// A real outage of more than 256 packets on the line, read as it happens, is still told for one.
TEST(DeviceLink, AReaderPausedByABusyComputerTakesItsBacklogAsTheNextPackets)
{
    struct Case {
        const char* name;
        long long pause_after;         // packets read before the reader pauses (-1: never)
        long long lost_from, lost_to;  // the packets the line loses
    };
    const Case cases[] = {
        {"a reader paused for 300 packets", 100, 0, 0},
        {"300 lost in a row on the line", -1, 100, 400},
    };
    constexpr std::size_t size = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketTestPlan p;
        p.size = static_cast<long long>(size);
        p.count = 500;
        p.interval = 0.002;
        std::size_t passed = 0;  // the relay's own
        PtyLink wire([&](Bytes chunk) {
            Bytes on;
            for (char b : chunk) {
                const auto n = static_cast<long long>(passed++ / size);
                if (n < c.lost_from || n >= c.lost_to)
                    on += b;
            }
            return on;
        });
        auto tx = std::make_shared<SerialDevice>(wire.a());
        tx->open();
        std::shared_ptr<SerialDevice> rx;
        auto link = std::make_shared<DeviceLink>([&] { return tx; }, [&] { return rx; });
        std::size_t read = 0;  // the reading thread's own
        rx = std::make_shared<SerialDevice>(wire.b(), 115200, [&, l = link](const Bytes& chunk) {
            const std::size_t before = read;
            read += chunk.size();
            l->deliver(chunk);
            const auto pause_at = static_cast<std::size_t>(c.pause_after) * size;
            if (c.pause_after >= 0 && before < pause_at && read >= pause_at)
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
        });
        rx->open();
        PacketTestRun run(*link, p, nullptr);
        const PacketTestReport r = run.run();
        const long long lost = c.lost_to - c.lost_from;
        EXPECT_EQ(r.ok, p.count - lost) << r.summary << " " << r.detail;
        EXPECT_EQ(r.lost, lost) << r.summary << " " << r.detail;
        EXPECT_EQ(r.duplicates, 0) << r.detail;
        EXPECT_EQ(r.late, 0) << r.detail;
        EXPECT_EQ(r.foreign, 0) << r.detail;
        rx->close();
        tx->close();
    }
}

// A device that goes away mid-run ends it early: the packets still on their way then are left
// in flight, unjudged, and no cause of loss is named for them (nothing can tell what became of
// them); the early end is a sentence of its own.
TEST(DeviceLink, ARunCutShortByItsDeviceNamesNoCauseForThePacketsOnTheirWay)
{
    struct Case {
        const char* name;
        bool close_tx;  // else the RX device
        RunEnd end;
        const char* sentence;
    };
    const Case cases[] = {
        {"the TX device goes", true, RunEnd::send_failed, "測試提前結束: 送出失敗: "},
        {"the RX device goes", false, RunEnd::rx_failed, "測試提前結束: RX 裝置停止接收: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyLink wire;
        auto tx = std::make_shared<SerialDevice>(wire.a());
        tx->open();
        std::shared_ptr<SerialDevice> rx;
        auto link = std::make_shared<DeviceLink>([&] { return tx; }, [&] { return rx; });
        PacketTestPlan p;
        p.size = 8;
        p.count = 400;
        p.interval = 0.02;
        // the first 30 packets arrive; from then on the line delivers nothing, as when an adapter
        // is pulled, until the device itself is found gone
        constexpr long long arrived = 30;
        const std::size_t delivered = arrived * static_cast<std::size_t>(p.size);
        std::size_t read = 0;  // the reading thread's own
        rx = std::make_shared<SerialDevice>(wire.b(), 115200, [&, l = link](const Bytes& chunk) {
            const std::size_t before = read;
            read += chunk.size();
            if (before < delivered)
                l->deliver(chunk.substr(0, delivered - before));
        });
        rx->open();
        PacketTestRun run(*link, p, nullptr);
        auto records = std::make_shared<PacketRecords>();
        run.keep_records(records);
        std::atomic<long long> sent{0};
        run.on_report = [&](const PacketTestReport& r) { sent = r.sent; };
        std::thread pull([&] {
            const double give_up = monotonic_seconds() + 20.0;
            while (sent < arrived + 3 && monotonic_seconds() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            (c.close_tx ? tx : rx)->close();
        });
        const PacketTestReport r = run.run();
        pull.join();
        ASSERT_EQ(r.outcome.end, c.end) << r.summary << " " << r.detail;
        ASSERT_GE(r.sent, arrived + 3) << r.summary;
        EXPECT_EQ(r.ok, arrived) << r.summary;
        ASSERT_EQ(records->size(), static_cast<std::size_t>(r.sent));
        for (long long n = 0; n < r.sent; ++n) {
            const PacketRow row = records->at(static_cast<std::size_t>(n));
            EXPECT_EQ(row.fate, n < arrived ? PacketFate::ok : PacketFate::in_flight) << n;
            EXPECT_EQ(row.cause, LossCause::none) << n;
        }
        for (std::size_t k = static_cast<std::size_t>(LossCause::unknown); k < LOSS_CAUSES; ++k)
            EXPECT_EQ(r.loss_causes[k], 0) << cause_key(static_cast<LossCause>(k));
        EXPECT_EQ(r.detail.find("遺失的可能原因"), std::string::npos) << r.detail;
        EXPECT_NE(r.detail.find(c.sentence + r.outcome.fault + "。"), std::string::npos) << r.detail;
        rx->close();
        tx->close();
    }
}

// A minute of a flood of valid 4-byte test packets written into the RX port at full speed while a
// packet test listens, every byte counted on its way in (the flood's writes and the wire's relay):
// the memory stays bounded over the whole minute, the device takes every byte, what the PC could
// not evaluate is told in the summary and in the intervals' lines, JSON and CSV, and the
// intervals add up to the run. The run is held once, early on, until the flood has filled the
// link to its bound, so the PC falls behind however fast this machine evaluates.
TEST(DeviceLink, AMinuteOfAFloodOfTestPacketsStaysBoundedAndIsToldConsistently)
{
    // a minute of flood is a bound on memory, judged in a plain build only; under a sanitizer the
    // evaluation of the backlog runs several times slower than the flood and the minute does not end
    // within the test's time (the flood's accounting is checked there by the shorter floods above)
    if (const std::string why = test::why_memory_unmeasured(); !why.empty())
        GTEST_SKIP() << why;
    std::atomic<std::uint64_t> relayed{0};
    PtyLink wire([&](Bytes chunk) {
        relayed += chunk.size();
        return chunk;
    });
    std::shared_ptr<SerialDevice> tx = std::make_shared<SerialDevice>(wire.a());
    std::shared_ptr<SerialDevice> rx;
    auto link = std::make_shared<DeviceLink>([&] { return tx; }, [&] { return rx; });
    rx = std::make_shared<SerialDevice>(wire.b(), 115200, [l = link](const Bytes& c) { l->deliver(c); });
    tx->open();
    rx->open();

    Bytes block;
    for (int i = 0; block.size() < 4096; ++i)
        block += build_test_packet(i, 4);
    const std::size_t before = test::process_resident_bytes();
    // from the run's first packet on: what the line holds before it starts, the run drops unseen on purpose
    std::atomic<bool> sending{false}, flooding{true};
    std::uint64_t flooded = 0;
    std::size_t most_resident = before;
    std::thread flood([&] {
        while (!sending && flooding)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        double sample = monotonic_seconds();
        while (flooding) {
            wire.inject_b(block);
            flooded += block.size();
            if (monotonic_seconds() >= sample) {
                most_resident = std::max(most_resident, test::process_resident_bytes());
                sample += 0.5;
            }
        }
    });

    PacketTestPlan plan;
    plan.size = 4;
    plan.count = 1000000;
    plan.interval = 0.1;
    plan.duration = 60.0;
    PacketTestRun run(*link, plan, nullptr);
    IntervalReporter reporter(10.0);
    std::vector<IntervalFigures> intervals;
    bool held = false;
    run.on_packet = [&](const CountedPacket& p) { reporter.packet(p); };
    run.on_report = [&](const PacketTestReport& r) {
        for (const IntervalFigures& f : reporter.report(r))
            intervals.push_back(f);
        sending = sending || r.phase == RunPhase::sending;
        if (held || r.phase != RunPhase::sending || r.sent < 20)
            return;
        held = true;
        const double give_up = monotonic_seconds() + 30.0;
        while (link->pending_bytes() < MAX_WAITING_BYTES - 64 * 1024 && monotonic_seconds() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // the flood ends ten seconds before the sending: the run catches up, its last packets come on a free line
    std::thread stopper([&] {
        while (!sending && flooding)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double until = monotonic_seconds() + 50.0;
        while (monotonic_seconds() < until && flooding)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flooding = false;
    });
    const PacketTestReport r = run.run();
    flooding = false;
    stopper.join();
    flood.join();
    // every byte written reaches the device
    const double give_up = monotonic_seconds() + 30.0;
    while (rx->bytes_received() < flooded + relayed && monotonic_seconds() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rx->close();
    tx->close();

    ASSERT_TRUE(held);
    std::cout << "flooded " << (flooded >> 20) << " MiB, dropped unseen " << (link->unevaluated_bytes() >> 20)
              << " MiB, memory at most " << ((most_resident - before) >> 20) << " MiB above the start\n";
    EXPECT_EQ(rx->bytes_received(), flooded + relayed);
    if (const std::string why = test::why_memory_unmeasured(); why.empty())
        EXPECT_LT(most_resident - before, std::size_t{160u << 20}) << "the memory grew with the flood";
    else
        std::cout << "memory not judged: " << why << '\n';
    // a line slower than the PC's evaluation (Wine's COM ports carry a few MB a second) never
    // fills the link: there is no shortfall to account for
    if (link->unevaluated_bytes() == 0)
        GTEST_SKIP() << "the line carried " << (flooded >> 20)
                     << " MiB in the run, too little to fill the link's bound in 30 s: nothing was dropped";
    // what was dropped unseen is told: with what was evaluated and what still waits, every byte
    // the device took (the link's drops and the pieces of packets they cut short)
    EXPECT_GE(static_cast<std::uint64_t>(r.unevaluated_bytes), link->unevaluated_bytes());
    EXPECT_GE(link->unevaluated_bytes(), 64u * 1024);
    EXPECT_EQ(run.counter().evaluated_bytes() + r.unevaluated_bytes + static_cast<long long>(link->pending_bytes()),
              static_cast<long long>(rx->bytes_received()));
    EXPECT_NE(r.summary.find(format_unevaluated(static_cast<std::uint64_t>(r.unevaluated_bytes))), std::string::npos)
        << r.summary;
    // the intervals add up to the run, each telling its own share
    ASSERT_GE(intervals.size(), 6u);
    long long sent = 0, lost = 0, unevaluated = 0;
    for (const IntervalFigures& f : intervals) {
        sent += f.sent;
        lost += f.lost;
        unevaluated += f.unevaluated_bytes;
        if (f.unevaluated_bytes > 0) {
            EXPECT_NE(format_interval(f).find(format_unevaluated(static_cast<std::uint64_t>(f.unevaluated_bytes))),
                      std::string::npos);
        }
        EXPECT_NE(interval_json(f).find("\"unevaluated_bytes\": " + std::to_string(f.unevaluated_bytes) + ","),
                  std::string::npos);
    }
    EXPECT_EQ(sent, r.sent);
    EXPECT_EQ(lost, r.lost);
    EXPECT_EQ(unevaluated, r.unevaluated_bytes);
    // the CSV: the dropped bytes last in each row, the same figures
    const std::string csv = intervals_csv(intervals);
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_TRUE(line.ends_with(",last_good_age_s,rssi_median,rssi_min,unevaluated_bytes")) << line;
    for (const IntervalFigures& f : intervals) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.substr(line.rfind(',') + 1), std::to_string(f.unevaluated_bytes)) << line;
    }
}
