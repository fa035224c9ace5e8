/*
 * Turns the typed fields of a packet test into a plan, or into one error. Size, count, interval
 * and duration are checked in that order, and the first bad one ends the work with the later ones
 * unread. An absent field keeps the default from PacketTestPlan.
 */
#include "serial_lib/packet_test/packet_test_plan.h"

#include "serial_lib/base/format.h"
#include "serial_lib/protocol/packet.h"

#include <limits>

namespace lora {

namespace {

constexpr long long MAX_SIZE = 4096;
constexpr long long MAX_COUNT = 100000000;
constexpr double MAX_INTERVAL_MS = 3600000.0;

}  // namespace

PlanFromFields packet_test_plan(const PacketTestFields& fields)
{
    PlanFromFields out;
    // Returns a copy of out while its plan is still empty, so the result holds a plan or an error,
    // not both.
    auto wrong = [&out](PlanField field, const std::string& given, FieldRule rule, double min, double max) {
        out.error = FieldError{field, given, rule, min, max};
        return out;
    };
    PacketTestPlan plan;
    const double min_size = static_cast<double>(TEST_MIN_SIZE);
    if (fields.size) {
        const auto size = parse_decimal(*fields.size);
        if (!size || *size < static_cast<long long>(TEST_MIN_SIZE) || *size > MAX_SIZE)
            return wrong(PlanField::size, *fields.size, FieldRule::whole_number, min_size, MAX_SIZE);
        plan.size = *size;
    }
    long long count = plan.count;
    if (fields.count) {
        const auto n = parse_decimal(*fields.count);
        if (!n || *n < 0 || *n > MAX_COUNT)
            return wrong(PlanField::count, *fields.count, FieldRule::whole_number, 0, MAX_COUNT);
        count = *n;
    }
    if (fields.interval_ms) {
        const auto ms = parse_number(*fields.interval_ms);
        if (!ms || *ms < 0.0 || *ms > MAX_INTERVAL_MS)
            return wrong(PlanField::interval, *fields.interval_ms, FieldRule::number, 0.0, MAX_INTERVAL_MS);
        // The plan counts in seconds: "250" becomes 0.25.
        plan.interval = *ms / 1000.0;
    }
    if (fields.duration) {
        const auto d = parse_duration(*fields.duration);
        // Only the lower bound is checked; the 0.0 passed as maximum stands for no limit.
        if (!d || *d < MIN_TEST_DURATION)
            return wrong(PlanField::duration, *fields.duration, FieldRule::duration, MIN_TEST_DURATION, 0.0);
        plan.duration = d;
        // Otherwise the default 50 packets at 100 ms would end a "90s" test after about 5 s.
        if (!fields.count)
            count = 0;  // a duration alone: as many as its time allows
    }
    // 0: until stopped, or until the time is up
    plan.count = count > 0 ? count : std::numeric_limits<long long>::max();
    out.plan = plan;
    return out;
}

}  // namespace lora
