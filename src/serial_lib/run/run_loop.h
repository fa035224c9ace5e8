#pragma once

// What every run does over a Link, written once: it waits for a quiet RX line, sends its packets
// at one pace (Pacer) while it takes what arrives, listens for what is still on its way, can be
// cancelled and told to start anyway from any thread, and reports now and then. A run (packet
// test, file transfer; a sweep is packet tests) brings its plan — what to send —, its evaluator
// — what to make of each chunk — and its reports.

#include "serial_lib/link/link.h"
#include "serial_lib/link/settle.h"
#include "serial_lib/run/pacer.h"
#include "serial_lib/run/run_outcome.h"

#include <atomic>
#include <functional>
#include <optional>

namespace lora {

// what a run's tail knows at one moment, from its evaluator
struct TailState {
    double not_before = 0.0;       // the tail lasts at least until then, on the link's clock
    double heard = 0.0;            // the newest arrival of one of the run's own packets; 0: none yet
    double quiet = 0.0;            // how long the line must then stay quiet before the tail ends
    long long unaccounted = 0;     // sent, and neither arrived nor known lost (a later one arrived)
    std::optional<double> cost;    // seconds the module takes per packet, as measured by the arrivals
};

// the longest a tail waits for a module's backlog past the newest arrival, seconds: a module
// buffer of a few kilobytes holds at most some hundred packets, a slow radio airs one every few
// seconds, and Stop ends the wait at any time
inline constexpr double BACKLOG_WAIT_MAX = 120.0;

// how long the module can still be airing what it was given: `cost` × the packets not yet
// accounted for, at most BACKLOG_WAIT_MAX (0 while the cost is not known)
double backlog_seconds(long long unaccounted, std::optional<double> cost);

// the backlog a tail is waiting for, as the run's reports show it
struct BacklogWait {
    long long packets = 0;  // sent and not yet accounted for
    double at_most = 0.0;   // how long the tail waits for them past the newest arrival, seconds
    double until = 0.0;     // … until then, on the run's clock
    double left = 0.0;      // seconds left of that wait, as of the report
    bool waiting() const { return packets > 0 && at_most > 0.0; }
};

class RunLoop {
public:
    explicit RunLoop(Link& link) : link_(link) {}

    Link& link() { return link_; }
    double now() { return link_.now().mono; }

    // From any thread. cancel() counts: what a run does at the first and at a second one is its
    // own (a packet test stops sending at the first and stops waiting at the second).
    void cancel();
    void start_anyway();
    int cancels() const { return cancels_.load(); }
    bool cancelled() const { return cancels() > 0; }

    // every chunk taken while the run listens, the settle's excepted, goes to the evaluator;
    // `tick` runs after each wait (with the time what has been evaluated reaches: the link's
    // time, or the arrival of the oldest chunk still waiting), before the stop is checked
    std::function<void(const StampedChunk&)> evaluate;
    std::function<void(double evaluated_until)> tick;
    // a run whose sender must not outrun its own evaluation (a transfer as fast as the line
    // takes it): a send waits until every chunk that had arrived by its due time is evaluated
    bool evaluate_before_send = false;

    // reports: `report` is made at most every `every` seconds, and at every forced one; a run
    // without listeners has none
    void set_reporter(std::function<void()> report, double every);
    bool reporting() const { return static_cast<bool>(report_); }
    void maybe_report(bool force = false);

    // waits for `quiet` seconds of a quiet RX line (settle_line), reporting meanwhile with
    // `waited` updated; on the link's clock, chunks from `from` on are the run's
    Settled settle(double quiet, std::optional<double> limit, double& waited);

    // takes what arrives until `deadline`, returning early once `stop()` holds (checked after
    // every chunk too: a line that never stops talking must not hold a send); with
    // evaluate_before_send, also what had arrived by the deadline and still waits
    void listen_until(double deadline, const std::function<bool()>& stop);

    // After the sending: listens until the line has been quiet for `quiet` after the newest of
    // the run's packets (or after the tail began), no earlier than `not_before`, and on while the
    // module can still be airing packets not yet accounted for: until the newest arrival plus
    // backlog_seconds() plus `quiet`. `state` is asked after every `step` seconds and after every
    // chunk's wait; the tail ends as soon as its end has passed or `stop()` holds. Meanwhile
    // backlog() says what it waits for.
    void wait_tail(const std::function<TailState()>& state, const std::function<bool()>& stop, double step);
    BacklogWait backlog() const;

    // the sending side of a run
    struct Sending {
        // the next packet to send, absent when all are sent (may throw: the send fails)
        std::function<std::optional<Bytes>(double due)> next;
        // just before its send begins, with the link's time
        std::function<void(double now)> before;
        // its send ended
        std::function<void(BytesView packet, const SendStamps& stamps)> after;
    };
    // sends every packet of `sending` at the pacer's pace, listening in between; stops at the
    // first cancel() or when a device fails. Returns how the sending ended: finished, stopped,
    // send_failed or rx_failed, with the device's text.
    RunOutcome send_paced(Pacer& pacer, const Sending& sending);

private:
    // evaluates every chunk already waiting
    void take_waiting(const std::function<bool()>& stop);

    Link& link_;
    std::function<void()> report_;
    double report_every_ = 0.1;
    double next_report_ = 0.0;
    std::atomic<int> cancels_{0};
    std::atomic<bool> start_anyway_{false};
    BacklogWait backlog_;
};

}  // namespace lora
