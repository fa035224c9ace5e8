#pragma once

// Calibration: with the two USB-serial adapters wired TX→RX and no radios between them, a packet
// test measures what the adapters themselves add to every delay (USB frames, latency timers,
// drivers). Kept per pair of ports, it is taken off the delays of later tests over them, so the
// timing line shows the radio link's own delay.

#include "serial_lib/packet_test/link_timing.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <optional>
#include <string>

namespace lora {

inline constexpr long long CALIBRATION_PACKETS = 200;
// A bare wire delivers some of 200 packets within a few milliseconds of their send, whatever its
// adapters' latency timers (a packet waits only until the timer next runs out); a LoRa module on
// the way never does, as every packet spends its air time. A least delay from this on is no
// adapters' delay, and nothing is kept.
inline constexpr double CALIBRATION_MAX_LEAST_MS = 5.0;
// No packet crosses the line faster than its bytes' UART time after its send began; a delay below
// it is a stamp of the send that came late (a busy PC, a driver slow to say the bytes left), not
// a fast packet. The least delay is then the fastest twentieth's, which a few such stamps do not
// move; where even that is below the UART time, the stamps say nothing, and nothing is kept.

// the packet test a calibration runs at `baud`: CALIBRATION_PACKETS packets of `size` bytes, far
// enough apart that the wire is idle between them, on a line that must go quiet within seconds
PacketTestPlan calibration_plan(long long size, int baud);

struct CalibrationOutcome {
    std::optional<AdapterDelay> delay;  // absent: nothing worth keeping
    std::string text;                   // what was measured, or why nothing is kept
};

// a calibration run's final report judged, its packets of `size` bytes sent at `baud`: only a run
// that finished on a quiet line with every packet good, nothing else on the line, and a least
// delay a bare wire has measures the adapters
CalibrationOutcome judge_calibration(const PacketTestReport& report, long long size, int baud);

// "轉接器延遲 最小 1.0 / 中位 2.1 / p95 3.2 ms (200 包, 4 bytes)"
std::string format_adapter_delay(const AdapterDelay& delay);

// what a pair of ports (`pair`: "COM3 → COM4 @ 115200") is calibrated with, before a test over it
std::string format_calibration_applied(const std::string& pair, const AdapterDelay& delay);

}  // namespace lora
