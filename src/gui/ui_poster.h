#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace lora::gui {

// Lets a worker thread run a call on the UI thread without outliving its target: the worker
// holds a shared_ptr to the poster, the widget detaches it in its destructor, and posts after
// that are dropped instead of reaching a deleted object.
class UiPoster {
public:
    explicit UiPoster(QObject* target) : target_(target) {}

    void post(std::function<void()> call);
    void detach();

    static std::shared_ptr<UiPoster> create(QObject* target) { return std::make_shared<UiPoster>(target); }

private:
    std::mutex mutex_;
    QObject* target_;
};

}  // namespace lora::gui
