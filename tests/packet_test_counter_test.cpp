#include "serial_lib/packet_test_counter.h"

#include <gtest/gtest.h>

using namespace lora;

namespace {

const std::string BELOW_100 = "成功率未達 100%,可切換到「Debug Log」分頁查看逐包比對細節。";
const std::string ALL_GOOD = "全部封包正確收到。";

struct Arrival {
    int seq;
    bool damaged = false;
};

Bytes packet(const Arrival& a, std::size_t size)
{
    Bytes p = build_test_packet(a.seq, static_cast<long long>(size));
    if (a.damaged)
        p.back() = static_cast<char>(p.back() ^ 0x5a);
    return p;
}

std::vector<Arrival> range(int from, int to, int step = 1)
{
    std::vector<Arrival> out;
    for (int i = from; i < to; i += step)
        out.push_back({i});
    return out;
}

}  // namespace

TEST(PacketTestCounter, CountsGoodDamagedAndLost)
{
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        std::size_t size;
        long long sent;
        long long ok, crc_fail, lost;
        const char* rate_text;
        std::string detail;
    };
    auto one_damaged = range(0, 5000);
    one_damaged[2500].damaged = true;
    const Case cases[] = {
        {"all good", range(0, 50), 4, 50, 50, 0, 0, "100.0", ALL_GOOD},
        {"every second lost", range(0, 100, 2), 8, 100, 50, 0, 49, "50.0", BELOW_100},
        {"damaged packets", {{0}, {1, true}, {2}, {3, true}}, 16, 4, 2, 2, 0, "50.0", BELOW_100},
        {"same sequence byte twice", {{5}, {5}}, 4, 2, 2, 0, 255, "100.0", ALL_GOOD},
        {"three behind", {{10}, {7}}, 4, 2, 2, 0, 252, "100.0", ALL_GOOD},
        {"300 packets wrap at 255", range(0, 300), 4, 300, 300, 0, 0, "100.0", ALL_GOOD},
        {"one damaged in 5000 rounds to 100.0", one_damaged, 32, 5000, 4999, 1, 0, "100.0", BELOW_100},
        {"nothing sent", {}, 4, 0, 0, 0, 0, "0.0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketTestCounter counter(c.size);
        Bytes stream;
        for (const Arrival& a : c.arrivals)
            stream += packet(a, c.size);
        // arbitrary chunking: the counts must not depend on it
        for (std::size_t at = 0; at < stream.size(); at += 29)
            counter.feed(BytesView(stream).substr(at, 29));
        EXPECT_EQ(counter.ok_count(), c.ok);
        EXPECT_EQ(counter.crc_fail_count(), c.crc_fail);
        EXPECT_EQ(counter.lost_count(), c.lost);
        EXPECT_EQ(counter.summary(c.sent),
                  "送出 " + std::to_string(c.sent) + "  |  收到正確 " + std::to_string(c.ok) +
                      "  |  CRC/內容錯誤 " + std::to_string(c.crc_fail) + "  |  推估遺失 " +
                      std::to_string(c.lost) + "  |  成功率 " + c.rate_text + "%");
        EXPECT_EQ(counter.detail(c.sent), c.detail);
    }
}

TEST(PacketTestCounter, ResetStartsOverWithTheNewSize)
{
    PacketTestCounter counter(4);
    counter.feed(build_test_packet(0, 4) + build_test_packet(2, 4) + build_test_packet(3, 4).substr(0, 2));
    EXPECT_EQ(counter.lost_count(), 1);
    counter.reset(8);
    EXPECT_EQ(counter.size(), 8u);
    EXPECT_EQ(counter.ok_count() + counter.crc_fail_count() + counter.lost_count(), 0);
    EXPECT_FALSE(counter.last_seq().has_value());
    // the half packet of the old parser is gone
    auto r = counter.feed(build_test_packet(9, 8));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].ok);
}
