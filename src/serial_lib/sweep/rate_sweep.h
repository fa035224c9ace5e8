#pragma once

// The safe-rate finder: for each packet size, the smallest send interval the module pair
// sustains, found in one run instead of by trial and error.
//
// Per size: (1) probe the cost: a short burst, paced faster than any link keeps up with but
// holding fewer bytes than the module buffer, so nothing is lost; its receive period is the
// link's cost per packet (packet-train dispersion). (2) confirm: a run at cost + margin long
// enough that a deficit of 1 % would show as a growing delay; if it loses or its delay grows,
// step up 10 % and confirm again.

#include "serial_lib/base/texts.h"
#include "serial_lib/packet_test/link_timing.h"
#include "serial_lib/sim/lora_model.h"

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
    std::size_t buffer = 512;   // the module's TX buffer, bytes: the burst stays below it
    double margin = 0.05;       // over the measured cost, for the confirmation
    std::optional<LoraRadio> radio;  // entered radio parameters: the predicted air time is shown
};

// one run of test packets the finder asks for
struct ProbePlan {
    long long size = 4;
    long long count = 10;
    double interval = 0.005;  // seconds
    bool burst = false;       // the cost probe (else a confirmation)
};

struct ProbeOutcome {
    TimingSummary timing;
    long long sent = 0;
    long long ok = 0;
    long long damaged = 0;
    double link_seconds = 0.0;  // how long the link was busy with it, settle and final wait included
    bool settled = true;        // the line was quiet before it began
    std::string error;          // a device failure ended it
};

using ProbeRunner = std::function<ProbeOutcome(const ProbePlan&)>;

// the error of a probe that was cancelled
inline constexpr const char* PROBE_CANCELLED = LORA_TEXT_NOOP("link", "已取消");

struct SizeAnswer {
    long long size = 0;
    long long payload = 0;        // user bytes per packet (test packet: size − 3; DATA frame: slice)
    bool data_frame = false;
    bool answered = false;
    double safe_interval_ms = 0;  // confirmed: no loss, no growing delay
    double cost_ms = 0;           // measured cost per packet
    double throughput_bps = 0;    // payload bytes per second at the safe interval
    long long lost = 0;           // in the confirmation at the answer (0 when answered)
    std::optional<double> predicted_airtime_ms;
    std::string note;             // why a size was not answered
    bool device_failure = false;  // a device failure ended its probes
};

class RateSweep {
public:
    // seconds between the burst's packets: faster than the link keeps up with, yet far above the
    // idle gap after which a module ends a radio packet (closer packets would be sent as one)
    static constexpr double BURST_SPACING = 0.010;
    static constexpr int MAX_STEPS = 6;             // confirmations per size before giving up

    RateSweep(SweepSettings settings, ProbeRunner runner);

    // a line for every probe as it ends; progress as (probes done, sizes done, sizes)
    std::function<void(const std::string&)> on_line;
    std::function<void(int sizes_done, int sizes)> on_progress;

    // every size in order; stops early (the rest unanswered) when `cancelled` says so
    std::vector<SizeAnswer> run(const std::function<bool()>& cancelled = {});

    double link_seconds() const { return link_seconds_; }

    // the burst: 3 to 20 packets, at most three quarters of the buffer
    static long long burst_count(long long size, std::size_t buffer);
    // the confirmation: twice the packets backlog_grows needs to see a deficit of 1 % of the interval
    static long long confirm_count(double interval_ms);
    // whether a confirmation passed: on a quiet line, everything arrived intact and the backlog
    // did not grow (backlog_grows)
    static bool confirmed(const ProbeOutcome& o);

    // the sizes a sweep covers, in order, DATA frame last
    std::vector<std::pair<long long, bool>> plan() const;

private:
    SizeAnswer find(long long size, bool data_frame, const std::function<bool()>& cancelled);
    ProbeOutcome probe(const ProbePlan& p);

    SweepSettings settings_;
    ProbeRunner runner_;
    double link_seconds_ = 0.0;
};

}  // namespace lora
