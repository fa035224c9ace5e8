#include "serial_lib/file_transfer/file_transfer_run.h"

#include "serial_lib/base/fine_timer.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/uart_time.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/link/settle.h"
#include "serial_lib/protocol/packet.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace lora {

namespace {

// the frames whose arrivals give the time between frames
constexpr std::size_t FRAME_TIMES = 16;

// the folder is made and written to before the first byte is sent
void check_save_folder(const std::string& dir)
{
    const std::filesystem::path path = utf8_path(dir);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec)
        throw SaveFolderError(fill(ltr("link", "無法建立資料夾 %1: %2"), {dir, ec.message()}));
    const std::filesystem::path probe = path / ".lora-uart-write-test";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        out << "x";
        out.close();
        if (!out)
            throw SaveFolderError(fill(ltr("link", "資料夾 %1 不能寫入"), {dir}));
    }
    std::filesystem::remove(probe, ec);
}

}  // namespace

double transfer_seconds(std::uint64_t file_size, std::size_t slice, double interval, int baud)
{
    const std::uint64_t slices = slice > 0 ? (file_size + slice - 1) / slice : 0;
    // META (name, size, MD5: about 64 bytes), the slices, END (the MD5): 8 bytes of frame each
    const double wire_bytes = static_cast<double>(file_size + (slices + 2) * FILE_OVERHEAD + 64 + 32);
    const double uart = uart_seconds(wire_bytes, baud);
    return uart + static_cast<double>(slices + 1) * std::max(0.0, interval);
}

FileTransferRun::FileTransferRun(Link& link, FileTransferPlan plan, DebugLogger* log)
    : link_(link),
      plan_(std::move(plan)),
      log_(log),
      frames_(plan_.path, plan_.slice),
      receiver_(
          plan_.save_dir,
          [this](std::uint64_t received, std::uint64_t announced) {
              report_.received_bytes = received;
              report_.announced_bytes = announced;
          },
          [this](const std::string& path, bool ok, const ReceiveInfo& info) {
              const bool ours = info.name == frames_.name() && info.announced_size == frames_.size() &&
                                info.meta_md5 == frames_.md5();
              if (!ours) {
                  report_.foreign.push_back(info.name);
                  return;
              }
              if (report_.judged)
                  return;
              report_.judged = true;
              report_.complete = info.ended;
              report_.path = path;
              report_.info = info;
              // the verdict is about the file that was sent, not about what END claims
              report_.info.sent_md5 = frames_.md5();
              report_.ok = ok && info.actual_md5 == frames_.md5();
          },
          [this](const std::string& name, int seq, bool ok, std::size_t size) {
              heard_ = arrival_;
              frame_times_.push_back(arrival_);
              if (frame_times_.size() > FRAME_TIMES)
                  frame_times_.pop_front();
              if (log_)
                  log_file_packet(*log_, "RX", name, seq, ok, size);
          })
{
    check_save_folder(plan_.save_dir);
    report_.total_bytes = frames_.size();
    report_.sent_md5 = frames_.md5();
    report_.seconds_left = expected_seconds();
    receiver_.on_error = [this](const std::string& message) { report_.receive_error = message; };
    receiver_.on_duplicate = [this](const std::string& name, int seq, bool, std::size_t size) {
        if (log_)
            log_duplicate_file_packet(*log_, name, seq, size);
    };
}

double FileTransferRun::expected_seconds() const
{
    return transfer_seconds(frames_.size(), plan_.slice, plan_.interval, plan_.baud);
}

void FileTransferRun::cancel()
{
    cancelled_ = true;
    link_.wake();
}

void FileTransferRun::start_anyway()
{
    start_anyway_ = true;
    link_.wake();
}

FileTransferReport FileTransferRun::run()
{
    FineTimerScope fine_timer;
    next_report_ = link_.now().mono;
    // what the RX line still holds from before is not this transfer's
    const Settled s = settle_line(
        link_, settle_seconds(plan_.interval), plan_.settle_limit, [this] { return cancelled(); },
        [this] { return start_anyway_.load(); },
        [this](double waited) {
            report_.settle_waited = waited;
            maybe_report();
        },
        report_every);
    report_.settle_waited = s.waited;
    report_.settled = s.quiet;
    listen_from_ = s.from;
    report_.interrupted = s.cancelled;
    if (!s.cancelled) {
        send_all();
        wait_for_verdict();
    }

    report_.phase = RunPhase::finished;
    report_.seconds_left = 0.0;
    if (report_.judged) {
        report_.verdict = format_verdict(report_.ok, report_.info);
        report_.advice = file_advice(report_.ok, report_.info);
    } else if (report_.interrupted) {
        report_.verdict = ltr("link", "傳輸被中斷,未完成");
    } else if (!report_.rx_error.empty()) {
        report_.verdict = fill(ltr("link", "RX 裝置停止接收,傳輸未完成: %1"), {report_.rx_error});
    } else if (receiver_.frames_without_meta() > 0) {
        report_.verdict = fill(ltr("link", "⚠️ 沒有收到 META: 收到 %1 個檔案封包,卻不知道屬於哪個檔案,傳輸未完成"),
                               {std::to_string(receiver_.frames_without_meta())});
    } else {
        report_.verdict = ltr("link", "⚠️ 沒有收到任何檔案封包,傳輸未完成");
    }
    if (on_report)
        on_report(report_);
    return report_;
}

void FileTransferRun::send_all()
{
    report_.phase = RunPhase::sending;
    maybe_report(true);
    const double frame_time = uart_seconds(static_cast<double>(plan_.slice + FILE_OVERHEAD), plan_.baud);
    const double frames = static_cast<double>(frames_.slices() + 2);
    double next = link_.now().mono;
    while (true) {
        std::optional<FileFrame> frame;
        try {
            frame = frames_.next();
        } catch (const std::exception& e) {
            report_.send_error = e.what();
            return;
        }
        if (!frame)
            return;
        listen_until(next);
        if (cancelled()) {
            report_.interrupted = true;
            return;
        }
        if (auto why = link_.rx_failure()) {
            report_.rx_error = *why;
            return;
        }
        SendStamps stamps;
        try {
            stamps = link_.send(frame->bytes);
        } catch (const std::exception& e) {
            report_.send_error = e.what();
            return;
        }
        if (log_)
            log_file_packet(*log_, "TX", frame->type_name, frame->seq, true, frame->bytes.size());
        report_.sent_bytes = frame->content_sent;
        ++frames_sent_;
        report_.seconds_left =
            std::max(0.0, frames - static_cast<double>(frames_sent_)) * (plan_.interval + frame_time);
        next = stamps.end.mono + plan_.interval;
        maybe_report();
    }
}

void FileTransferRun::give_verdict_now(const std::string& why)
{
    try {
        receiver_.give_up(why);
    } catch (const std::exception& e) {
        report_.receive_error = e.what();
    }
}

void FileTransferRun::wait_for_verdict()
{
    // stopped or cut off: the receiving side says what it has at once
    if (report_.interrupted) {
        give_verdict_now(ltr("link", "傳送已取消"));
        return;
    }
    if (!report_.rx_error.empty()) {
        give_verdict_now(fill(ltr("link", "RX 裝置停止接收: %1"), {report_.rx_error}));
        return;
    }
    report_.phase = RunPhase::tail;
    maybe_report(true);
    // the frames on their way still come; once the line has gone quiet, the verdict
    const double since = link_.now().mono;
    while (!report_.judged && !cancelled()) {
        if (auto why = link_.rx_failure()) {
            report_.rx_error = *why;
            give_verdict_now(fill(ltr("link", "RX 裝置停止接收: %1"), {*why}));
            return;
        }
        double gap = 0.0;
        if (frame_times_.size() >= 2)
            gap = (frame_times_.back() - frame_times_.front()) / static_cast<double>(frame_times_.size() - 1);
        const double quiet = plan_.quiet.value_or(std::max(settle_seconds(plan_.interval), 3.0 * gap));
        const double end = std::max(since, heard_) + quiet;
        const double now = link_.now().mono;
        if (now >= end)
            break;
        listen_until(std::min(end, now + 0.05));
    }
    if (report_.judged)
        return;
    if (cancelled()) {
        report_.interrupted = true;
        give_verdict_now(ltr("link", "傳送已取消"));
    } else if (!report_.send_error.empty()) {
        give_verdict_now(fill(ltr("link", "傳送失敗,沒有送完: %1"), {report_.send_error}));
    } else {
        give_verdict_now(ltr("link", "線路已安靜,END 沒有到"));
    }
}

void FileTransferRun::listen_until(double deadline)
{
    while (true) {
        // wakes for the next report too, when anyone listens
        if (auto chunk = link_.receive(on_report ? std::min(deadline, next_report_) : deadline))
            evaluate(*chunk);
        // checked after every chunk too: a line that never stops talking must not hold a send
        const double now = link_.now().mono;
        try {
            receiver_.check_stalled(now);
        } catch (const std::exception& e) {
            report_.receive_error = e.what();
        }
        maybe_report();
        if (cancelled() || (report_.judged && report_.phase == RunPhase::tail) || now >= deadline)
            return;
    }
}

void FileTransferRun::evaluate(const StampedChunk& chunk)
{
    if (chunk.arrival.mono < listen_from_)
        return;
    arrival_ = chunk.arrival.mono;
    try {
        receiver_.feed(chunk.data, chunk.arrival.mono);
    } catch (const std::exception& e) {
        report_.receive_error = e.what();
    }
}

void FileTransferRun::maybe_report(bool force)
{
    if (!on_report)
        return;
    const double now = link_.now().mono;
    if (!force && now < next_report_)
        return;
    next_report_ = now + report_every;
    on_report(report_);
}

}  // namespace lora
