#include "serial_lib/file_transfer/file_transfer_run.h"

#include "serial_lib/base/fine_timer.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/link/settle.h"

#include <algorithm>

namespace lora {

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
            } else if (!report_.complete) {
                report_.complete = true;
                report_.ok = ok;
                report_.path = path;
                report_.info = info;
            }
        },
        [this](const std::string& name, int seq, bool ok, std::size_t size) {
            if (log_)
                log_file_packet(*log_, "RX", name, seq, ok, size);
        })
{
    report_.total_bytes = frames_.size();
    receiver_.on_error = [this](const std::string& message) { report_.receive_error = message; };
    receiver_.on_duplicate = [this](const std::string& name, int seq, bool, std::size_t size) {
        if (log_)
            log_duplicate_file_packet(*log_, name, seq, size);
    };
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
        report_.phase = RunPhase::sending;
        maybe_report(true);
        double next = link_.now().mono;
        while (true) {
            std::optional<FileFrame> frame;
            try {
                frame = frames_.next();
            } catch (const std::exception& e) {
                report_.send_error = e.what();
                break;
            }
            if (!frame)
                break;
            listen_until(next);
            if (cancelled()) {
                report_.interrupted = true;
                break;
            }
            if (auto why = link_.rx_failure()) {
                report_.rx_error = *why;
                break;
            }
            SendStamps stamps;
            try {
                stamps = link_.send(frame->bytes);
            } catch (const std::exception& e) {
                report_.send_error = e.what();
                break;
            }
            if (log_)
                log_file_packet(*log_, "TX", frame->type_name, frame->seq, true, frame->bytes.size());
            report_.sent_bytes = frame->content_sent;
            next = stamps.end.mono + plan_.interval;
            maybe_report();
        }
        // the receiving side's verdict: until this file's END was judged, or the wait is over
        if (!report_.interrupted && report_.rx_error.empty()) {
            report_.phase = RunPhase::tail;
            maybe_report(true);
            const double deadline = link_.now().mono + plan_.verdict_wait;
            while (!report_.complete && !cancelled()) {
                if (auto why = link_.rx_failure()) {
                    report_.rx_error = *why;
                    break;
                }
                const double now = link_.now().mono;
                if (now >= deadline)
                    break;
                listen_until(std::min(deadline, now + 0.05));
            }
            report_.interrupted = report_.interrupted || (cancelled() && !report_.complete);
        }
    }
    report_.phase = RunPhase::finished;
    if (report_.complete)
        report_.verdict = format_verdict(report_.ok, report_.info);
    else if (report_.interrupted)
        report_.verdict = ltr("link", "傳輸被中斷,未完成");
    else if (!report_.rx_error.empty())
        report_.verdict = fill(ltr("link", "RX 裝置停止接收,傳輸未完成: %1"), {report_.rx_error});
    else
        report_.verdict = ltr("link", "沒有收到 END,傳輸未完成");
    if (on_report)
        on_report(report_);
    return report_;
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
        if (cancelled() || (report_.complete && report_.phase == RunPhase::tail) || now >= deadline)
            return;
    }
}

void FileTransferRun::evaluate(const StampedChunk& chunk)
{
    if (chunk.arrival.mono < listen_from_)
        return;
    try {
        receiver_.feed(chunk.data);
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
