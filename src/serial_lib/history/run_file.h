#pragma once

// A run as one JSON file, to take it to another machine: every field of the record. Reading one
// is reading outside input: anything malformed, truncated, too large or out of bounds is refused
// with the reason, and nothing of it is taken.

#include "serial_lib/history/run_record.h"

#include <optional>
#include <string>
#include <string_view>

namespace lora::history {

// the largest run file read, bytes (a million packets take about 40 MB)
inline constexpr long long MAX_RUN_FILE_BYTES = 128LL * 1024 * 1024;

// the run as the file holds it (UTF-8 JSON, one line)
std::string run_to_json(const RunRecord& run);
// the run a file's text holds; nullopt with why. Its id is 0 (the history gives it one); its
// origin is as the file says.
std::optional<RunRecord> run_from_json(std::string_view text, std::string* why);

// writes `text` as the file at `path`, replacing it whole, never half; false with why
bool write_whole_file(const std::string& path, const std::string& text, std::string* why);
// writes the file (replacing it whole, never half); false with why
bool write_run_file(const RunRecord& run, const std::string& path, std::string* why);
// reads and checks a file; the run it holds, its origin saying where it came from (the file,
// the machine and the history's number for it there), or nullopt with why
std::optional<RunRecord> read_run_file(const std::string& path, std::string* why);

}  // namespace lora::history
