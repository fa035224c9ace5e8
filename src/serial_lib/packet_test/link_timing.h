#pragma once

// One-way timing of a packet test: both modules hang on one PC, so the delay of every packet
// (arrival of the chunk that completed it − end of its send) is measured on one clock.
//
// What the delays say about the link:
// - growth: how much the delay grows per packet, robustly (Theil–Sen: the median of the slopes
//   between pairs of packets), so one late packet or a stall of the host does not move it, with
//   the range it lies in (Sen's interval, from the ranks of those slopes);
// - receive period: arrival time against packet number, the same way: the time the link takes
//   per packet sent, which a packet lost on the way does not stretch;
// - plateau: the typical delay well above the least one, which a full module buffer keeps flat;
// - stalls: runs of packets whose delay rose far above the least one and came back down (a rise
//   that never comes back down is no stall: it is what the growth measures).
//
// The verdict rests on the whole run: the backlog grows when the link delivers slower than it is
// sent to beyond the uncertainty of both periods, the delay's growth at the low end of its range
// still adds up to BACKLOG_MS over the run, and the least delays rose with it (a queue delays
// every packet behind it). No share of the period is too small to count: a link 0.5 % too slow
// grows as surely as one 10 % too slow, only slower. A link that loses packets while its delay
// sits on a plateau and it delivers slower than it is sent to drops at a full buffer. What
// the PC did is told apart from what the link did: where, late in the run, the reader took
// packets in a bunch although they were sent apart, or the sender caught up with packets closer
// than the period, the growth of those last packets is the PC's; over the whole run, a growth
// where the PC was behind and the least delays did not rise is the PC's too.

#include "serial_lib/base/figure_table.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lora {

enum class LinkVerdict {
    too_few,          // not enough packets for a growth to have shown
    keeps_up,         // the link airs every packet at this interval
    backlog_grows,    // the module's queue grows: this interval cannot last
    drops_at_module,  // the module's buffer is full: it drops what it cannot air
};

// "keeps_up", "backlog_grows", … (JSON)
const char* verdict_key(LinkVerdict verdict);

struct Stalls {
    long long count = 0;             // runs of packets far later than usual
    double longest_ms = 0.0;         // the most a packet of them was late, above the least delay
    long long longest_packet = -1;   // the packet that was
};

struct TimingSummary {
    long long samples = 0;                    // good packets with a delay
    std::optional<double> send_period_ms;     // mean time between successive sends' ends
    std::optional<double> receive_period_ms;  // arrival time per packet number (robust slope)
    std::optional<double> delay_min_ms, delay_median_ms, delay_p95_ms, delay_max_ms;
    std::optional<double> delay_p5_ms;  // the fastest twentieth: what a few late stamps do not move
    std::optional<double> trend_ms_per_packet;  // growth of the delay per packet (robust slope)
    // the range the growth per packet and the receive period lie in (99 %, Sen's interval)
    std::optional<double> trend_low_ms, trend_high_ms;
    std::optional<double> receive_period_low_ms, receive_period_high_ms;
    // how much the delay grew over the whole run: the growth per packet times the packets it spans
    std::optional<double> growth_ms;
    long long span_packets = 0;  // from the first good packet's number to the last's
    std::optional<double> recent_trend_ms_per_packet;  // the same over the last third of the run
    // the backlog grows in the last third only (the whole run's figures do not show it): that
    // third's receive period with its range, the packets it spans and how much the delay grew there
    bool grows_lately_only = false;
    std::optional<double> recent_receive_period_ms, recent_receive_period_low_ms, recent_receive_period_high_ms;
    long long recent_span_packets = 0;
    std::optional<double> recent_growth_ms;
    std::optional<double> plateau_ms;           // median − least delay
    // median time between the arrivals of successive packets (numbers n, n + 1): the time a
    // packet takes the link while the module is busy (between any two arrivals, when there are
    // too few such)
    std::optional<double> gap_ms;
    // the share of successive packets (numbers n, n + 1) that arrived less than half a send period
    // apart: sent one by one, they came together, so the module joined them into one radio packet
    std::optional<double> merged_share;
    // median time between arrivals that came apart (those that came together left out): how long
    // the link goes quiet between radio packets, joined ones included
    std::optional<double> arrival_gap_ms;
    // what a packet really costs the link when it does not keep up: the receive period while the
    // backlog grows, the time between arrivals when the full buffer drops the rest
    std::optional<double> cost_ms;
    // while the backlog grows: what the module takes in more than it airs, bytes a second, and how
    // long a module with MODULE_BUFFER bytes of TX buffer lasts from empty at this interval
    std::optional<double> backlog_bytes_per_s, buffer_lasts_s;
    Stalls stalls;
    // the PC fell behind (a bunched read, a send that caught up) and the growth of the delays it
    // made was set aside: late in the run, or over a run whose least delays did not rise
    bool pc_behind = false;
    LinkVerdict verdict = LinkVerdict::too_few;
    // the run began on a line that never went quiet: its delays may be an earlier run's
    bool unsettled = false;

    bool saturated() const { return verdict == LinkVerdict::backlog_grows || verdict == LinkVerdict::drops_at_module; }
    bool conclusive() const { return verdict != LinkVerdict::too_few; }
};

// the figures of a run's timing that its JSON summary and its stored record carry, by the name
// both give them, in the order both write them (each absent when not measured)
const FigureTable<TimingSummary>& timing_figure_table();

// what the timing is judged against
struct TimingContext {
    std::optional<double> send_period;  // the sender's mean period, seconds
    long long lost = 0;                 // packets lost so far
    long long packet_size = 0;          // bytes a packet (0: not known)
};

// the TX buffer of the usual UART LoRa module, bytes: how long it lasts while a backlog grows
inline constexpr double MODULE_BUFFER = 512.0;

// Collects the delays of good packets: exact min/max over any number of packets; the median and
// p95 exact up to KEEP delays and from a uniform sample beyond; the robust slopes from an even
// sample of at most SERIES points across the whole run.
class LinkTiming {
public:
    static constexpr std::size_t KEEP = 100000;
    static constexpr std::size_t SERIES = 2048;

    // a good packet: its number in the test, its arrival and its delay (seconds; a delay below
    // zero, a packet that arrived before its send call had returned, counts as zero)
    void add(long long number, double arrival, double delay);

    TimingSummary summary(const TimingContext& context) const;

private:
    struct Point {
        long long number;
        double arrival;
        double delay;
        double send_end;
        // from packet number − 1, when that arrived just before: between their ends of send and
        // between their arrivals (seconds; below zero when not known)
        double send_gap = -1.0, arrival_gap = -1.0;
    };
    void keep_point(const Point& p);
    // whether the PC was behind for a packet numbered `from_number` or later: read in one bunch
    // although sent apart, or sent closer than the period to catch up
    bool pc_behind_among(double from_number, std::optional<double> send_period) const;
    // how much the least delays rose over the run (ms): a backlog lifts them, late reads do not
    double floor_rise_ms() const;
    void sample(std::vector<double>& kept, long long& seen, double value);

    long long count_ = 0;
    double min_ = 0, max_ = 0;
    long long first_number_ = 0, last_number_ = 0;
    std::vector<double> kept_;
    std::mt19937_64 rng_{12345};
    // every stride-th packet (by order of arrival); the stride doubles when the series is full
    std::vector<Point> series_;
    long long stride_ = 1;
    // the gaps between successive arrivals, a uniform sample; those between packets n and n + 1
    // apart
    std::optional<double> last_arrival_;
    double last_send_end_ = 0.0;
    long long last_arrived_number_ = -1;
    long long gap_count_ = 0, next_gap_count_ = 0;
    std::vector<double> gaps_, next_gaps_;
    // the stalls that came back down, and the rise in progress (a stall once it comes down)
    bool in_stall_ = false;
    Stalls stalls_, rising_;
};

// a delay that grew this much over a run (ms) makes a backlog, at the low end of its range
inline constexpr double BACKLOG_MS = 3.0;

// What a run measured of the growth of its delays: per packet, with its range, over a span.
struct Growth {
    double per_packet_ms = 0.0, low_ms = 0.0, high_ms = 0.0;
    long long span_packets = 0;
    // how far the delays scatter about the growth (twice the interquartile range of what is left
    // once it is taken off, ms): the steps and late stamps of the ports, not the module
    double scatter_ms = 0.0;
};

// One rule for "the backlog grows", wherever the program judges a run: the growth per packet is
// above zero even at the low end of its range, and that low end adds up to BACKLOG_MS or more
// over the packets the run spans, and to more than the delays scatter about it (a port that
// hands over arrivals by steps of 15 ms cannot show a growth of 5 ms).
bool backlog_grows(const Growth& growth);
// whether span_packets are enough for a link 1 % of the send period too slow to show its backlog
bool can_show_growth(std::optional<double> send_period_ms, long long span_packets);

// a delay this much above the least one (ms) makes a stall: 25 ms, or a fifth of the least delay
double stall_threshold_ms(double min_delay_ms);

// The USB-serial adapters' own delay, measured with the two wired TX→RX without radios: what
// every delay of a packet test over these ports holds besides the radio link's.
struct AdapterDelay {
    double min_ms = 0.0, median_ms = 0.0, p95_ms = 0.0;
    long long packets = 0;  // good packets it was measured over
    long long size = 4;     // their size, bytes
};

// a trend in ms per packet as shown: signed, two decimals, and one that rounds to zero as +0.00
std::string format_trend(double ms_per_packet);

// The third line under the packet test's summary: periods, delays, growth, and what they mean.
// With the adapters' delay the delays shown are the radio link's: the adapters' median taken off
// each (never below zero), and the line says so.
std::string format_timing(const TimingSummary& t, const std::optional<AdapterDelay>& adapters = std::nullopt);
// whether the module joined most of the packets into radio packets of several (they came together)
bool module_joins_packets(const TimingSummary& t);

}  // namespace lora
