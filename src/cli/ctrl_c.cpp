#include "ctrl_c.h"

#include <chrono>
#include <csignal>

namespace lora::cli {

namespace {

// a signal handler may only touch lock-free atomics
std::atomic<int> g_presses{0};

extern "C" void on_signal(int)
{
    g_presses.fetch_add(1);
}

}  // namespace

CtrlC::CtrlC(std::function<void(int)> on_press) : on_press_(std::move(on_press))
{
    g_presses = 0;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    watcher_ = std::thread([this] {
        int seen = 0;
        while (!done_) {
            const int now = g_presses.load();
            while (seen < now) {
                ++seen;
                if (on_press_)
                    on_press_(seen);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

CtrlC::~CtrlC()
{
    done_ = true;
    watcher_.join();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int CtrlC::presses() const
{
    return g_presses.load();
}

}  // namespace lora::cli
