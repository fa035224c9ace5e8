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

// what a job on the writer's thread finds: the history (null when it could not be opened, with
// the database's text of why) and what opening it found, given to the first job after the open
struct HistoryAccess {
    HistoryStore* store = nullptr;
    std::string open_error;
    OpenNotice notice;
};

class HistoryWriter {
public:
    using Done = std::function<void(const SaveResult&)>;
    using Use = std::function<void(const HistoryAccess&)>;

    explicit HistoryWriter(HistoryLocation where, OpenOptions options = {});
    // stores what is still queued, then ends its thread
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // queues the run; `done` (may be empty) is called on the writer's thread once it is stored
    // or kept in a file
    void save(RunRecord run, Done done);
    // queues a read or a change of the history (a list, a run to open, a label, a delete), run
    // on the writer's thread in order with the runs it stores; the store is the job's only there,
    // and the job catches what the store throws (LinkLibraryError)
    void use(Use job);
    // returns once every run and job queued before has been done
    void flush();

private:
    struct Job {
        RunRecord run;
        Done done;
        Use use;  // set: a job of its own instead of a run to store
    };
    void queue(Job job);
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
