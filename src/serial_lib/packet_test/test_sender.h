#pragma once

#include "serial_lib/log/debug_logger.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/interrupter.h"
#include "serial_lib/packet_test/packet_test_counter.h"
#include "serial_lib/device/serial_device.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lora {

struct TestSendPlan {
    long long size = 4;
    long long count = 50;
    double interval = 0.1;  // seconds after each packet
};

using DeviceLookup = std::function<std::shared_ptr<SerialPair>()>;

// The sending side of a packet test: packet n = 0 … count-1, each sent through whatever device
// `device()` returns at that moment, recorded in `sent` (begin and end of its send), logged as a
// TX event, then a pause of the interval. A missing device or a failed send is logged as a failed
// TX event and ends the sending (send_failed); so does an RX device that stopped reading, when
// `rx` is given (rx_stopped). Interrupted: interrupted; else completed.
TestOutcome send_test_packets(const DeviceLookup& device, const TestSendPlan& plan, DebugLogger& log,
                              std::atomic<long long>& sent_count, SentPackets& sent,
                              Interrupter& interrupter, const DeviceLookup& rx = {});

// why the RX device no longer delivers: absent while it reads
std::optional<std::string> rx_failure(const std::shared_ptr<SerialPair>& rx);

// the quiet time the RX line needs before a test starts: max(0.2 s, 2 × interval), at most 2 s
double settle_seconds(double interval);
// the longest a test waits for that quiet before it starts all the same
inline constexpr double SETTLE_LIMIT = 10.0;

// Before a test: drops what the RX device holds, then waits until nothing has arrived for
// `quiet` seconds (at most `limit`). Returns the monotonic time from which received chunks
// belong to the test, or absent when interrupted.
std::optional<double> settle_rx(const std::shared_ptr<SerialPair>& rx, double quiet, double limit,
                                Interrupter& interrupter);

// The whole run of one test on a worker thread: settle, send, the wait for stragglers.
// `on_listening` is told the moment from which arrivals count, before the first send.
TestOutcome run_packet_test(const DeviceLookup& tx, const DeviceLookup& rx, const TestSendPlan& plan,
                            DebugLogger& log, std::atomic<long long>& sent_count, SentPackets& sent,
                            Interrupter& interrupter, const std::function<void(double)>& on_listening);

// the time a packet test waits after its last packet for stragglers: max(0.3 s, 3 × interval)
double final_wait_seconds(double interval);

// The wait for stragglers after the sending ended at `since` (monotonic seconds): the final
// wait, then on while the RX line is still busy (a saturated module airing its backlog) until it
// has been quiet for settle_seconds(interval), at most SETTLE_LIMIT longer. Returns how much of
// it is left at `now`, 0 when it is over; a later arrival can make it longer again.
double straggler_wait_left(const std::shared_ptr<SerialPair>& rx, double interval, double since, double now);

// the note of a TX event whose send failed
inline std::string send_failed_note(const std::string& error) { return fill(ltr("link", "送出失敗: %1"), {error}); }

// what a failed TX event says when the TX panel holds no device at all
inline constexpr const char* NO_TX_DEVICE_ERROR = LORA_TEXT_NOOP("link", "TX 裝置沒有開啟中的連線");
inline constexpr const char* RX_CLOSED_ERROR = LORA_TEXT_NOOP("link", "RX 裝置已關閉");

}  // namespace lora
