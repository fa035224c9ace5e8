#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace lora {

// unbounded FIFO shared between threads: push never blocks and never drops
template <typename T>
class ThreadSafeQueue {
public:
    void push(T item)
    {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        cv_.notify_one();
    }

    std::optional<T> try_pop()
    {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }

    std::optional<T> pop_for(std::chrono::duration<double> timeout)
    {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [this] { return !items_.empty(); });
        return pop_locked();
    }

    std::vector<T> drain()
    {
        std::lock_guard lock(mutex_);
        std::vector<T> out(std::make_move_iterator(items_.begin()),
                           std::make_move_iterator(items_.end()));
        items_.clear();
        return out;
    }

    // whether the oldest item satisfies `pred` (false when empty)
    template <typename Pred>
    bool front_matches(Pred pred) const
    {
        std::lock_guard lock(mutex_);
        return !items_.empty() && pred(items_.front());
    }

    std::size_t size() const
    {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::optional<T> pop_locked()
    {
        if (items_.empty())
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<T> items_;
};

}  // namespace lora
