#include "serial_lib/packet_test/packet_test_counter.h"

#include <gtest/gtest.h>

#include <random>

using namespace lora;

namespace {

const std::string BELOW_100 = "成功率未達 100%,可切換到「Debug Log」分頁查看逐包比對細節。";
const std::string ALL_GOOD = "全部封包正確收到。";

// One received packet: which test packet it carries (its number; the packet holds number % 256),
// and after how many sends it arrives. Damaged ones have their CRC byte flipped.
struct Arrival {
    long long number;
    bool damaged = false;
    long long after_sends = -1;  // -1: right after its own send
};

Bytes packet(const Arrival& a, std::size_t size)
{
    Bytes p = build_test_packet(a.number, static_cast<long long>(size));
    if (a.damaged)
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
           TestEnd end_ = TestEnd::completed)
        : size(size_), sent(sent_), arrivals(std::move(arrivals_)), end(end_)
    {
    }

    std::size_t size;
    long long sent;
    std::vector<Arrival> arrivals;
    TestEnd end;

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
        counter.finish({end, end == TestEnd::send_failed ? "write failed" : ""});
        return counter;
    }
};

}  // namespace

TEST(PacketTestCounter, CountsByTheTestsOwnPackets)
{
    struct Case {
        const char* name;
        Replay replay;
        long long ok, crc_fail, lost, duplicates, foreign;
        const char* rate_text;
        std::string detail_start;
    };
    auto one_damaged = range(0, 5000);
    one_damaged[2500].damaged = true;
    std::vector<Arrival> late = {{0}, {1}, {3}, {2, false, 4}, {4}};
    std::vector<Arrival> duplicated = {{0}, {1}, {1}, {2}};
    std::vector<Arrival> foreign = {{40, false, 0}, {41, false, 0}, {0}, {1}};
    // a damaged packet whose sequence byte was hit: it must not move the gap estimate
    std::vector<Arrival> damaged_seq = {{0}, {1}, {200, true, 2}, {2}, {3}};
    const Case cases[] = {
        {"all good", {4, 50, range(0, 50)}, 50, 0, 0, 0, 0, "100.0", ALL_GOOD},
        {"every second lost", {8, 100, range(0, 100, 2)}, 50, 0, 50, 0, 0, "50.0", BELOW_100},
        {"damaged packets", {16, 4, {{0}, {1, true}, {2}, {3, true}}}, 2, 2, 0, 0, 0, "50.0", BELOW_100},
        {"duplicate is not 255 lost", {4, 3, duplicated}, 3, 0, 0, 1, 0, "100.0", "送出的封包都已正確收到。另有重複收到 1 包"},
        {"a late packet fills its gap", {4, 5, late}, 5, 0, 0, 0, 0, "100.0", ALL_GOOD},
        {"foreign packets counted apart", {4, 2, foreign}, 2, 0, 0, 0, 2, "100.0", "送出的封包都已正確收到。另有非本次測試的封包 2 包"},
        {"damaged sequence byte", {8, 4, damaged_seq}, 4, 1, 0, 0, 0, "100.0", "送出的封包都已正確收到。"},
        {"tail lost", {4, 50, range(0, 45)}, 45, 0, 5, 0, 0, "90.0", BELOW_100},
        {"300 packets wrap past 255", {4, 300, range(0, 300)}, 300, 0, 0, 0, 0, "100.0", ALL_GOOD},
        {"loss across the wrap", {4, 300, range(250, 262)}, 12, 0, 288, 0, 0, "4.0", BELOW_100},
        {"one damaged in 5000 rounds to 100.0", {32, 5000, one_damaged}, 4999, 1, 0, 0, 0, "100.0", BELOW_100},
        {"nothing sent", {4, 0, {}}, 0, 0, 0, 0, 0, "0.0", ""},
        {"send failed", {4, 10, range(0, 10), TestEnd::send_failed}, 10, 0, 0, 0, 0, "100.0",
         "送出的封包都已正確收到。測試提前結束: 送出失敗: write failed"},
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
        EXPECT_EQ(counter.detail(sent).rfind(c.detail_start, 0), 0u) << counter.detail(sent);
        EXPECT_EQ(counter.detail(sent) == ALL_GOOD, c.detail_start == ALL_GOOD);
    }
}

TEST(PacketTestCounter, EstimateWhileRunningCountsOnlyGaps)
{
    // before the test is over, packets after the newest received one are not yet lost
    Replay r{4, 10, {{0}, {1}, {4}}, TestEnd::running};
    PacketTestCounter counter = r.run();
    EXPECT_EQ(counter.lost_count(10), 2);  // 2 and 3
    counter.finish({TestEnd::completed, {}});
    EXPECT_EQ(counter.lost_count(10), 7);  // every packet sent and not received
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
    counter.finish({TestEnd::completed, {}});
    EXPECT_EQ(counter.lost_count(sent), sent - received);
}

TEST(PacketTestCounter, ExitCodeTellsTheOutcome)
{
    struct Case {
        const char* name;
        Replay replay;
        std::optional<double> min_rate;
        int code;
    };
    const Case cases[] = {
        {"all good", {4, 10, range(0, 10)}, std::nullopt, 0},
        {"below 100", {4, 10, range(0, 9)}, std::nullopt, 1},
        {"below 100 but above --min-rate", {4, 10, range(0, 9)}, 85.0, 0},
        {"duplicate is not all good", {4, 2, {{0}, {1}, {1}}}, std::nullopt, 1},
        {"device failure", {4, 10, range(0, 10), TestEnd::send_failed}, 50.0, 4},
        {"interrupted", {4, 10, range(0, 5), TestEnd::interrupted}, std::nullopt, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_exit_code(c.replay.run(), c.replay.sent, c.min_rate), c.code);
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
    EXPECT_EQ(counter.lost_count(4), 1);
    counter.reset(8);
    EXPECT_EQ(counter.size(), 8u);
    EXPECT_EQ(counter.ok_count() + counter.crc_fail_count() + counter.lost_count(4), 0);
    EXPECT_FALSE(counter.last_seq().has_value());
    // the half packet of the old parser is gone
    record.begin(9, 0.0);
    auto r = counter.feed(build_test_packet(9, 8), Stamp{1.0, 1.0}, record);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].verdict, PacketVerdict::good);
}
