#pragma once

// A Link over two serial devices: the TX device sends, the RX device's chunks come in through
// deliver(), stamped on the thread that read them.

#include "serial_lib/base/texts.h"
#include "serial_lib/device/serial_device.h"
#include "serial_lib/link/link.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lora {

// the device a role has at this moment (it may be closed or reopened during a run)
using DeviceLookup = std::function<std::shared_ptr<SerialDevice>()>;

// what a failed send says when the TX role has no device at all
inline constexpr const char* NO_TX_DEVICE_ERROR = LORA_TEXT_NOOP("link", "TX 裝置沒有開啟中的連線");
inline constexpr const char* RX_CLOSED_ERROR = LORA_TEXT_NOOP("link", "RX 裝置已關閉");

// why the RX device no longer delivers, after its port: absent while it reads
std::optional<std::string> rx_failure(const std::shared_ptr<SerialDevice>& rx);

// what waits to be evaluated is bounded: 64 MiB, a second of the fastest USB links and far
// beyond any module's buffer (a PC that falls further behind says so instead of growing)
inline constexpr std::size_t MAX_WAITING_BYTES = 64u << 20;

class DeviceLink : public Link {
public:
    // `max_waiting`: the bytes delivered and not yet received it holds at most; a chunk beyond
    // them is dropped and counted (unevaluated_bytes), and so is every chunk after it until half
    // of what waits has been received; the next chunk kept says how many bytes came before it
    DeviceLink(DeviceLookup tx, DeviceLookup rx, std::size_t max_waiting = MAX_WAITING_BYTES);

    // a chunk the RX device read, handed over on the thread that read it
    void deliver(const Bytes& chunk);

    Stamp now() override;
    SendStamps send(BytesView data) override;
    std::optional<StampedChunk> receive(double deadline) override;
    void wake() override;
    void discard_input() override;
    void catch_up() override;
    double last_arrival() const override;
    std::optional<std::string> rx_failure() const override;
    std::optional<double> oldest_waiting() const override;
    std::uint64_t unevaluated_bytes() const override;
    int rx_baud() const override;

    // bytes delivered and not yet received
    std::size_t pending_bytes() const;

private:
    DeviceLookup tx_, rx_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<StampedChunk> chunks_;
    std::size_t pending_ = 0;
    std::size_t max_waiting_;
    std::uint64_t dropped_ = 0;       // every byte dropped so far
    std::uint64_t dropped_since_ = 0;  // dropped since the last chunk kept
    double last_arrival_ = 0.0;
    bool woken_ = false;
};

}  // namespace lora
