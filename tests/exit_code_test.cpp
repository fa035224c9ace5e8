// The command line's one rule from a run's end to its exit status, on packet tests run over a
// scripted link (what arrives is known exactly) and on the outcomes a device failure or Ctrl-C
// leaves.

#include "cli/exit_code.h"
#include "scripted_link.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/protocol/packet.h"

#include <gtest/gtest.h>

using namespace lora;
using namespace lora::cli;

namespace {

// 20 packets of 8 bytes every 20 ms; each arrives 5 ms after its send unless `lost` says so,
// and `extra` is put on the RX line while they go
PacketTestReport packet_test(std::function<bool(long long)> lost, std::vector<std::pair<double, Bytes>> extra)
{
    test::ScriptedLink link([lost](long long n, double sent, double) {
        return lost && lost(n) ? std::nullopt : std::optional<double>(sent + 0.005);
    });
    for (auto& [after, bytes] : extra)
        link.inject(1.0 + 0.2 + after, std::move(bytes));  // after the settle (0.2 s from 1.0)
    PacketTestPlan plan;
    plan.size = 8;
    plan.count = 20;
    plan.interval = 0.02;
    PacketTestRun run(link, plan, nullptr);
    return run.run();
}

}  // namespace

TEST(ExitCode, OneRuleForEveryPacketTest)
{
    const Bytes copy_of_3 = build_test_packet(3, 8);
    struct Case {
        const char* name;
        std::function<bool(long long)> lost;
        std::vector<std::pair<double, Bytes>> extra;
        std::optional<double> min_rate;
        ExitCode code;
    };
    const Case cases[] = {
        {"all good", {}, {}, std::nullopt, ExitCode::ok},
        {"one lost", [](long long n) { return n == 7; }, {}, std::nullopt, ExitCode::failed},
        {"one lost, above --min-rate", [](long long n) { return n == 7; }, {}, 90.0, ExitCode::ok},
        {"one lost, below --min-rate", [](long long n) { return n == 7; }, {}, 99.0, ExitCode::failed},
        // beside every packet good, a duplicate or noise is reported, not failed on
        {"all good and a duplicate", {}, {{0.075, copy_of_3}}, std::nullopt, ExitCode::ok},
        // (after the last packet: noise glued to a packet is another matter)
        {"all good and noise bytes", {}, {{0.5, Bytes(9, '\x55')}}, std::nullopt, ExitCode::ok},
        {"all good and a duplicate, --min-rate 100", {}, {{0.075, copy_of_3}}, 100.0, ExitCode::ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PacketTestReport r = packet_test(c.lost, c.extra);
        EXPECT_EQ(r.outcome.end, RunEnd::finished);
        if (!c.extra.empty()) {
            EXPECT_EQ(r.ok, 20) << r.summary;
            EXPECT_GT(r.duplicates + r.noise_bytes, 0) << r.detail;
            EXPECT_FALSE(r.all_good) << r.detail;
        }
        EXPECT_EQ(code(exit_code_of(r.outcome, packet_test_passed(r, c.min_rate))), code(c.code)) << r.detail;
    }

    // a test begun on a line that never went quiet counts what it cannot tell from an earlier
    // test's packets: it never passes
    PacketTestReport unsettled = packet_test({}, {});
    unsettled.settled = false;
    EXPECT_FALSE(packet_test_passed(unsettled, 50.0));
}

TEST(ExitCode, HowARunEndedComesFirst)
{
    const struct {
        RunOutcome outcome;
        bool passed;
        ExitCode code;
    } cases[] = {
        {{RunEnd::finished, {}}, true, ExitCode::ok},
        {{RunEnd::finished, {}}, false, ExitCode::failed},
        {{RunEnd::stopped, {}}, true, ExitCode::interrupted},
        {{RunEnd::stopped, {}}, false, ExitCode::interrupted},
        {{RunEnd::send_failed, "write timed out"}, false, ExitCode::device_failure},
        {{RunEnd::rx_failed, "device gone"}, true, ExitCode::device_failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome.end));
        EXPECT_EQ(code(exit_code_of(c.outcome, c.passed)), code(c.code));
    }
    EXPECT_EQ(code(ExitCode::interrupted), 130);
    EXPECT_EQ(code(ExitCode::device_failure), 4);
}
