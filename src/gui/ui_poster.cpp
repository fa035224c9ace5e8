#include "ui_poster.h"

namespace lora::gui {

void UiPoster::post(std::function<void()> call)
{
    std::lock_guard lock(mutex_);
    if (target_)
        QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
}

void UiPoster::detach()
{
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}

}  // namespace lora::gui
