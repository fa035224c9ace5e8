#pragma once

#include "debug_logger.h"
#include "pacing.h"
#include "serial_pair.h"

#include <atomic>
#include <functional>
#include <memory>

namespace lora {

struct TestSendPlan {
    long long size = 4;
    long long count = 50;
    double interval = 0.1;  // seconds after each packet
};

// The sending side of a packet test: packet n = 0 … count-1, each sent through whatever device
// `device()` returns at that moment, logged as a TX event, then a pause of the interval. A
// missing device or a failed send is logged as a failed TX event and ends the sending.
// Returns false when interrupted.
bool send_test_packets(const std::function<std::shared_ptr<SerialPair>()>& device,
                       const TestSendPlan& plan, DebugLogger& log,
                       std::atomic<long long>& sent_count, Interrupter& interrupter);

// the time a packet test waits after its last packet for stragglers: max(0.3 s, 3 × interval)
double final_wait_seconds(double interval);

// the note of a TX event whose send failed
inline std::string send_failed_note(const std::string& error) { return "送出失敗: " + error; }

// what a failed TX event says when the TX panel holds no device at all
inline constexpr const char* NO_TX_DEVICE_ERROR = "TX 裝置沒有開啟中的連線";

}  // namespace lora
