#pragma once

// A run as one JSON file, to take it to another machine: every field of the record. Reading one
// is reading outside input: anything malformed, truncated, too large or out of bounds is refused
// with the reason, and nothing of it is taken.

#include "serial_lib/base/link_error.h"
#include "serial_lib/base/parsed.h"
#include "serial_lib/history/run_record.h"

#include <string>
#include <string_view>

namespace lora::history {

// the largest run file read, bytes (a million packets take about 40 MB)
inline constexpr long long MAX_RUN_FILE_BYTES = 128LL * 1024 * 1024;

// the run as the file holds it (UTF-8 JSON, one line)
std::string run_to_json(const RunRecord& run);
// the run a file's text holds, or why it was refused. Its id is 0 (the history gives it one);
// its origin is as the file says.
Parsed<RunRecord> run_from_json(std::string_view text);

// writes `text` as the file at `path`, replacing it whole, never half; throws LinkLibraryError
void write_whole_file(const std::string& path, const std::string& text);
// writes the file (replacing it whole, never half); throws LinkLibraryError
void write_run_file(const RunRecord& run, const std::string& path);
// reads and checks a file: the run it holds, its origin saying where it came from (the file,
// the machine and the history's number for it there), or why its content was refused. Throws
// LinkLibraryError when the file cannot be read.
Parsed<RunRecord> read_run_file(const std::string& path);

}  // namespace lora::history
