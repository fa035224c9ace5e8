#pragma once

// the probes the safe-rate finder asks for, run as packet tests: over devices (through a Link),
// or on the module model with a virtual clock

#include "serial_lib/link/link.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/model/lora_model.h"
#include "serial_lib/sweep/rate_sweep.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lora {

// a probe ends at most this long after its start waiting for a quiet line, whatever it finds
inline constexpr double PROBE_SETTLE_LIMIT = 10.0;

// the packet test a probe is
PacketTestPlan probe_test_plan(const ProbePlan& plan);
// what the finder needs to know of a finished probe
ProbeOutcome probe_outcome(const PacketTestReport& report);

// A probe played on the module model with a virtual clock (no devices, no waiting), as the
// packet test runs it. Link time includes the run's settle and its wait for the tail.
ProbeOutcome probe_on_model(const LoraSimConfig& config, const ProbePlan& plan);

// The trial-and-error way, for comparison: 50-packet tests from 2 × air time down in 5 % steps
// until the first loss; the answer is the last interval without loss.
struct TrialAndError {
    double answer_ms = 0;
    double link_seconds = 0;
};
TrialAndError trial_and_error_on_model(const LoraSimConfig& config, long long size);

// A whole sweep over a link: every probe a packet test run on it. cancel() (from any thread)
// stops the probe under way at once (nothing more is sent) and leaves the rest unanswered.
class SweepRun {
public:
    SweepRun(Link& link, SweepSettings settings);

    // a line for every probe as it ends; progress as (sizes done, sizes)
    std::function<void(const std::string&)> on_line;
    std::function<void(int sizes_done, int sizes)> on_progress;
    // the byte the RX module appends behind every packet (its RSSI), for every probe
    RssiByte rssi_byte = RssiByte::off;

    std::vector<SizeAnswer> run();
    void cancel();
    // how the sweep ended: stopped by cancel(), send_failed or rx_failed when a device failure
    // ended a probe (the first one, with the device's text), finished otherwise
    RunOutcome outcome() const;

    double link_seconds() const { return sweep_.link_seconds(); }
    std::vector<std::pair<long long, bool>> plan() const { return sweep_.plan(); }

private:
    ProbeOutcome probe(const ProbePlan& plan);

    Link& link_;
    RateSweep sweep_;
    mutable std::mutex mutex_;
    PacketTestRun* current_ = nullptr;  // the probe under way, under mutex_
    RunOutcome failure_;                // the first device failure, under mutex_
    std::atomic<bool> cancelled_{false};
};

}  // namespace lora
