#pragma once

// the pauses between packets: interruptible, at absolute deadlines

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lora {

// A pause that another thread can cut short (used to end a worker promptly when its owner goes
// away). The pauses end at absolute deadlines, so a send followed by a pause makes a period of
// write time + interval.
class Interrupter {
public:
    // waits until `deadline` (sleeping, then yielding for its last 0.2 ms); false when interrupted
    bool wait_until(std::chrono::steady_clock::time_point deadline);
    bool wait_for(std::chrono::duration<double> pause)
    {
        return wait_until(std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(pause));
    }
    void interrupt();
    bool interrupted() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool interrupted_ = false;
};

}  // namespace lora
