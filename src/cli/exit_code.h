#pragma once

// What every command's exit status means, and the one rule from how a run ended to its status.

#include "serial_lib/run/run_outcome.h"

#include <optional>

namespace lora {
struct PacketTestReport;
}

namespace lora::cli {

enum class ExitCode : int {
    ok = 0,               // the run passed: every packet arrived good, the file whole, every size answered
    failed = 1,           // the run finished and did not pass
    usage = 2,            // wrong options
    device = 3,           // a port would not open
    device_failure = 4,   // a device failure ended the run (send failed, RX stopped delivering)
    csv = 5,              // the run passed but its CSV file could not be written
    interrupted = 130,    // Ctrl-C
};

inline int code(ExitCode c)
{
    return static_cast<int>(c);
}

// stopped by the user: interrupted; ended by a device failure: device_failure; otherwise ok when
// the run passed, failed when not
ExitCode exit_code_of(const RunOutcome& outcome, bool passed);

// A packet test passes when every packet sent arrived good — duplicates, late packets, foreign
// packets and noise beside them are reported but do not fail it — or, with --min-rate, when its
// success rate reached that; a test begun on a line that never went quiet does not pass.
bool packet_test_passed(const PacketTestReport& report, std::optional<double> min_rate);

}  // namespace lora::cli
