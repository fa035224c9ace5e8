#include "serial_lib/run/run_loop.h"

#include <algorithm>
#include <exception>

namespace lora {

void RunLoop::cancel()
{
    ++cancels_;
    link_.wake();
}

void RunLoop::start_anyway()
{
    start_anyway_ = true;
    link_.wake();
}

void RunLoop::set_reporter(std::function<void()> report, double every)
{
    report_ = std::move(report);
    report_every_ = every;
    next_report_ = now();
}

void RunLoop::maybe_report(bool force)
{
    if (!report_)
        return;
    const double t = now();
    if (!force && t < next_report_)
        return;
    next_report_ = t + report_every_;
    report_();
}

Settled RunLoop::settle(double quiet, std::optional<double> limit, double& waited)
{
    Settled s = settle_line(
        link_, quiet, limit, [this] { return cancelled(); }, [this] { return start_anyway_.load(); },
        [this, &waited](double w) {
            waited = w;
            maybe_report();
        },
        report_every_);
    waited = s.waited;
    return s;
}

void RunLoop::listen_until(double deadline, const std::function<bool()>& stop)
{
    while (true) {
        // wakes for the next report too, when anyone listens
        if (auto chunk = link_.receive(report_ ? std::min(deadline, next_report_) : deadline)) {
            if (evaluate)
                evaluate(*chunk);
        }
        const double t = now();
        if (tick)
            tick(evaluated_until(link_));
        maybe_report();
        if (stop())
            return;
        if (t >= deadline) {
            const std::optional<double> waiting = evaluate_before_send ? link_.oldest_waiting() : std::nullopt;
            if (!waiting || *waiting > deadline)
                return;
        }
    }
}

void RunLoop::take_waiting(const std::function<bool()>& stop)
{
    // a deadline long past: a receive takes only what is already there. What came after the call
    // is left for the next listen: a line that fills faster than it is evaluated (a flood) would
    // otherwise keep this loop, and the run with it, from ever ending
    const double asked = now();
    while (!stop()) {
        const std::optional<StampedChunk> chunk = link_.receive(0.0);
        if (!chunk)
            break;
        if (evaluate)
            evaluate(*chunk);
        if (chunk->arrival.mono > asked)
            break;
    }
    if (tick)
        tick(evaluated_until(link_));
}

double backlog_seconds(long long unaccounted, std::optional<double> cost)
{
    if (unaccounted <= 0 || !cost || *cost <= 0.0)
        return 0.0;
    return std::min(BACKLOG_WAIT_MAX, static_cast<double>(unaccounted) * *cost);
}

void RunLoop::wait_tail(const std::function<TailState()>& state, const std::function<bool()>& stop, double step)
{
    const double since = now();
    bool caught_up = false;
    while (!stop()) {
        const TailState s = state();
        // judged on what has been evaluated: chunks still waiting are not a quiet line
        const double t = evaluated_until(link_);
        const double from = std::max(s.heard, since);
        double end = std::max(s.not_before, from + s.quiet);
        const double backlog = backlog_seconds(s.unaccounted, s.cost);
        if (backlog > 0.0 && from + backlog + s.quiet > end) {
            end = from + backlog + s.quiet;
            backlog_ = {s.unaccounted, backlog, end, std::max(0.0, end - t)};
        } else {
            backlog_ = {};
        }
        if (t >= end) {
            // Ends only with the line's bytes in hand: a reader held up by a busy computer leaves
            // the run's packets in the driver, and the wall clock alone would call them lost. What
            // it brings is judged, and may move the end (its packets are the newest heard).
            if (caught_up)
                break;
            link_.catch_up();
            caught_up = true;
            take_waiting(stop);
            continue;
        }
        caught_up = false;
        listen_until(std::min(end, t + step), stop);
    }
    backlog_ = {};
}

BacklogWait RunLoop::backlog() const
{
    BacklogWait b = backlog_;
    if (b.waiting())
        b.left = std::max(0.0, b.until - link_.now().mono);
    return b;
}

RunOutcome RunLoop::send_paced(Pacer& pacer, const Sending& sending)
{
    while (true) {
        std::optional<Bytes> packet;
        try {
            packet = sending.next(pacer.due());
        } catch (const std::exception& e) {
            return {RunEnd::send_failed, e.what()};
        }
        if (!packet)
            return {RunEnd::finished, {}};
        listen_until(pacer.due(), [this] { return cancelled(); });
        if (cancelled())
            return {RunEnd::stopped, {}};
        if (auto why = link_.rx_failure())
            return {RunEnd::rx_failed, *why};
        if (sending.before)
            sending.before(now());
        SendStamps stamps;
        try {
            stamps = link_.send(*packet);
        } catch (const std::exception& e) {
            return {RunEnd::send_failed, e.what()};
        }
        pacer.sent(stamps.begin, stamps.end.mono);
        if (sending.after)
            sending.after(*packet, stamps);
        maybe_report();
    }
}

}  // namespace lora
