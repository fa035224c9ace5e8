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
