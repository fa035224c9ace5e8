/*
 * Runs the module model on a virtual clock. send() only queues a write with the time its last byte
 * has crossed the host's UART; receive() then moves from one due write or model event to the next
 * until module 1 delivers something or the deadline comes. Nothing sent reaches the model before a
 * receive() moves the clock.
 */
#include "serial_lib/model/model_link.h"

#include "serial_lib/base/uart_time.h"

#include <algorithm>

namespace lora {

ModelLink::ModelLink(const LoraSimConfig& config, double start) : model_(config), clock_(start) {}

std::optional<double> ModelLink::next_time() const
{
    std::optional<double> next = model_.next_event();
    if (!writes_.empty())
        next = std::min(next.value_or(writes_.front().at), writes_.front().at);
    return next;
}

void ModelLink::advance_to(double t)
{
    while (true) {
        const auto next = model_.next_event();
        // At equal times the write goes in first; uart_in settles the module events due by then
        // and leaves deliveries pending for the next turn.
        if (!writes_.empty() && writes_.front().at <= t && (!next || writes_.front().at <= *next)) {
            Write w = std::move(writes_.front());
            writes_.pop_front();
            clock_ = std::max(clock_, w.at);
            model_.uart_in(0, w.data, clock_);
            continue;
        }
        if (!next || *next > t)
            break;
        const double at = std::max(*next, clock_);
        for (auto& d : model_.advance(at)) {
            // What module 0 puts out to its own host, such as a command's reply, is dropped.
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
    // the driver takes the bytes at once; they cross the host's UART after what was written before
    const double begin = clock_;
    // With the clock at 1.0 and the UART busy until 1.2, a write lasting 0.1 s is due at 1.3.
    uart_free_ = std::max(uart_free_, clock_) + uart_seconds(static_cast<double>(data.size()), model_.config().baud);
    writes_.push_back({uart_free_, Bytes(data)});
    return {begin, Stamp{begin, begin}};
}

std::optional<StampedChunk> ModelLink::receive(double deadline)
{
    if (ready_.empty()) {
        // up to the next delivery, or the deadline
        while (ready_.empty()) {
            const auto next = next_time();
            if (!next || *next > deadline)
                break;
            advance_to(*next);
        }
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
