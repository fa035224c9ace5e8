#pragma once

// the moments a chunk arrived or a send ended: a monotonic clock for measuring, the wall clock
// for showing

#include <chrono>

namespace lora {

// seconds on the steady clock (arbitrary origin, never goes back)
inline double monotonic_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// seconds since the Unix epoch
inline double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Stamp {
    double mono = 0.0;
    double wall = 0.0;

    static Stamp now() { return {monotonic_seconds(), wall_seconds()}; }
};

}  // namespace lora
