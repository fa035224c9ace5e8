#include "serial_lib/packet_test/packet_test_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace lora;

namespace {

constexpr PacketAdvice BELOW_100 = PacketAdvice::look_at_each_packet;
constexpr PacketAdvice ALL_GOOD = PacketAdvice::all_good;
constexpr PacketAdvice SENT_GOOD = PacketAdvice::sent_all_good;

// One received packet: which test packet it carries (its number; the packet holds number % 256),
// and after how many sends it arrives. Damaged ones have their CRC byte flipped, or their
// sequence byte hit.
struct Arrival {
    long long number;
    bool damaged = false;
    long long after_sends = -1;  // -1: right after its own send
    bool seq_hit = false;
};

Bytes packet(const Arrival& a, std::size_t size)
{
    Bytes p = build_test_packet(a.number, static_cast<long long>(size));
    if (a.seq_hit)
        p[1] = static_cast<char>(p[1] ^ 0x03);
    else if (a.damaged)
        p.back() = static_cast<char>(p.back() ^ 0x5a);
    return p;
}

std::vector<Arrival> range(long long from, long long to, long long step = 1)
{
    std::vector<Arrival> out;
    for (long long i = from; i < to; i += step)
        out.push_back({i});
    return out;
}

// Plays a test on a virtual clock: send k begins at time k; each arrival is fed just after the
// send it waits for (by default its own), so the counter sees exactly what had been sent.
struct Replay {
    Replay(std::size_t size_, long long sent_, std::vector<Arrival> arrivals_,
           RunEnd end_ = RunEnd::finished)
        : size(size_), sent(sent_), arrivals(std::move(arrivals_)), end(end_)
    {
    }

    std::size_t size;
    long long sent;
    std::vector<Arrival> arrivals;
    RunEnd end;

    PacketTestCounter run() const
    {
        PacketTestCounter counter(size);
        SentPackets record;
        long long next_send = 0;
        auto send_until = [&](long long n) {
            for (; next_send < std::min(n, sent); ++next_send) {
                record.begin(next_send, static_cast<double>(next_send));
                record.finish(next_send, static_cast<double>(next_send) + 0.1);
            }
        };
        for (const Arrival& a : arrivals) {
            const long long after = a.after_sends >= 0 ? a.after_sends : a.number + 1;
            send_until(after);
            const double t = static_cast<double>(std::max(0LL, next_send - 1)) + 0.5;
            // every packet in two chunks: the counts must not depend on chunking
            const Bytes p = packet(a, size);
            counter.feed(BytesView(p).substr(0, 3), Stamp{t, t}, record);
            counter.feed(BytesView(p).substr(3), Stamp{t, t}, record);
        }
        send_until(sent);
        counter.finish({end, end == RunEnd::send_failed ? "write failed" : ""});
        return counter;
    }
};

// A test on a real time line: packet n is sent at n × period (its send takes 0.3 ms), and the
// bytes that reach RX come at the times given, in time order, each as one chunk.
struct Timeline {
    double period = 0.01;
    long long sent = 0;
    struct Delivery {
        double at;
        Bytes bytes;
        long long truth = -1;  // the packet number it really is (-1: none, noise)
    };
    std::vector<Delivery> deliveries;

    void arrive(long long number, double at) { deliveries.push_back({at, build_test_packet(number, 4), number}); }

    struct Outcome {
        PacketTestCounter counter;
        long long mismatched = 0;  // packets matched to a number they are not
        double max_delay = 0.0;
    };

    Outcome run(std::size_t size = 4) const
    {
        Outcome o{PacketTestCounter(size)};
        SentPackets record;
        for (long long n = 0; n < sent; ++n) {
            record.begin(n, n * period);
            record.finish(n, n * period + 0.0003);
        }
        auto order = deliveries;
        std::stable_sort(order.begin(), order.end(), [](const Delivery& a, const Delivery& b) { return a.at < b.at; });
        for (const Delivery& d : order) {
            for (const CountedPacket& p : o.counter.feed(d.bytes, Stamp{d.at, d.at}, record)) {
                if (p.verdict == PacketVerdict::good && p.number != d.truth)
                    ++o.mismatched;
                if (p.delay)
                    o.max_delay = std::max(o.max_delay, *p.delay);
            }
        }
        o.counter.finish({RunEnd::finished, {}});
        return o;
    }
};

// a FIFO module: one packet on air at a time for `cost` seconds, at most `queue` waiting (what
// comes while the queue is full is dropped); `air_loss(n)` loses an aired packet
Timeline module(long long count, double period, double cost, int queue, std::function<bool(long long)> air_loss = {})
{
    Timeline t;
    t.period = period;
    t.sent = count;
    std::vector<double> ends;
    for (long long n = 0; n < count; ++n) {
        const double sent = n * period + 0.0003;
        std::erase_if(ends, [sent](double e) { return e <= sent; });
        if (static_cast<int>(ends.size()) > queue)
            continue;
        const double start = ends.empty() ? sent : std::max(sent, ends.back());
        ends.push_back(start + cost);
        if (!air_loss || !air_loss(n))
            t.arrive(n, start + cost + 0.0004);
    }
    return t;
}

}  // namespace

TEST(PacketTestCounter, CountsByTheTestsOwnPackets)
{
    struct Case {
        const char* name;
        Replay replay;
        long long ok, crc_fail, lost, duplicates, foreign;
        const char* rate_text;
        PacketAdvice advice;
        std::string detail_start;
    };
    auto one_damaged = range(0, 5000);
    one_damaged[2500].damaged = true;
    std::vector<Arrival> late = {{0}, {1}, {3}, {2, false, 4}, {4}};
    std::vector<Arrival> duplicated = {{0}, {1}, {1}, {2}};
    std::vector<Arrival> foreign = {{40, false, 0}, {41, false, 0}, {0}, {1}};
    // packet 2 with its sequence byte hit: it is still packet 2, damaged, and moves no gap
    std::vector<Arrival> damaged_seq = {{0}, {1}, {2, true, -1, true}, {3}};
    const Case cases[] = {
        {"all good", {4, 50, range(0, 50)}, 50, 0, 0, 0, 0, "100.0", ALL_GOOD, ""},
        {"every second lost", {8, 100, range(0, 100, 2)}, 50, 0, 50, 0, 0, "50.0", BELOW_100, ""},
        {"damaged packets", {16, 4, {{0}, {1, true}, {2}, {3, true}}}, 2, 2, 0, 0, 0, "50.0", BELOW_100, ""},
        {"duplicate is not 255 lost", {4, 3, duplicated}, 3, 0, 0, 1, 0, "100.0", SENT_GOOD, "另有重複收到 1 包"},
        {"a late packet fills its gap", {4, 5, late}, 5, 0, 0, 0, 0, "100.0", SENT_GOOD, "另有晚到 1 包"},
        {"foreign packets counted apart", {4, 2, foreign}, 2, 0, 0, 0, 2, "100.0", SENT_GOOD, "另有非本次測試的封包 2 包"},
        {"damaged sequence byte", {8, 4, damaged_seq}, 3, 1, 0, 0, 0, "75.0", BELOW_100, ""},
        {"tail lost", {4, 50, range(0, 45)}, 45, 0, 5, 0, 0, "90.0", BELOW_100, ""},
        {"300 packets wrap past 255", {4, 300, range(0, 300)}, 300, 0, 0, 0, 0, "100.0", ALL_GOOD, ""},
        {"loss across the wrap", {4, 300, range(250, 262)}, 12, 0, 288, 0, 0, "4.0", BELOW_100, ""},
        {"one damaged in 5000 rounds to 100.0", {32, 5000, one_damaged}, 4999, 1, 0, 0, 0, "100.0", BELOW_100, ""},
        {"nothing sent", {4, 0, {}}, 0, 0, 0, 0, 0, "0.0", PacketAdvice::none, ""},
        {"send failed", {4, 10, range(0, 10), RunEnd::send_failed}, 10, 0, 0, 0, 0, "100.0", SENT_GOOD,
         "測試提前結束: 送出失敗: write failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PacketTestCounter counter = c.replay.run();
        const long long sent = c.replay.sent;
        EXPECT_EQ(counter.ok_count(), c.ok);
        EXPECT_EQ(counter.crc_fail_count(), c.crc_fail);
        EXPECT_EQ(counter.lost_count(sent), c.lost);
        EXPECT_EQ(counter.duplicate_count(), c.duplicates);
        EXPECT_EQ(counter.foreign_count(), c.foreign);
        EXPECT_EQ(counter.summary(sent),
                  "送出 " + std::to_string(sent) + "  |  收到正確 " + std::to_string(c.ok) +
                      "  |  CRC/內容錯誤 " + std::to_string(c.crc_fail) + "  |  推估遺失 " +
                      std::to_string(c.lost) + "  |  成功率 " + c.rate_text + "%");
        EXPECT_EQ(counter.advice(sent), c.advice);
        EXPECT_EQ(counter.detail(sent).rfind(c.detail_start, 0), 0u) << counter.detail(sent);
        if (c.advice == ALL_GOOD) {
            EXPECT_EQ(counter.detail(sent), "");
        }
    }
}

TEST(PacketTestCounter, EveryPacketGetsItsOwnNumberBackAtTheLinksLimit)
{
    // the sequence byte repeats every 256 packets; each case says what really arrived
    struct Case {
        const char* name;
        Timeline timeline;
        long long ok, lost, duplicates, late;
        double max_delay;  // seconds, the longest a packet took (0: not checked)
    };
    // a deep queue that never drops: 600 packets every 5 ms through a 15.5 ms link, all in order
    const Timeline deep = module(600, 0.005, 0.0155, 100000);
    // a 128-packet queue fed every 5 ms: it fills, then drops two of every three
    const Timeline dropping = module(1000, 0.005, 0.0155, 128);
    Timeline outage;  // a link that keeps up, with 300 packets lost in a row
    outage.period = 0.1;
    outage.sent = 500;
    for (long long n = 0; n < 500; ++n)
        if (n < 100 || n >= 400)
            outage.arrive(n, n * 0.1 + 0.04);
    Timeline held;  // one packet held back by a relay for 300 packets
    held.sent = 500;
    for (long long n = 0; n < 500; ++n)
        held.arrive(n, n == 50 ? 350 * 0.01 + 0.025 : n * 0.01 + 0.02);
    Timeline repeated = held;  // a relay that sends packet 10 twice
    repeated.deliveries[50].at = 50 * 0.01 + 0.02;
    repeated.arrive(10, 10 * 0.01 + 0.021);
    Timeline deep_lossy = module(600, 0.005, 0.0155, 100000, [](long long n) { return n % 7 == 3; });
    const Case cases[] = {
        {"a deep FIFO: every packet, in order", deep, 600, 0, 0, 0, 600 * 0.0155 + 0.0004 - 599 * 0.005},
        {"a full buffer drops, the rest arrives in order", dropping,
         static_cast<long long>(dropping.deliveries.size()), 1000 - static_cast<long long>(dropping.deliveries.size()),
         0, 0, 0},
        {"300 lost in a row on a link that keeps up", outage, 200, 300, 0, 0, 0.0405},
        {"one packet held back for 300 packets", held, 500, 0, 0, 1, 0},
        {"a packet repeated by a relay", repeated, 500, 0, 1, 0, 0},
        {"a deep FIFO with losses on the air", deep_lossy, 600 - 86, 86, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Timeline::Outcome o = c.timeline.run();
        EXPECT_EQ(o.mismatched, 0) << "packets taken for the wrong number";
        EXPECT_EQ(o.counter.ok_count(), c.ok);
        EXPECT_EQ(o.counter.lost_count(c.timeline.sent), c.lost);
        EXPECT_EQ(o.counter.duplicate_count(), c.duplicates);
        EXPECT_EQ(o.counter.late_count(), c.late);
        EXPECT_EQ(o.counter.foreign_count(), 0);
        if (c.max_delay > 0) {
            EXPECT_NEAR(o.max_delay, c.max_delay, 0.002);
        }
    }
}

TEST(PacketTestCounter, NoiseIsNotDamageAndHidesNoLoss)
{
    // 100 packets, 34 of them lost, and random bytes between them: the loss stays visible, and
    // nothing that cannot be tied to a packet sent counts as damaged
    for (int noise_per_gap : {8, 40}) {
        SCOPED_TRACE(noise_per_gap);
        std::mt19937 rng(5);
        Timeline t;
        t.sent = 100;
        for (long long n = 0; n < 100; ++n) {
            if (n % 3 != 1 || n > 99)
                t.arrive(n, n * 0.01 + 0.02);
            Bytes noise;
            for (int i = 0; i < noise_per_gap; ++i)
                noise += static_cast<char>(rng());
            t.deliveries.push_back({n * 0.01 + 0.025, noise, -1});
        }
        const long long delivered = static_cast<long long>(std::count_if(
            t.deliveries.begin(), t.deliveries.end(), [](const Timeline::Delivery& d) { return d.truth >= 0; }));
        const Timeline::Outcome o = t.run();
        EXPECT_LE(o.counter.ok_count() + o.counter.crc_fail_count(), t.sent) << "damaged exceeds sent";
        // a noise byte 0xA5 can swallow the start of a packet behind it: a few may go, never more
        EXPECT_GE(o.counter.ok_count(), delivered - 5);
        EXPECT_LE(o.counter.crc_fail_count(), 3);
        EXPECT_GE(o.counter.lost_count(t.sent), 100 - delivered);
        EXPECT_GT(o.counter.noise_bytes(), noise_per_gap * 90);
        EXPECT_NE(o.counter.detail(t.sent).find("雜訊 "), std::string::npos) << o.counter.detail(t.sent);
        EXPECT_FALSE(o.counter.all_good(t.sent));
    }
}

TEST(PacketTestCounter, PacketsOnTheirWayAreNotLostWhileTheTestRuns)
{
    // sends every 0.1 s, delays 0.5 s: at 0.65 s packet 0 arrived, 1 … 6 are on their way
    PacketTestCounter counter(4);
    SentPackets record;
    for (long long n = 0; n < 7; ++n) {
        record.begin(n, n * 0.1);
        record.finish(n, n * 0.1 + 0.001);
    }
    counter.feed(build_test_packet(0, 4), Stamp{0.501, 0.501}, record);
    const long long flying = counter.in_flight(record, 0.65);
    EXPECT_EQ(flying, 6);
    EXPECT_EQ(counter.lost_count(7, flying), 0);
    EXPECT_EQ(counter.success_rate(7, flying), 100.0);
    EXPECT_EQ(counter.summary(7, flying),
              "送出 7  |  收到正確 1  |  CRC/內容錯誤 0  |  推估遺失 0  |  在途 6  |  成功率 100.0%");
    EXPECT_EQ(counter.detail(7, flying), "");
    // long after the expected delay nothing at all came: a stall, nothing says they are lost
    EXPECT_EQ(counter.in_flight(record, 10.0), 6);
    EXPECT_EQ(counter.lost_count(7, counter.in_flight(record, 10.0)), 0);
    // a newer packet came: those behind it, sent long before, are lost; those after it, with
    // nothing after them, are still on their way
    counter.feed(build_test_packet(3, 4), Stamp{0.8, 0.8}, record);
    EXPECT_EQ(counter.in_flight(record, 10.0), 3);
    EXPECT_EQ(counter.lost_count(7, 3), 2);
    // bytes of no packet after it: the line talks, so what is overdue is lost
    counter.feed(Bytes(3, '\x11'), Stamp{0.9, 0.9}, record);
    EXPECT_EQ(counter.in_flight(record, 10.0), 0);
    // once the test is over, every packet sent and not received is lost
    counter.finish({RunEnd::finished, {}});
    EXPECT_EQ(counter.in_flight(record, 0.65), 0);
    EXPECT_EQ(counter.lost_count(7), 5);
}

// The live figures through a stall: 300 packets every 50 ms, the link stops for 5 s after the
// 100th and then delivers what it held; while nothing arrives no packet behind the stall is
// taken for lost, and the run ends 300/300.
TEST(PacketTestCounter, AStallShowsPacketsOnTheirWayNotLost)
{
    PacketTestCounter counter(4);
    SentPackets record;
    const double period = 0.05, delay = 0.02, stall_from = 100 * period, stall_s = 5.0;
    auto send = [&](long long n) {
        record.begin(n, n * period);
        record.finish(n, n * period + 0.001);
    };
    auto arrives = [&](long long n) {
        const double sent_at = n * period + delay;
        return sent_at < stall_from ? sent_at : std::max(sent_at, stall_from + stall_s);
    };
    long long next = 0;  // the next packet to arrive
    for (long long n = 0; n < 300; ++n) {
        send(n);
        const double now = n * period + 0.01;
        for (; next <= n && arrives(next) <= now; ++next)
            counter.feed(build_test_packet(next, 4), Stamp{arrives(next), arrives(next)}, record);
        const long long flying = counter.in_flight(record, now);
        ASSERT_EQ(counter.lost_count(n + 1, flying), 0) << "at " << now << " s: " << counter.summary(n + 1, flying);
        if (counter.ok_count() > 0) {
            ASSERT_DOUBLE_EQ(counter.success_rate(n + 1, flying), 100.0) << counter.summary(n + 1, flying);
        }
        // in the middle of the stall: every packet behind the 100 received is on its way
        if (n == 150) {
            EXPECT_EQ(counter.summary(n + 1, flying),
                      "送出 151  |  收到正確 100  |  CRC/內容錯誤 0  |  推估遺失 0  |  在途 51  |  成功率 100.0%");
        }
    }
    for (; next < 300; ++next)
        counter.feed(build_test_packet(next, 4), Stamp{arrives(next), arrives(next)}, record);
    counter.finish({RunEnd::finished, {}});
    EXPECT_EQ(counter.summary(300), "送出 300  |  收到正確 300  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 100.0%");
}

// What a packet costs the module, as the tail's wait for a backlog reckons it: a reader held up by
// a busy computer hands over the last packets in one chunk, under one stamp, and they must not
// make the module seem to air them in no time (the tail would then end inside an outage).
TEST(PacketTestCounter, TheArrivalPaceHoldsWhenTheLastPacketsComeInOneChunk)
{
    PacketTestCounter counter(4);
    SentPackets record;
    const double cost = 0.01;  // the module airs one every 10 ms; all were sent at once
    for (long long n = 0; n < 300; ++n) {
        record.begin(n, 0.0);
        record.finish(n, 0.0);
    }
    for (long long n = 0; n < 200; ++n)
        counter.feed(build_test_packet(n, 4), Stamp{0.05 + n * cost, 0.05 + n * cost}, record);
    ASSERT_TRUE(counter.arrival_pace(record));
    EXPECT_NEAR(*counter.arrival_pace(record), cost, cost * 0.05);
    // the next hundred read in one go, 0.2 s after the last of them came
    Bytes chunk;
    for (long long n = 200; n < 300; ++n)
        chunk += build_test_packet(n, 4);
    counter.feed(chunk, Stamp{0.05 + 299 * cost + 0.2, 0.0}, record);
    EXPECT_EQ(counter.ok_count(), 300);
    ASSERT_TRUE(counter.arrival_pace(record));
    EXPECT_GT(*counter.arrival_pace(record), cost * 0.9);
}

TEST(PacketTestCounter, BitErrorsNeverInflateTheEstimate)
{
    // a noisy link: random bits flipped in random packets, some packets dropped
    std::mt19937 rng(7);
    constexpr std::size_t size = 8;
    constexpr long long sent = 400;
    PacketTestCounter counter(size);
    SentPackets record;
    for (long long n = 0; n < sent; ++n) {
        record.begin(n, static_cast<double>(n));
        record.finish(n, static_cast<double>(n) + 0.1);
        if (rng() % 10 == 0)
            continue;
        Bytes p = build_test_packet(n, size);
        if (rng() % 4 == 0)
            p[1 + rng() % (size - 1)] ^= static_cast<char>(1 << (rng() % 8));
        const double t = static_cast<double>(n) + 0.5;
        counter.feed(p, Stamp{t, t}, record);
    }
    const long long received = counter.ok_count() + counter.crc_fail_count();
    EXPECT_LE(counter.lost_count(sent), sent - received);
    EXPECT_LE(counter.success_rate(sent), 100.0);
    counter.finish({RunEnd::finished, {}});
    EXPECT_EQ(counter.lost_count(sent), sent - received);
}

// what the command line's exit status is decided on (its rule is tested with the command line)
TEST(PacketTestCounter, TheFactsTheExitStatusIsDecidedOn)
{
    struct Case {
        const char* name;
        Replay replay;
        bool all_good;
        long long ok;
        bool unsettled = false;
    };
    const Case cases[] = {
        {"all good", {4, 10, range(0, 10)}, true, 10},
        {"below 100", {4, 10, range(0, 9)}, false, 9},
        {"a duplicate beside every packet good", {4, 2, {{0}, {1}, {1}}}, false, 2},
        {"device failure", {4, 10, range(0, 10), RunEnd::send_failed}, false, 10},
        {"interrupted", {4, 10, range(0, 5), RunEnd::stopped}, false, 5},
        {"the line never went quiet", {4, 10, range(0, 10)}, false, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketTestCounter counter = c.replay.run();
        if (c.unsettled) {
            counter.set_unsettled(60.0);
            EXPECT_NE(counter.detail(c.replay.sent).find("一直沒有安靜下來"), std::string::npos);
        }
        EXPECT_EQ(counter.all_good(c.replay.sent), c.all_good);
        EXPECT_EQ(counter.ok_count(), c.ok);
        EXPECT_EQ(counter.settled(), !c.unsettled);
        EXPECT_EQ(counter.outcome().end, c.replay.end);
    }
}

TEST(PacketTestCounter, ResetStartsOverWithTheNewSize)
{
    PacketTestCounter counter(4);
    SentPackets record;
    for (int n = 0; n < 4; ++n)
        record.begin(n, 0.0);
    counter.feed(build_test_packet(0, 4) + build_test_packet(2, 4) + build_test_packet(3, 4).substr(0, 2),
                 Stamp{1.0, 1.0}, record);
    EXPECT_EQ(counter.ok_count(), 2);
    counter.reset(8);
    EXPECT_EQ(counter.size(), 8u);
    EXPECT_EQ(counter.ok_count() + counter.crc_fail_count(), 0);
    EXPECT_FALSE(counter.last_seq().has_value());
    EXPECT_EQ(counter.noise_bytes(), 0);
    // the half packet of the old parser is gone
    record.begin(9, 0.0);
    auto r = counter.feed(build_test_packet(9, 8), Stamp{1.0, 1.0}, record);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].verdict, PacketVerdict::good);
}

// What an RX module puts out, packet by packet, on a virtual clock: packet k is sent at
// k × 40 ms and its bytes come out 20 ms later, as the chunks a case makes of them (each chunk
// at its own moment). The counts are the truth of each case.
struct ModuleOutput {
    const char* name;
    ReceiveOptions options;
    // the chunks of packet k: (seconds after its arrival, bytes)
    std::function<std::vector<std::pair<double, Bytes>>(long long k, Bytes packet, std::mt19937& rng)> put_out;
    long long good = 0, damaged = 0, lost = 0, noise = 0;
    std::optional<double> rssi_median = std::nullopt;  // in the RSSI byte's terms
    bool extra_byte_fact = false;
};

TEST(PacketTestCounter, WhatTheModulePutsOutIsCountedAsItHappened)
{
    constexpr std::size_t size = 8;
    constexpr long long count = 100;
    const double pause = packet_pause_seconds(size, 115200);
    using Chunks = std::vector<std::pair<double, Bytes>>;
    const auto drop_one = [](long long, Bytes p, std::mt19937& rng) {
        p.erase(1 + rng() % (size - 1), 1);
        return Chunks{{0.0, p}};
    };
    const auto with_byte = [](char b) {
        return [b](long long, Bytes p, std::mt19937&) { return Chunks{{0.0, p + b}}; };
    };
    const std::vector<ModuleOutput> cases = {
        {"one byte dropped of every packet", {RssiByte::off, pause}, drop_one, 0, count, 0, 0},
        {"one byte dropped of every packet, no arrival times", {RssiByte::off, 0.0}, drop_one, 0, count, 0, 0},
        {"a lone 0xA5 5 ms after every 5th packet",
         {RssiByte::off, pause},
         [](long long k, Bytes p, std::mt19937&) {
             Chunks c{{0.0, p}};
             if (k % 5 == 4)
                 c.push_back({0.005, Bytes(1, '\xA5')});
             return c;
         },
         count, 0, 0, count / 5},
        {"clean, in chunks a few ms apart",
         {RssiByte::off, pause},
         [](long long, Bytes p, std::mt19937& rng) {
             Chunks c;
             double t = 0.0;
             for (std::size_t at = 0; at < p.size();) {
                 const std::size_t n = 1 + rng() % 4;
                 c.push_back({t, p.substr(at, n)});
                 at += n;
                 t += 0.001 * static_cast<double>(rng() % 4);
             }
             return c;
         },
         count, 0, 0, 0},
        {"the RSSI byte on, 0xA5 behind every packet", {RssiByte::dbm256, pause}, with_byte('\xA5'), count, 0, 0, 0,
         -91.0},
        {"the RSSI byte on, stated as -x/2, in its own chunk",
         {RssiByte::half, pause},
         [](long long, Bytes p, std::mt19937&) { return Chunks{{0.0, p}, {0.001, Bytes(1, '\xB4')}}; },
         count, 0, 0, 0, -90.0},
        {"the RSSI byte on, one byte dropped of every packet",
         {RssiByte::raw, pause},
         [](long long, Bytes p, std::mt19937& rng) {
             p.erase(1 + rng() % (size - 1), 1);
             return Chunks{{0.0, p + '\x40'}};
         },
         0, count, 0, 0, 64.0},
        {"the RSSI byte off, yet one byte behind every packet", {RssiByte::off, pause}, with_byte('\xC8'), count, 0, 0,
         count, std::nullopt, true},
        {"the RSSI byte off, yet 0xA5 behind every packet", {RssiByte::off, pause}, with_byte('\xA5'), count, 0, 0,
         count, std::nullopt, true},
    };
    for (const ModuleOutput& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(11);
        PacketTestCounter counter(size, c.options);
        SentPackets sent;
        std::vector<std::pair<double, Bytes>> timeline;
        for (long long k = 0; k < count; ++k) {
            const double at = 0.04 * static_cast<double>(k);
            sent.begin(k, at);
            sent.finish(k, at + 0.001);
            for (auto& [after, bytes] : c.put_out(k, build_test_packet(k, size), rng))
                timeline.push_back({at + 0.02 + after, bytes});
        }
        std::stable_sort(timeline.begin(), timeline.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<double> rssi;
        auto keep = [&rssi](const std::vector<CountedPacket>& packets) {
            for (const CountedPacket& p : packets)
                if (p.rssi)
                    rssi.push_back(*p.rssi);
        };
        for (const auto& [t, bytes] : timeline)
            keep(counter.feed(bytes, Stamp{t, t}, sent));
        keep(counter.quiet_until(timeline.back().first + 1.0, sent));
        counter.finish({RunEnd::finished, ""});
        EXPECT_EQ(counter.ok_count(), c.good);
        EXPECT_EQ(counter.crc_fail_count(), c.damaged);
        EXPECT_EQ(counter.lost_count(count), c.lost);
        EXPECT_EQ(counter.noise_bytes(), c.noise);
        const auto figures = counter.rssi().figures(c.options.rssi_byte);
        ASSERT_EQ(figures.has_value(), c.rssi_median.has_value());
        if (c.rssi_median) {
            EXPECT_EQ(figures->median, *c.rssi_median);
            EXPECT_EQ(figures->min, *c.rssi_median);
            EXPECT_EQ(rssi.size(), static_cast<std::size_t>(count)) << "each packet carries its RSSI";
        }
        EXPECT_EQ(counter.extra_byte_each_packet(), c.extra_byte_fact);
        const std::string detail = counter.detail(count);
        EXPECT_EQ(detail.find("RSSI") != std::string::npos, c.extra_byte_fact) << detail;
        if (c.extra_byte_fact) {
            EXPECT_EQ(detail.find("雜訊"), std::string::npos) << "said once, instead of noise: " << detail;
        }
    }
}
