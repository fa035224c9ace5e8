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
    if (!rx)
        return ltr("link", RX_CLOSED_ERROR);
    if (rx->is_open() && rx->is_reading())
        return std::nullopt;
    // where, then why: the port, and what the device knows of its end
    return rx->port() + ": " + rx->last_error().value_or(ltr("link", RX_CLOSED_ERROR));
}

DeviceLink::DeviceLink(DeviceLookup tx, DeviceLookup rx, std::size_t max_waiting)
    : tx_(std::move(tx)), rx_(std::move(rx)), max_waiting_(max_waiting)
{
}

void DeviceLink::deliver(const Bytes& chunk)
{
    {
        // stamped under the lock that now() takes: a now() either sees this chunk queued or
        // comes before its stamp
        std::lock_guard lock(mutex_);
        const Stamp at = Stamp::now();
        last_arrival_ = at.mono;
        // once full, it drops until half of what waits has been taken: one gap, not a stream
        // of holes each cutting a packet in two
        if (dropped_since_ > 0 ? pending_ > max_waiting_ / 2 : pending_ + chunk.size() > max_waiting_) {
            dropped_ += chunk.size();
            dropped_since_ += chunk.size();
            return;  // nobody waits for a chunk that was not kept
        }
        chunks_.push_back({at, chunk, dropped_since_});
        dropped_since_ = 0;
        pending_ += chunk.size();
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
    dropped_since_ = 0;  // what was let go on purpose is no shortfall of the next chunk
}

void DeviceLink::catch_up()
{
    if (std::shared_ptr<SerialDevice> device = rx_ ? rx_() : nullptr)
        device->catch_up();
}

std::optional<double> DeviceLink::oldest_waiting() const
{
    std::lock_guard lock(mutex_);
    if (chunks_.empty())
        return std::nullopt;
    return chunks_.front().arrival.mono;
}

std::uint64_t DeviceLink::unevaluated_bytes() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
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

int DeviceLink::rx_baud() const
{
    const auto rx = rx_ ? rx_() : nullptr;
    return rx ? rx->baudrate() : 0;
}

}  // namespace lora
