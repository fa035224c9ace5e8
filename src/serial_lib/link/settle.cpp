#include "serial_lib/link/settle.h"

#include <algorithm>

namespace lora {

double settle_seconds(double interval, std::optional<double> air_time)
{
    const double usual = std::min(2.0, std::max(0.2, 2.0 * interval));
    return std::min(SETTLE_QUIET_MAX, std::max(usual, 2.0 * air_time.value_or(0.0)));
}

double final_wait_seconds(double interval)
{
    return std::max(0.3, 3.0 * interval);
}

double tail_quiet_seconds(double interval, std::optional<double> usual_gap, double longest_delay)
{
    return std::max(settle_seconds(interval), usual_gap ? 3.0 * *usual_gap : longest_delay);
}

Settled settle_line(Link& link, double quiet, std::optional<double> limit, const std::function<bool()>& cancelled,
                    const std::function<bool()>& start_anyway, const std::function<void(double waited)>& on_wait,
                    double report_every)
{
    Settled s;
    s.needed = quiet;
    const double t0 = link.now().mono;
    link.discard_input();
    // the arrival before, while waiting: at first the start of the wait, since what the line
    // delivered before it was dropped, so the first arrival's distance from it is a gap too
    double previous = t0;
    bool caught_up = false;
    while (true) {
        const double now = link.now().mono;
        const double last = std::max(t0, link.last_arrival());
        s.waited = now - t0;
        if (now >= last + s.needed) {  // the very sum the wait below aims at
            // quiet only with what the computer holds of the line taken in: a reader held up
            // would leave stale bytes behind to be counted as the run's
            if (!caught_up) {
                link.catch_up();
                caught_up = true;
                if (link.last_arrival() > last)
                    continue;
            }
            s.quiet = true;
            break;
        }
        caught_up = false;
        if ((start_anyway && start_anyway()) || (limit && s.waited >= *limit))
            break;
        if (cancelled && cancelled()) {
            s.cancelled = true;
            return s;
        }
        if (on_wait)
            on_wait(s.waited);
        // what arrives meanwhile is not the run's: it only says the line is busy
        double deadline = std::min(last + s.needed, now + report_every);
        if (limit)
            deadline = std::min(deadline, t0 + *limit);
        // (a line that never stops talking must not hold the wait past its deadline either)
        while (const auto chunk = link.receive(deadline)) {
            const double at = chunk->arrival.mono;
            if (at > previous)
                s.needed = std::max(s.needed, std::min(SETTLE_QUIET_MAX, 2.0 * (at - previous)));
            previous = std::max(previous, at);
            if (link.now().mono >= deadline)
                break;
        }
    }
    s.from = link.now().mono;
    return s;
}

}  // namespace lora
