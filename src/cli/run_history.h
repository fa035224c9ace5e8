#pragma once

// How a command that runs something (packet-test, send-file, sweep, calibrate) keeps its run in
// the history: --label TEXT and --note TEXT go with it, --no-history keeps nothing. The history is
// the one LORA_HISTORY_DB names, or the file the window uses too.

#include "options.h"

#include "serial_lib/history/history_store.h"
#include "serial_lib/history/run_records.h"

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace lora::cli {

// the option names plus --label and --note (valued) …
std::set<std::string> with_history_values(std::set<std::string> names);
// … and the flags plus --no-history
std::set<std::string> with_history_flags(std::set<std::string> flags);

// what opening the history found, in words (empty: nothing to tell)
std::string notice_text(const history::OpenNotice& notice);

// the history could not be opened or had no such run: exit status 1
struct HistoryFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// the history LORA_HISTORY_DB names (or the window's file), for `command`; what opening found is
// said on stderr. Throws HistoryFailed (or UsageError for a location that is none).
std::unique_ptr<history::HistoryStore> open_history_for(const std::string& command);
// a run's number as typed: a positive whole number, else UsageError
long long run_id(const std::string& text);
// the stored run of that number, else HistoryFailed
history::RunRecord load_run(history::HistoryStore& store, long long id);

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

// where the run's ports are a simulator replaying a recorded run: the record says which
// ("replay_of"), and where the user gave it no label, that is its label
void mark_replay(history::RunRecord& record, const std::string& tx, const std::string& rx);

}  // namespace lora::cli
