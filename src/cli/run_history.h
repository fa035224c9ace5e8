#pragma once

// How a command that runs something (packet-test, send-file, sweep, calibrate) keeps its run in
// the history: --label TEXT and --note TEXT go with it, --no-history keeps nothing. The history is
// the one LORA_HISTORY_DB names, or the file the window uses too.

#include "options.h"

#include "serial_lib/history/history_store.h"
#include "serial_lib/history/run_records.h"

#include <chrono>
#include <set>
#include <string>

namespace lora::cli {

// the option names plus --label and --note (valued) …
std::set<std::string> with_history_values(std::set<std::string> names);
// … and the flags plus --no-history
std::set<std::string> with_history_flags(std::set<std::string> flags);

// what opening the history found, in words (empty: nothing to tell)
std::string notice_text(const history::OpenNotice& notice);

class RunHistory {
public:
    // the run starts now; `o` carries --tx, --rx, --baud and the history's options
    RunHistory(const Options& o, const char* kind, const std::string& command);

    history::RunRecord& record() { return record_; }
    std::chrono::system_clock::time_point started() const { return started_; }

    // stores the run once it ended (a line on stderr says where, or why it was kept in a file);
    // nothing with --no-history
    void store(const RunOutcome& outcome);

private:
    bool keep_;
    std::string command_;
    std::chrono::system_clock::time_point started_;
    history::RunRecord record_;
};

}  // namespace lora::cli
