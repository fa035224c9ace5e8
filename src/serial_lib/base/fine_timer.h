#pragma once

// a finer system timer while pauses must end on time

namespace lora {

// While alive, asks the platform for fine timers: 1 ms resolution on Windows (its default tick
// is 15.6 ms, far coarser than the intervals a packet test probes), the least timer slack for
// this thread on Linux; elsewhere it does nothing. Create and destroy it on the same thread.
class FineTimerScope {
public:
    FineTimerScope();
    ~FineTimerScope();
    FineTimerScope(const FineTimerScope&) = delete;
    FineTimerScope& operator=(const FineTimerScope&) = delete;

private:
    [[maybe_unused]] long previous_slack_ = 0;
};

}  // namespace lora
