#pragma once

// A packet test's plan from its fields, as the window's tab has them typed or the command line
// has them given: what each field may hold is written here once, and what is wrong names the
// field and the rule it broke, for each front to word in its own terms.

#include "serial_lib/base/plan_fields.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <optional>
#include <string>

namespace lora {

// the fields as text; an absent one takes its default (a blank duration is no limit)
struct PacketTestFields {
    std::optional<std::string> size;         // bytes per packet (default 4)
    std::optional<std::string> count;        // packets, 0: no limit (default 50; 0 with a duration)
    std::optional<std::string> interval_ms;  // from one packet's start to the next, ms (default 100)
    std::optional<std::string> duration;     // "90s", "30m", "1h30m", … or seconds (default none)
};

struct PlanFromFields {
    std::optional<PacketTestPlan> plan;  // absent when a field is wrong
    std::optional<FieldError> error;     // the first wrong field, in the order of the struct
};

// the plan, its settle limit and adapters left as PacketTestPlan has them
PlanFromFields packet_test_plan(const PacketTestFields& fields);

// the shortest test duration
inline constexpr double MIN_TEST_DURATION = 0.1;

}  // namespace lora
