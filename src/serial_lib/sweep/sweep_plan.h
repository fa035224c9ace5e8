#pragma once

// A rate sweep's settings from its fields, as the window's tab has them typed or the command line
// has them given: the packet sizes, the module's buffer and the margin, by one set of rules.

#include "serial_lib/base/plan_fields.h"
#include "serial_lib/sweep/rate_sweep.h"

#include <optional>
#include <string>

namespace lora {

// the fields as text; an absent one keeps SweepSettings' default. Blank entries of the size
// list are passed over ("4, 8,").
struct SweepFields {
    std::optional<std::string> sizes;      // "4,8,16,32": sizes from 4 to 255 bytes
    std::optional<std::string> buffer;     // the module's TX buffer, bytes, at least 16
    std::optional<std::string> margin_pct; // over the measured cost, 0 to 100 %
};

struct SweepFromFields {
    std::optional<SweepSettings> settings;  // absent when a field is wrong
    std::optional<FieldError> error;        // the first wrong field, in the order of the struct
};

// the settings from `base` with the fields put in
SweepFromFields sweep_settings(const SweepFields& fields, SweepSettings base = {});

}  // namespace lora
