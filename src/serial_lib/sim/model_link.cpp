/*
 * Steps the module model from event to event on one virtual clock that send and receive share;
 * advance_to queues side 1's deliveries in ready_ until receive takes them, oldest first.
 */
#include "serial_lib/sim/model_link.h"

#include <algorithm>

namespace lora {

ModelLink::ModelLink(const LoraSimConfig& config, double start) : model_(config), clock_(start) {}

void ModelLink::advance_to(double t)
{
    while (true) {
        const auto next = model_.next_event();
        if (!next || *next > t)
            break;
        // an event already overdue runs at the current time, so the clock never goes back
        const double at = std::max(*next, clock_);
        for (auto& d : model_.advance(at)) {
            if (d.side != 1)
                continue;
            ready_.push_back({Stamp{at, at}, std::move(d.data)});
            last_arrival_ = at;
        }
        clock_ = at;
    }
    clock_ = std::max(clock_, t);
}

SendStamps ModelLink::send(BytesView data)
{
    // the bytes cross the host's UART, then the send returns
    const double begin = clock_;
    // ten bits per byte: 1152 bytes at 115200 baud take 0.1 s
    const double end = begin + static_cast<double>(data.size()) * 10.0 / model_.config().baud;
    // events due by `end` run first, so the model gets its input in time order
    advance_to(end);
    model_.uart_in(0, data, end);
    return {begin, Stamp{end, end}};
}

std::optional<StampedChunk> ModelLink::receive(double deadline)
{
    if (ready_.empty()) {
        // up to the next delivery, or the deadline
        while (ready_.empty()) {
            const auto next = model_.next_event();
            if (!next || *next > deadline)
                break;
            advance_to(*next);
        }
        // a timeout uses up the whole wait; a deadline already past leaves the clock alone
        if (ready_.empty())
            clock_ = std::max(clock_, deadline);
    }
    if (ready_.empty())
        return std::nullopt;
    StampedChunk c = std::move(ready_.front());
    ready_.pop_front();
    return c;
}

}  // namespace lora
