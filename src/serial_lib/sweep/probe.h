#pragma once

// one run of test packets that the safe-rate finder asks for: on devices, or on the module model

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/interrupter.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/base/thread_safe_queue.h"
#include "serial_lib/packet_test/test_sender.h"
#include "serial_lib/sim/lora_model.h"
#include "serial_lib/sweep/rate_sweep.h"

#include <utility>

namespace lora {

// How long a probe listens after its last send: until the line has been quiet for
// max(0.3 s, 3 × the receive period so far) (a burst drains at the link's pace, whatever it is),
// at most 30 s.
double probe_quiet_seconds(const TimingSummary& so_far);
inline constexpr double PROBE_TAIL_LIMIT = 30.0;

// A probe played on the module model with a virtual clock (no devices, no waiting): packets
// sent every `interval`, delivered when the model delivers them, counted as the tool counts.
// Link time includes the tool's settle and final wait.
ProbeOutcome probe_on_model(const LoraSimConfig& config, const ProbePlan& plan);

// The trial-and-error way, for comparison: 50-packet tests from 2 × air time down in 5 % steps
// until the first loss; the answer is the last interval without loss.
struct TrialAndError {
    double answer_ms = 0;
    double link_seconds = 0;
};
TrialAndError trial_and_error_on_model(const LoraSimConfig& config, long long size);

// A probe on real devices: settles the RX line, sends from a thread, and counts on the calling
// thread the chunks that `received` gets (stamped on arrival), until the line is quiet. An
// interrupted probe sends nothing more and reports error "已取消".
ProbeOutcome run_probe(const DeviceLookup& tx, const DeviceLookup& rx,
                       ThreadSafeQueue<std::pair<Stamp, Bytes>>& received, const ProbePlan& plan,
                       Interrupter& interrupter);

}  // namespace lora
