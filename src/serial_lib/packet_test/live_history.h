#pragma once

// What a long packet test shows while it runs: rolling figures over the last packets and the
// last minute, how long ago the last good packet arrived, the recent packets' delays and losses
// at full resolution and the older run interval by interval, in bounded memory whatever the
// duration. Fed on the run's thread; read from any thread.

#include "serial_lib/packet_test/interval_report.h"
#include "serial_lib/packet_test/packet_test_counter.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace lora {

struct RollingFigures {
    long long sent = 0, good = 0, damaged = 0, lost = 0;
    std::optional<double> success_rate;  // good / (good + damaged + lost), %
    std::optional<double> delay_median_ms, delay_p95_ms;
    // the RSSI of the packets that came, in the module's terms (dBm, or a raw byte's value)
    std::optional<double> rssi_median, rssi_min;
    bool rssi_raw = false;
};

struct LivePoint {
    double t_s = 0.0;  // when the packet was sent, seconds since the sending began
    double delay_ms = 0.0;
};

struct LiveSnapshot {
    bool started = false;  // the sending has begun
    double now_s = 0.0;    // seconds since the sending began
    std::optional<double> last_good_age_s;
    // the last 100 packets whose fate is known; what became known in the last minute
    RollingFigures last_packets, last_minute;
    std::vector<LivePoint> delays;         // the newest good packets
    std::vector<double> lost_at;           // the newest lost packets' send times, seconds
    std::vector<IntervalFigures> history;  // the whole run, interval by interval
};

class LiveHistory {
public:
    static constexpr std::size_t RECENT = 3000;        // packets kept at full resolution
    static constexpr std::size_t MAX_INTERVALS = 2000;  // beyond: two intervals become one

    // `rssi_byte`: how the packets' RSSI bytes read (their unit)
    explicit LiveHistory(long long last_packets = 100, double interval_s = 10.0, RssiByte rssi_byte = RssiByte::off);

    // from PacketTestRun::on_packet and on_report
    void packet(const CountedPacket& p);
    void report(const PacketTestReport& r);

    LiveSnapshot snapshot() const;
    std::vector<IntervalFigures> intervals() const;

private:
    struct Counts {
        double t_s = 0.0;
        long long sent = 0, good = 0, damaged = 0, lost = 0;
    };
    // a good packet's delay, or a packet's RSSI, when it arrived
    struct Delay {
        double arrival_s = 0.0;
        double delay_ms = 0.0;
    };
    struct Lost {
        long long number = 0;
        double t_s = 0.0;
    };
    double seconds(double mono) const { return mono - origin_; }
    void mark_lost(long long from, long long to, double t_from, double t_to);
    void add_interval(const IntervalFigures& f);
    RollingFigures rolling(const Counts& base, const Counts& now, std::vector<double> delays,
                           std::vector<double> rssi) const;
    // the values of a minute, and of the last last_n_, of `recent`
    void keep_recent(std::deque<Delay>& recent, double arrival, double value) const;
    void split_recent(const std::deque<Delay>& recent, std::vector<double>& minute, std::vector<double>& packets) const;

    mutable std::mutex mutex_;
    const long long last_n_;
    const bool rssi_raw_;
    IntervalReporter reporter_;
    bool started_ = false;
    double origin_ = 0.0;  // the run's clock when the sending began
    Counts now_;
    std::deque<Counts> counts_;   // the counts as reported, back to a minute ago
    // the fates of the last last_n_ packets whose fate is known, oldest first
    enum class Fate : char { good, damaged, lost };
    std::deque<Fate> fates_;
    void add_fate(Fate fate);
    std::deque<Delay> recent_delays_;  // a minute of good packets' delays, and the last last_n_
    std::deque<Delay> recent_rssi_;    // a minute of packets' RSSI, and the last last_n_
    std::deque<LivePoint> points_;
    std::deque<Lost> lost_;
    std::vector<IntervalFigures> history_;
    std::optional<double> last_good_;  // seconds
    long long newest_ = -1;            // the newest packet number that arrived
    double newest_sent_s_ = 0.0;       // when it was sent
    double period_s_ = 0.0;            // the send period as the run measured it
};

}  // namespace lora
