#include "serial_lib/model/burst_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

using namespace lora;

namespace {

// a two-state channel: each state's loss rate and mean length, packets (0: no bad state)
struct Channel {
    double good_loss, bad_loss;
    double good_packets, bad_packets;
};

// A trace of the channel, packet by packet (the states' lengths geometric about their means),
// and what it holds as the generator knows it: its share of packets lost, and the mean length of
// its bursts. A hundred bursts of 30 packets scatter by 10 % about their mean, so the fit is
// judged against the trace's own figures. Uniform numbers made from the generator's raw bits,
// the same on every standard library.
struct Trace {
    std::vector<PacketObservation> packets;
    double loss_rate = 0.0;
    double mean_burst_packets = 0.0;
    double mean_cycle_packets = 0.0;  // from the start of one burst to the next
};

Trace trace(const Channel& k, std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    auto unit = [&rng] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
    Trace t;
    t.packets.resize(count);
    bool bad = false;
    long long lost = 0, in_bursts = 0, bursts = 0;
    for (PacketObservation& p : t.packets) {
        if (k.bad_packets > 0 && unit() < 1.0 / (bad ? k.bad_packets : k.good_packets)) {
            bad = !bad;
            bursts += bad;
        }
        in_bursts += bad;
        p.lost = unit() < (bad ? k.bad_loss : k.good_loss);
        lost += p.lost;
        if (!p.lost) {
            p.delay_ms = 30.0 + 20.0 * unit();
            p.rssi_dbm = -90.0 - 10.0 * unit();
        }
    }
    t.loss_rate = static_cast<double>(lost) / static_cast<double>(count);
    if (bursts > 0) {
        t.mean_burst_packets = static_cast<double>(in_bursts) / static_cast<double>(bursts);
        t.mean_cycle_packets = static_cast<double>(count) / static_cast<double>(bursts);
    }
    return t;
}

}  // namespace

// Over 100,000 packets the fit finds the loss rate and the bursts' mean length of the channel
// that made the trace, and no bursts where the losses came one by one
TEST(BurstModel, FitsTheLossRateAndBurstLengthOfAKnownChannel)
{
    struct Case {
        const char* name;
        Channel channel;
    };
    const Case cases[] = {
        {"rare long bursts", {0.001, 0.9, 600.0, 30.0}},
        {"frequent short bursts", {0.002, 0.8, 40.0, 3.0}},
        {"bursts that lose about half", {0.0, 0.5, 150.0, 12.0}},
        {"no bursts", {0.03, 0.0, 0.0, 0.0}},
    };
    constexpr double interval_s = 0.1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Trace t = trace(c.channel, 100000, 7);
        const BurstModel m = fit_burst_model(t.packets, interval_s);
        EXPECT_EQ(m.packets, 100000);
        EXPECT_NEAR(m.loss_rate(), t.loss_rate, 0.1 * t.loss_rate);
        if (c.channel.bad_packets == 0) {
            EXPECT_FALSE(m.bad) << "bursts of " << m.mean_burst_packets() << " packets";
            continue;
        }
        ASSERT_TRUE(m.bad);
        EXPECT_NEAR(m.mean_burst_packets(), t.mean_burst_packets, 0.1 * t.mean_burst_packets);
        EXPECT_NEAR(m.burst_every_s(), t.mean_cycle_packets * interval_s, 0.1 * t.mean_cycle_packets * interval_s);
        // each state's loss rate, from thousands of packets in it
        EXPECT_NEAR(m.bad->loss, c.channel.bad_loss, 0.05);
        EXPECT_NEAR(m.good.loss, c.channel.good_loss, 0.002);
        // the delay beyond the fastest spans the trace's 20 ms, the strength its 10 dB
        ASSERT_FALSE(m.extra_delay_ms.empty());
        EXPECT_NEAR(m.extra_delay_ms.front(), 0.0, 1e-9);
        EXPECT_NEAR(m.extra_delay_ms.back(), 20.0, 0.1);
        EXPECT_NEAR(quantile_at(m.extra_delay_ms, 0.5), 10.0, 0.5);
        EXPECT_NEAR(quantile_at(m.rssi_dbm, 0.5), -95.0, 0.25);
    }
}

// One run of losses, however long, is no burst that comes again: a link lost at the end of a run
TEST(BurstModel, OneRunOfLossesAtTheEndIsNoBursts)
{
    std::vector<PacketObservation> packets(1000);
    for (std::size_t n = 950; n < packets.size(); ++n)
        packets[n].lost = true;
    const BurstModel m = fit_burst_model(packets, 0.1);
    EXPECT_FALSE(m.bad) << "bursts of " << m.mean_burst_packets() << " packets";
    EXPECT_DOUBLE_EQ(m.loss_rate(), 0.05);
}
