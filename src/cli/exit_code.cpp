#include "exit_code.h"

#include "serial_lib/packet_test/packet_test_run.h"

namespace lora::cli {

ExitCode exit_code_of(const RunOutcome& outcome, bool passed)
{
    if (outcome.end == RunEnd::stopped)
        return ExitCode::interrupted;
    if (outcome.device_failed())
        return ExitCode::device_failure;
    return passed ? ExitCode::ok : ExitCode::failed;
}

bool packet_test_passed(const PacketTestReport& r, std::optional<double> min_rate)
{
    // a run on a line that never went quiet may count an earlier run's packets: no pass
    if (!r.settled || r.sent <= 0)
        return false;
    if (r.ok >= r.sent && r.crc_fail == 0)
        return true;
    return min_rate && r.success_rate >= *min_rate;
}

}  // namespace lora::cli
