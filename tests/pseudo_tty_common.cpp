// The parts of pseudo_tty.h that are the same on every platform, built on Pty::read_some.

#include "pseudo_tty.h"

#include <algorithm>

namespace lora::test {

Bytes Pty::read(std::size_t count, std::chrono::milliseconds timeout)
{
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At the deadline the caller gets what has arrived so far, which may be fewer than `count`
        // bytes or none.
        if (left.count() <= 0)
            break;
        out += read_some(std::min(left, std::chrono::milliseconds(50)), count - out.size());
    }
    return out;
}

Bytes Pty::read_until_quiet(std::chrono::milliseconds quiet)
{
    Bytes out;
    while (true) {
        const Bytes chunk = read_some(quiet);
        if (chunk.empty())
            return out;
        out += chunk;
    }
}

// The thread starts in the initializer list. `thread_` is the last member declared, so the ports,
// filter, delay and queue that relay() uses are built before it runs.
PtyLink::PtyLink(Filter a_to_b, std::chrono::milliseconds a_to_b_delay)
    : filter_(std::move(a_to_b)), delay_(a_to_b_delay), thread_([this] { relay(); })
{
}

void PtyLink::forward(Bytes chunk)
{
    if (filter_)
        chunk = filter_(std::move(chunk));
    if (chunk.empty())
        return;
    if (delay_.count() <= 0) {
        b_.write(chunk);
        return;
    }
    // Every chunk gets the same delay, so the queue stays in due order and write_due() need only
    // look at the front.
    delayed_.emplace_back(std::chrono::steady_clock::now() + delay_, std::move(chunk));
}

std::chrono::milliseconds PtyLink::write_due(std::chrono::milliseconds idle)
{
    const auto now = std::chrono::steady_clock::now();
    while (!delayed_.empty() && delayed_.front().first <= now) {
        b_.write(delayed_.front().second);
        delayed_.pop_front();
    }
    if (delayed_.empty())
        return idle;
    // Rounded up, so 0.4 ms left waits 1 ms instead of polling with 0 until the chunk is due. The
    // clamp then cuts 35 ms to an `idle` of 20, so relay() still checks `stop_` in time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(delayed_.front().first - now);
    return std::clamp(left, std::chrono::milliseconds(0), idle);
}

PtyLink::~PtyLink()
{
    // Set before the join, since relay() leaves its loop only on this flag; chunks still delayed
    // are dropped.
    stop_ = true;
    thread_.join();
}

}  // namespace lora::test
