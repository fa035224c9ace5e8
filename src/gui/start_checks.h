#pragma once

// what every run's start checks before it asks or starts anything

#include "field_help.h"

#include <vector>

namespace lora::gui {

class TabHost;

// The typed fields (the first wrong one marked, given the focus and named), then an open TX device
// and an open RX device, in that order; false once a warning said what is missing.
bool ready_to_start(TabHost& host, const std::vector<TypedField>& fields, const FieldCheck& check);

}  // namespace lora::gui
