#pragma once

// The safe-rate finder: for each packet size, the smallest send interval the module pair
// sustains, found in one run instead of by trial and error.
//
// Per size:
// 1. the cost: short bursts, each holding fewer bytes than the module buffer so nothing is lost.
//    The first is paced at 10 ms; while the link keeps up with a burst the next is paced at half
//    (down to a little above the UART time of a packet), until the link falls behind: the
//    receive period of that burst (arrival time against packet number) is the link's cost per
//    packet. Packets that arrive together although they were sent apart were joined by the
//    module into one radio packet: such a burst measures nothing, and the pacing moves back up
//    until packets go one by one.
// 2. the confirmation: a run at cost + margin long enough that a deficit of 1 % would show as a
//    growing backlog (the packet test's one growth rule). It passes when the backlog does not
//    grow, the module drops nothing and the packets lost or damaged are no more than the link
//    loses anyway: that loss is measured once, at twice the interval, as soon as a confirmation
//    loses anything. A failed confirmation names why, and the next one runs at what it measured
//    the link to need.

#include "serial_lib/base/texts.h"
#include "serial_lib/packet_test/link_timing.h"
#include "serial_lib/radio/interval_advice.h"
#include "serial_lib/radio/lora_radio.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lora {

struct SweepSettings {
    std::vector<long long> sizes{4, 8, 16, 32};
    // the file transfer's DATA frame for this slice (slice + 8 bytes) is swept too when set
    std::optional<long long> data_slice;
    std::size_t buffer = 512;   // the module's TX buffer, bytes: a burst stays below it
    double margin = 0.03;       // over the measured cost, for the confirmation
    int baud = 115200;          // of the ports: no burst is paced below a packet's UART time
    std::optional<LoraRadio> radio;  // entered radio parameters: the predicted air time is shown
    RegionRule region;               // with a radio: the shortest interval the rule allows is shown
};

enum class ProbeKind {
    burst,     // measures the cost per packet
    confirm,   // a candidate interval, long enough for a deficit to show
    baseline,  // at a generous interval: what the link loses whatever the pacing
};

// one run of test packets the finder asks for
struct ProbePlan {
    long long size = 4;
    long long count = 10;
    double interval = 0.005;  // seconds
    ProbeKind kind = ProbeKind::confirm;
};

struct ProbeOutcome {
    TimingSummary timing;
    long long sent = 0;
    long long ok = 0;
    long long damaged = 0;
    double link_seconds = 0.0;  // how long the link was busy with it, settle and final wait included
    bool settled = true;        // the line was quiet before it began
    std::string error;          // a device failure ended it

    long long bad() const { return sent - ok; }  // lost or damaged
};

using ProbeRunner = std::function<ProbeOutcome(const ProbePlan&)>;

// the error of a probe that was cancelled
inline constexpr const char* PROBE_CANCELLED = LORA_TEXT_NOOP("link", "已取消");

// what the link loses or damages at a generous interval
struct LinkLoss {
    long long bad = 0;
    long long sent = 0;
    long long damaged = 0;  // of the bad ones
    double rate() const { return sent > 0 ? static_cast<double>(bad) / static_cast<double>(sent) : 0.0; }
};

// how a confirmation ended
enum class Confirmation {
    passed,
    unsettled,         // it began on a busy line: it says nothing
    backlog_grows,     // the module's queue grew: the link needs more time per packet
    drops_at_module,   // the module's buffer was full and dropped packets
    loses_more,        // lost or damaged more than the link does at a generous interval
    needs_baseline,    // lost or damaged packets, and the link's own loss is not known yet
    nothing_received,
};

struct SizeAnswer {
    long long size = 0;
    long long payload = 0;        // user bytes per packet (test packet: size − 3; DATA frame: slice)
    bool data_frame = false;
    bool answered = false;
    double safe_interval_ms = 0;  // confirmed: no growing delay, nothing dropped, no loss beyond the link's own
    std::optional<double> cost_ms;   // measured cost per packet (absent: no burst could measure it)
    double throughput_bps = 0;       // payload bytes per second at the safe interval
    std::optional<long long> lost;   // lost or damaged in the confirmation at the answer
    std::optional<double> random_loss;  // the link's own loss or damage rate, when it has one
    bool random_damage = false;         // some of it arrived damaged
    // packets sent this close (ms) or closer arrived joined: the module merges them
    std::optional<double> merges_at_ms;
    bool faster_than_uart = false;   // the link kept up with bursts paced at the UART time
    std::optional<double> predicted_airtime_ms;
    std::optional<double> region_min_interval_ms;  // the regional duty cycle's shortest interval
    bool dwell_broken = false;                     // one packet outlasts the regional dwell time
    std::string note;             // why a size was not answered
    bool device_failure = false;  // a device failure ended its probes
};

class RateSweep {
public:
    static constexpr double FIRST_SPACING_MS = 10.0;  // the first burst's pacing
    static constexpr int MAX_BURSTS = 12;             // per size
    static constexpr int MAX_STEPS = 6;               // confirmations per size before giving up
    static constexpr double BEHIND = 1.05;            // a burst's receive period this much above its send period: the link fell behind

    RateSweep(SweepSettings settings, ProbeRunner runner);

    // a line for every probe as it ends; progress as (sizes done, sizes)
    std::function<void(const std::string&)> on_line;
    std::function<void(int sizes_done, int sizes)> on_progress;

    // every size in order; stops early (the rest unanswered) when `cancelled` says so
    std::vector<SizeAnswer> run(const std::function<bool()>& cancelled = {});

    double link_seconds() const { return link_seconds_; }

    // a burst: 3 to 20 packets, at most three quarters of the buffer
    static long long burst_count(long long size, std::size_t buffer);
    // a confirmation: twice the packets backlog_grows needs to see a deficit of 1 % of the interval
    static long long confirm_count(double interval_ms);
    // the run that measures the link's own loss
    static long long baseline_count(double interval_ms);
    // a confirmation against the link's own loss (absent: not measured yet)
    static Confirmation judge(const ProbeOutcome& o, const std::optional<LinkLoss>& own);
    // the time a packet of `size` bytes takes on the UART, ms
    static double uart_ms(long long size, int baud);

    // the sizes a sweep covers, in order, DATA frame last
    std::vector<std::pair<long long, bool>> plan() const;

private:
    struct Cost {
        std::optional<double> cost_ms;     // measured
        std::optional<double> keeps_up_ms; // the closest pacing a burst kept up with, one by one
        std::optional<double> merges_ms;   // the widest pacing at which packets arrived joined
        bool at_uart_time = false;
    };
    std::optional<Cost> measure_cost(long long size, SizeAnswer& a, const std::function<bool()>& cancelled);
    SizeAnswer find(long long size, bool data_frame, const std::function<bool()>& cancelled);
    ProbeOutcome probe(const ProbePlan& p, const std::optional<LinkLoss>& own = std::nullopt);
    bool stop(SizeAnswer& a, const ProbeOutcome& o) const;

    SweepSettings settings_;
    ProbeRunner runner_;
    double link_seconds_ = 0.0;
};

// "2", "0.3", "12": a share in per cent as the answers show it
std::string format_percent(double fraction);

}  // namespace lora
