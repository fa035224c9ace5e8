#pragma once

// Stores runs off the caller's thread: the window hands a finished run over and goes on; the
// writer's own thread opens the history and stores each run in order. A run the history could not
// take is written as a run file (run_file.h) beside the default history instead, and the result
// says where: no run is dropped without a word.

#include "serial_lib/history/history_store.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lora::history {

struct SaveResult {
    long long id = 0;      // the history's number for the run; 0 when it was not stored
    std::string why;       // why it was not stored
    std::string kept_in;   // the run file it was written to instead (empty: not even that)
    OpenNotice notice;     // what opening the history found, with the first run after the open
    std::string location;  // the history it went to
};

// stores the run in `store`, or (no store, or the store refused it) in a run file in
// `fallback_folder`; `open_error`: why there is no store
SaveResult save_or_keep(HistoryStore* store, const RunRecord& run, const std::string& open_error,
                        const std::string& fallback_folder);

// the folder beside the default history, where runs the history could not take are kept
std::string fallback_folder();

class HistoryWriter {
public:
    using Done = std::function<void(const SaveResult&)>;

    explicit HistoryWriter(HistoryLocation where, OpenOptions options = {});
    // stores what is still queued, then ends its thread
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // queues the run; `done` (may be empty) is called on the writer's thread once it is stored
    // or kept in a file
    void save(RunRecord run, Done done);
    // returns once every run queued before has been stored
    void flush();

private:
    struct Job {
        RunRecord run;
        Done done;
    };
    void work();

    HistoryLocation where_;
    OpenOptions options_;
    std::mutex mutex_;
    std::condition_variable wake_, drained_;
    std::deque<Job> jobs_;
    long long queued_ = 0, finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace lora::history
