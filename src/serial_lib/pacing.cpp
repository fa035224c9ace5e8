#include "pacing.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <timeapi.h>
#elif defined(__linux__)
#include <sys/prctl.h>
#endif

namespace lora {

bool Interrupter::wait_until(std::chrono::steady_clock::time_point deadline)
{
    // The system's sleep ends late by its timer slack and wake-up latency (about 0.1 ms here):
    // sleep until shortly before the deadline, then yield until it, so a pause ends on time.
    constexpr auto spin = std::chrono::microseconds(200);
    {
        std::unique_lock lock(mutex_);
        if (cv_.wait_until(lock, deadline - spin, [this] { return interrupted_; }))
            return false;
    }
    while (std::chrono::steady_clock::now() < deadline) {
        if (interrupted())
            return false;
        std::this_thread::yield();
    }
    return !interrupted();
}

void Interrupter::interrupt()
{
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    cv_.notify_all();
}

bool Interrupter::interrupted() const
{
    std::lock_guard lock(mutex_);
    return interrupted_;
}

FineTimerScope::FineTimerScope()
{
#ifdef _WIN32
    timeBeginPeriod(1);
#elif defined(__linux__)
    // this thread's sleeps end within a microsecond of their time, not 50 µs after it
    previous_slack_ = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
#endif
}

FineTimerScope::~FineTimerScope()
{
#ifdef _WIN32
    timeEndPeriod(1);
#elif defined(__linux__)
    if (previous_slack_ > 0)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_slack_), 0, 0, 0);
#endif
}

}  // namespace lora
