#pragma once

// When a run's packets go. The interval is the period from the start of one packet to the start
// of the next, for every run and every link; a packet whose own send takes longer than the
// interval is followed at once (the line sets the pace). Every figure derived from an interval
// (a transfer's time, a duty cycle, the shortest interval a rule allows) takes it with
// period_for().

#include <optional>

namespace lora {

// the period a packet goes at: the interval, or its own send where that takes longer (seconds,
// or any one unit for both)
double period_for(double interval, double send_time);

class Pacer {
public:
    // the first packet is due at `start`
    Pacer(double interval, double start);

    double interval() const { return interval_; }
    // when the next packet is due, on the link's clock
    double due() const { return next_; }
    // the send that just went: it began at `begin`, and its bytes had left by `end`
    void sent(double begin, double end);

    // the mean period the line allowed the sends so far (the interval, or a send's own time where
    // that was longer); absent before two sends. A measured send period beyond it means the PC
    // fell behind.
    std::optional<double> line_period() const;
    // true when a measured send period is longer than the line allowed by more than a busy PC's
    // usual jitter: the PC could not keep the pace
    bool fell_behind(double measured_period) const;

private:
    double interval_;
    double schedule_;  // when the next packet is due on the schedule
    double next_;      // when it may go
    long long sends_ = 0;
    double line_sum_ = 0.0;  // of period_for(interval, send time) over the sends but the last
    double last_send_ = 0.0;
};

}  // namespace lora
