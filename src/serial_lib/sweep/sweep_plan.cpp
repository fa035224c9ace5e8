/*
 * Turns the text of the sweep's fields into settings laid over a given base, checking them in the
 * order sizes, buffer, margin. The first wrong field ends the check, and the result then holds an
 * error and no settings.
 */
#include "serial_lib/sweep/sweep_plan.h"

#include "serial_lib/base/format.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/sweep/sweep_report.h"

namespace lora {

namespace {

// Used only for the range shown in the error; parse_size_list() has its own limit of 255, and the
// two must agree.
constexpr long long MAX_SWEEP_SIZE = 255;
constexpr long long MIN_BUFFER = 16;
constexpr long long MAX_BUFFER = 1 << 24;

}  // namespace

SweepFromFields sweep_settings(const SweepFields& fields, SweepSettings base)
{
    SweepFromFields out;
    // Returns a copy of `out` in which the settings are still unset.
    auto wrong = [&out](PlanField field, const std::string& given, FieldRule rule, double min, double max) {
        out.error = FieldError{field, given, rule, min, max};
        return out;
    };
    if (fields.sizes) {
        const auto sizes = parse_size_list(*fields.sizes, true);
        // With blank entries skipped, a text such as "," parses to an empty list, which would
        // sweep nothing.
        if (!sizes || sizes->empty())
            return wrong(PlanField::sizes, *fields.sizes, FieldRule::size_list, static_cast<double>(TEST_MIN_SIZE),
                         MAX_SWEEP_SIZE);
        base.sizes = *sizes;
    }
    if (fields.buffer) {
        const auto buffer = parse_decimal(*fields.buffer);
        if (!buffer || *buffer < MIN_BUFFER || *buffer > MAX_BUFFER)
            return wrong(PlanField::buffer, *fields.buffer, FieldRule::whole_number, MIN_BUFFER, MAX_BUFFER);
        base.buffer = static_cast<std::size_t>(*buffer);
    }
    if (fields.margin_pct) {
        const auto margin = parse_number(*fields.margin_pct);
        if (!margin || *margin < 0.0 || *margin > 100.0)
            return wrong(PlanField::margin, *fields.margin_pct, FieldRule::number, 0.0, 100.0);
        base.margin = *margin / 100.0;
    }
    out.settings = std::move(base);
    return out;
}

}  // namespace lora
