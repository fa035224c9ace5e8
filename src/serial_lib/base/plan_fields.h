#pragma once

// A plan's field that a person typed (the window) or gave (the command line) and that broke its
// rule: which field, what it held, the rule and its bounds, for each front to word in its own
// terms (the window names its fields, the command line its options).

#include <string>

namespace lora {

enum class PlanField {
    // a packet test's
    size, count, interval, duration,
    // a rate sweep's
    sizes, buffer, margin,
};

// what a field may hold: a whole number or a number from min to max, a span of time of at least
// min seconds, or a list of whole numbers from min to max separated by commas
enum class FieldRule { whole_number, number, duration, size_list };

struct FieldError {
    PlanField field;
    std::string given;  // the field as it was
    FieldRule rule;
    double min = 0.0, max = 0.0;
};

}  // namespace lora
