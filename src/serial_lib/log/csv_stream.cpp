/*
 * Streams log rows to a CSV file through a sink set in the logger. open() must come before
 * attach(), which otherwise does nothing; detach() removes the sink, closes the file and reports
 * whether the writes succeeded.
 */
#include "serial_lib/log/csv_stream.h"

#include "serial_lib/base/utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lora {

void LogCsvStream::open(const std::filesystem::path& path, Mode mode, const std::string& run)
{
    std::error_code ec;
    const bool fresh = mode == Mode::replace || !std::filesystem::exists(path, ec) ||
                       std::filesystem::file_size(path, ec) == 0;
    auto state = std::make_shared<State>();
    state->out.open(path, std::ios::binary | (mode == Mode::replace ? std::ios::trunc : std::ios::app));
    if (!state->out)
        throw LinkLibraryError(LinkFault::not_writable, FaultPlace::file, path_utf8(path), std::strerror(errno));
    // A line break inside the run's text would end the comment early and leave the rest to be read
    // as a row.
    std::string comment = "# " + run;
    std::replace(comment.begin(), comment.end(), '\r', ' ');
    std::replace(comment.begin(), comment.end(), '\n', ' ');
    comment += "\r\n";
    if (fresh) {
        // the byte order mark stays first, where readers look for it
        const std::string header = csv_header();
        constexpr std::size_t BOM = 3;
        state->out << header.substr(0, BOM) << comment << header.substr(BOM);
    } else {
        state->out << comment;
    }
    state_ = std::move(state);
}

void LogCsvStream::attach(DebugLogger& log)
{
    if (!state_)
        return;
    log_ = &log;
    // The sink holds its own reference to the state, so the stream lives as long as the sink does.
    log.set_sink([state = state_](const LogEvent& e) {
        if (!(state->out << csv_row(e)))
            state->failed = true;
    });
}

bool LogCsvStream::detach()
{
    if (!state_)
        return false;
    if (log_)
        log_->set_sink({});
    log_ = nullptr;
    state_->out.close();
    // Read after close(), which flushes the last buffered rows and can itself fail.
    const bool written = !state_->failed && !state_->out.fail();
    state_.reset();
    return written;
}

}  // namespace lora
