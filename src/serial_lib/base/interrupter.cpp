#include "serial_lib/base/interrupter.h"

#include <thread>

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

}  // namespace lora
