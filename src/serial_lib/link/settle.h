#pragma once

// how long a run waits for a quiet line before it starts, and for packets on their way after it
// sent its last

#include "serial_lib/link/link.h"

#include <functional>
#include <optional>

namespace lora {

// the longest quiet time a run asks of the RX line before it starts
inline constexpr double SETTLE_QUIET_MAX = 30.0;

// the quiet time the RX line needs before a run starts: max(0.2 s, 2 × interval) up to 2 s, and
// at least twice what one packet takes the module on the air (`air_time`, when the radio is
// known: a module still airing an earlier run's backlog delivers one packet every air time), at
// most SETTLE_QUIET_MAX
double settle_seconds(double interval, std::optional<double> air_time = std::nullopt);

// the time a run waits after its last packet in any case: max(0.3 s, 3 × interval)
double final_wait_seconds(double interval);

// while none of a run's packets has arrived, it waits this long after its last send before it
// counts them lost: a slow radio takes about 2 s for one packet (SF12, 125 kHz), and a module
// that joins packets sent close together airs them only once it has collected a radio packet
inline constexpr double FIRST_ARRIVAL_SECONDS = 3.0;

// after the final wait a run listens on while its packets still arrive: until none came for
// max(settle_seconds(interval), 3 × the usual time between arrivals) — or, while that time is
// not known yet (one packet arrived), the longest delay so far: the next may queue behind it for
// as long as that one took
double tail_quiet_seconds(double interval, std::optional<double> usual_gap, double longest_delay);

struct Settled {
    bool quiet = false;      // the line went quiet (else the run starts on a busy line, or not at all)
    bool cancelled = false;
    double waited = 0.0;     // seconds
    double needed = 0.0;     // the quiet time the line was asked for in the end, seconds
    double from = 0.0;       // on the link's clock: chunks that arrive from now on are the run's
};

// Before a run: drops what the RX module holds, then waits until nothing has arrived for
// `quiet` seconds — or for twice the longest time between two arrivals it saw meanwhile (the
// first one's from the start of the wait), where that is longer: a backlog's pace where the radio
// is not known, at most SETTLE_QUIET_MAX —; as
// long as the line stays busy, up to `limit` (absent: no limit) or until start_anyway() says so;
// cancelled() ends the wait. on_wait is told how long it has waited, now and then.
Settled settle_line(Link& link, double quiet, std::optional<double> limit, const std::function<bool()>& cancelled,
                    const std::function<bool()>& start_anyway, const std::function<void(double waited)>& on_wait,
                    double report_every = 0.1);

}  // namespace lora
