#include "serial_lib/log/csv_stream.h"

#include <cerrno>
#include <cstring>

namespace lora {

bool LogCsvStream::open(const std::filesystem::path& path, Mode mode, std::string* why)
{
    std::error_code ec;
    const bool fresh = mode == Mode::replace || !std::filesystem::exists(path, ec) ||
                       std::filesystem::file_size(path, ec) == 0;
    auto state = std::make_shared<State>();
    state->out.open(path, std::ios::binary | (mode == Mode::replace ? std::ios::trunc : std::ios::app));
    if (!state->out) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    if (fresh)
        state->out << csv_header();
    state_ = std::move(state);
    return true;
}

void LogCsvStream::attach(DebugLogger& log)
{
    if (!state_)
        return;
    log_ = &log;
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
    const bool written = !state_->failed && !state_->out.fail();
    state_.reset();
    return written;
}

}  // namespace lora
