#pragma once

// A tab's run on a thread of its own. The worker's reports reach the UI thread as queued calls,
// in the order they were posted; the run's result comes last, after its thread has ended and
// been joined. A tab holds one and starts a run on it at a time.

#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace lora {
class CallQueue;
}

namespace lora::gui {

class RunWorker {
public:
    RunWorker();
    // the tab goes: a run still under way is abandoned and its thread joined
    ~RunWorker();
    RunWorker(const RunWorker&) = delete;
    RunWorker& operator=(const RunWorker&) = delete;

    // Runs `body` on the worker thread; its result goes to `done` on the UI thread. `abandon`
    // ends the run at once (nothing more sent, nothing more waited for), from the UI thread, when
    // the window closes or the tab goes during the run.
    template <class Body, class Done>
    void start(Body body, Done done, std::function<void()> abandon)
    {
        launch(
            [body = std::move(body), done = std::move(done)]() mutable -> std::function<void()> {
                auto result = body();
                return [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); };
            },
            std::move(abandon));
    }

    // from the worker thread: `call` runs on the UI thread, before the run's result
    void post(std::function<void()> call);

    // from start until the result has been handed to `done`
    bool running() const { return running_; }

    // ends the run under way at once and joins its thread; the result still follows as a queued
    // call (so the tab ends the run as it always does)
    void abandon();

private:
    void launch(std::function<std::function<void()>()> body, std::function<void()> abandon);
    void join();

    std::unique_ptr<CallQueue> calls_;  // the worker's way onto the UI thread
    std::thread thread_;
    std::function<void()> abandon_;
    bool running_ = false;
};

}  // namespace lora::gui
