#pragma once

// Runs calls on the thread of this object, posted from any thread without waiting.
//
// The calls wait in a queue under a std::mutex, and a parameterless queued invocation, posted
// while that mutex is held, wakes the owning thread, which takes the mutex before anything else.
// Handing the call objects themselves through Qt's event queue would work too, but its lock is
// invisible to ThreadSanitizer (Qt is not built with it), which would then report every captured
// value, and Qt's own event objects, as races; this way every hand-over is one it can check.

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace lora {

class CallQueue : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void post(std::function<void()> call);

private:
    Q_INVOKABLE void run_pending();

    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

}  // namespace lora
