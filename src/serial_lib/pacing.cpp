#include "pacing.h"

#ifdef _WIN32
#include <windows.h>
#include <timeapi.h>
#endif

namespace lora {

bool Interrupter::wait_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return !cv_.wait_until(lock, deadline, [this] { return interrupted_; });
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
#endif
}

FineTimerScope::~FineTimerScope()
{
#ifdef _WIN32
    timeEndPeriod(1);
#endif
}

}  // namespace lora
