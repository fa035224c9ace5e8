#pragma once

// One-way timing of a packet test: both modules hang on one PC, so the delay of every packet
// (arrival of the chunk that completed it − end of its send) is measured on one clock.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lora {

struct TimingSummary {
    long long samples = 0;                  // good packets with a delay
    std::optional<double> send_period_ms;   // mean time between successive sends' ends
    std::optional<double> receive_period_ms;  // mean time between good packets' arrivals
    std::optional<double> delay_min_ms, delay_median_ms, delay_p95_ms, delay_max_ms;
    std::optional<double> trend_ms_per_packet;  // least-squares slope of delay over packet number
    bool saturated = false;
    // enough packets for a saturation to have shown: without it a link that is not seen saturated
    // is not yet known to keep up either
    bool conclusive = false;
};

// Collects the delays of good packets: exact min/max and trend over any number of packets; the
// median and p95 are exact up to KEEP delays and from a uniform sample of KEEP beyond that.
class LinkTiming {
public:
    static constexpr std::size_t KEEP = 100000;

    // a good packet: its number in the test, its arrival (monotonic seconds), its delay (seconds)
    void add(long long number, double arrival, double delay);

    // send_period: the sender's mean period, seconds (absent when fewer than two sends ended)
    TimingSummary summary(std::optional<double> send_period) const;

private:
    long long count_ = 0;
    double first_arrival_ = 0, last_arrival_ = 0;
    double min_ = 0, max_ = 0;
    // running means and co-moment of (number, delay) for the slope, numerically stable
    double mean_x_ = 0, mean_y_ = 0, m2_x_ = 0, c_xy_ = 0;
    long long first_number_ = 0, last_number_ = 0;
    std::vector<double> kept_;
    std::mt19937_64 rng_{12345};
};

// The link is saturated (the module's backlog grows) when the delay trend is at least 1 % of the
// send period per packet (and 0.05 ms), and the backlog it implies over the run is 3 ms or more:
// a steady link's jitter gives neither.
bool is_saturated(double trend_ms, std::optional<double> send_period_ms, long long span_packets);

// whether span_packets are enough for the smallest trend is_saturated accepts to reach 3 ms
bool can_show_saturation(std::optional<double> send_period_ms, long long span_packets);

// the third line under the packet test's summary: periods, delays, trend, and what they mean
std::string format_timing(const TimingSummary& t);

}  // namespace lora
