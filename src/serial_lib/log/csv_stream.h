#pragma once

// The log's rows written to a CSV file as they are logged, while the log itself keeps only its
// window of events: what a long run needs on disk in bounded memory. The command line's --csv and
// the window's streaming both use it.

#include "serial_lib/base/link_error.h"
#include "serial_lib/log/debug_logger.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace lora {

class LogCsvStream {
public:
    enum class Mode {
        replace,  // a new file: the header, then the rows
        append,   // rows after those already there; the header only into an empty file
    };

    // `run` (the run in one line, history::run_identity) goes first as a "# " comment: in a new
    // file between the BOM and the header, in a file appended to before this run's rows. Throws
    // LinkLibraryError (the file, the system's reason) when the file cannot be written.
    void open(const std::filesystem::path& path, Mode mode, const std::string& run);
    // every row `log` takes from now on goes to the file, from the logging thread
    void attach(DebugLogger& log);
    // no more rows; the file is flushed and closed. True when every row was written.
    bool detach();
    bool attached() const { return log_ != nullptr; }

private:
    struct State {
        std::ofstream out;
        std::atomic<bool> failed{false};
    };
    std::shared_ptr<State> state_;
    DebugLogger* log_ = nullptr;
};

}  // namespace lora
