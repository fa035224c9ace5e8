#include "run_worker.h"

#include "serial_lib/device/call_queue.h"

namespace lora::gui {

RunWorker::RunWorker() : calls_(std::make_unique<CallQueue>()) {}

RunWorker::~RunWorker()
{
    // the queued result is dropped with the queue: the tab it would go to is going too
    abandon();
}

void RunWorker::launch(std::function<std::function<void()>()> body, std::function<void()> abandon)
{
    join();
    abandon_ = std::move(abandon);
    running_ = true;
    thread_ = std::thread([this, body = std::move(body)]() mutable {
        std::function<void()> done = body();
        calls_->post([this, done = std::move(done)] {
            join();
            running_ = false;
            abandon_ = nullptr;
            done();
        });
    });
}

void RunWorker::post(std::function<void()> call)
{
    calls_->post(std::move(call));
}

void RunWorker::abandon()
{
    if (thread_.joinable() && abandon_)
        abandon_();
    join();
}

void RunWorker::join()
{
    if (thread_.joinable())
        thread_.join();
}

}  // namespace lora::gui
