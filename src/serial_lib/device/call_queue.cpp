#include "serial_lib/device/call_queue.h"

#include <QMetaObject>

namespace lora {

void CallQueue::post(std::function<void()> call)
{
    // the wake-up is posted under the lock too: whatever Qt allocates for it then happens
    // before run_pending takes the lock, and so before Qt frees it on the other thread
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    QMetaObject::invokeMethod(this, "run_pending", Qt::QueuedConnection);
}

void CallQueue::run_pending()
{
    while (true) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty())
                return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}

}  // namespace lora
