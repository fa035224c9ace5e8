#include "serial_lib/device/device_link.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace lora {

namespace {

std::chrono::steady_clock::time_point steady_at(double seconds)
{
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

std::optional<std::string> rx_failure(const std::shared_ptr<SerialDevice>& rx)
{
    if (!rx || !rx->is_open())
        return rx && rx->last_error() ? *rx->last_error() : ltr("link", RX_CLOSED_ERROR);
    if (!rx->is_reading())
        return rx->last_error().value_or(ltr("link", RX_CLOSED_ERROR));
    return std::nullopt;
}

DeviceLink::DeviceLink(DeviceLookup tx, DeviceLookup rx) : tx_(std::move(tx)), rx_(std::move(rx)) {}

void DeviceLink::deliver(const Bytes& chunk)
{
    {
        // stamped under the lock that now() takes: a now() either sees this chunk queued or
        // comes before its stamp
        std::lock_guard lock(mutex_);
        const Stamp at = Stamp::now();
        chunks_.push_back({at, chunk});
        pending_ += chunk.size();
        last_arrival_ = at.mono;
    }
    cv_.notify_all();
}

Stamp DeviceLink::now()
{
    std::lock_guard lock(mutex_);
    return Stamp::now();
}

SendStamps DeviceLink::send(BytesView data)
{
    std::shared_ptr<SerialDevice> device = tx_ ? tx_() : nullptr;
    if (!device)
        throw std::runtime_error(ltr("link", NO_TX_DEVICE_ERROR));
    SendStamps s;
    s.begin = monotonic_seconds();
    device->send(data);
    s.end = Stamp::now();
    return s;
}

std::optional<StampedChunk> DeviceLink::receive(double deadline)
{
    // sleep until shortly before the deadline, then yield until it: the system's sleep ends late
    // by its timer slack and wake-up latency, and a send waits for this deadline
    constexpr auto spin = std::chrono::microseconds(200);
    const auto until = steady_at(deadline);
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, until - spin, [this] { return !chunks_.empty() || woken_; });
    while (chunks_.empty() && !woken_ && std::chrono::steady_clock::now() < until) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    if (!chunks_.empty()) {
        StampedChunk c = std::move(chunks_.front());
        chunks_.pop_front();
        pending_ -= c.data.size();
        return c;
    }
    woken_ = false;
    return std::nullopt;
}

void DeviceLink::wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

void DeviceLink::discard_input()
{
    if (std::shared_ptr<SerialDevice> device = rx_ ? rx_() : nullptr)
        device->discard_input();
    std::lock_guard lock(mutex_);
    chunks_.clear();
    pending_ = 0;
}

std::size_t DeviceLink::pending_bytes() const
{
    std::lock_guard lock(mutex_);
    return pending_;
}

double DeviceLink::last_arrival() const
{
    std::lock_guard lock(mutex_);
    return last_arrival_;
}

std::optional<std::string> DeviceLink::rx_failure() const
{
    return lora::rx_failure(rx_ ? rx_() : nullptr);
}

}  // namespace lora
