#pragma once

// Ctrl-C (and SIGTERM) for a command: every press calls on_press on a thread of its own, so it
// may cancel a run; the default handling returns when the object goes.

#include <atomic>
#include <functional>
#include <thread>

namespace lora::cli {

class CtrlC {
public:
    explicit CtrlC(std::function<void(int presses)> on_press);
    ~CtrlC();
    CtrlC(const CtrlC&) = delete;
    CtrlC& operator=(const CtrlC&) = delete;

    // presses so far
    int presses() const;

private:
    std::function<void(int)> on_press_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

}  // namespace lora::cli
