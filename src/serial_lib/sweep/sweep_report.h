#pragma once

// the sweep's answers as the user reads and exports them, and the size list the user types

#include "serial_lib/sweep/rate_sweep.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lora {

// "4,8,16,32": sizes from 4 to 255, comma separated; absent when any part is not one. Empty
// parts (a doubled or trailing comma) are skipped when `skip_empty` is set, else refused.
std::optional<std::vector<long long>> parse_size_list(std::string_view text, bool skip_empty);

// the table as CSV (UTF-8 with BOM, CR LF) and as JSON {"results": [...]}
std::string sweep_csv(const std::vector<SizeAnswer>& answers);
std::string sweep_json(const std::vector<SizeAnswer>& answers);
// what else the finder learnt about a size (and, unanswered, why), "; " between
std::string answer_notes(const SizeAnswer& a);
// one line per size for the command line and the tab's log
std::string format_answer(const SizeAnswer& a);

}  // namespace lora
