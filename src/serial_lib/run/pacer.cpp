#include "serial_lib/run/pacer.h"

#include <algorithm>

namespace lora {

double period_for(double interval, double send_time)
{
    return std::max(std::max(0.0, interval), send_time);
}

Pacer::Pacer(double interval, double start)
    : interval_(std::max(0.0, interval)), schedule_(start), next_(start)
{
}

void Pacer::sent(double begin, double end)
{
    // A send that began late (a busy PC wakes the sender late) is made up on the next ones, so
    // the link gets the rate asked for; more than an interval behind (a stall of the PC) is not
    // made up, and no packet starts closer than half the interval after the one before, so the
    // sender never bursts to catch up. Nothing starts before the send before it has ended.
    schedule_ = std::max(schedule_, begin - interval_) + interval_;
    next_ = std::max({schedule_, begin + 0.5 * interval_, end});
    if (sends_ > 0)
        line_sum_ += period_for(interval_, last_send_);
    last_send_ = end - begin;
    ++sends_;
}

std::optional<double> Pacer::line_period() const
{
    if (sends_ < 2)
        return std::nullopt;
    return line_sum_ / static_cast<double>(sends_ - 1);
}

bool Pacer::fell_behind(double measured_period) const
{
    const auto line = line_period();
    return line && measured_period > *line * 1.05 + 0.001;
}

}  // namespace lora
