/*
 * Runs one file transfer from end to end, sending through a link and judging what comes back on
 * its receiving side within the same loop. The constructor checks the save folder and wires the
 * receiver's callbacks to the report; run() then waits for the line to settle, sends the frames at
 * their pace and waits for a verdict. Received chunks pass through evaluate() into the receiver,
 * whose callbacks fill the shared report and the arrival times that decide when the line counts as
 * quiet. If END brings no verdict, one is asked for by giving up the open transfers.
 */
#include "serial_lib/file_transfer/file_transfer_run.h"

#include "serial_lib/base/fine_timer.h"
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
    // A folder that already exists sets no error, so only a path that cannot be made ends here.
    if (ec)
        throw SaveFolderError(SaveFolderFault::cannot_create, dir, ec.message());
    const std::filesystem::path probe = path / ".lora-uart-write-test";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        out << "x";
        // Closed before the test so that buffered output is flushed and a full or read-only disk
        // shows up in the stream state.
        out.close();
        if (!out)
            throw SaveFolderError(SaveFolderFault::not_writable, dir);
    }
    // The error code is not looked at: a probe that cannot be removed does not stop the transfer.
    std::filesystem::remove(probe, ec);
}

}  // namespace

// Tells whether the module would split the longest frame into several radio packets while it
// appends an RSSI byte; no result when that byte is off or the frame fits into one packet.
std::optional<RssiSplit> rssi_split(const FileFrames& frames, RssiByte rssi_byte, const LoraRadio& radio)
{
    const FileFrames::Longest longest = frames.longest_frame();
    if (rssi_byte == RssiByte::off || lora_sub_packets(radio, longest.bytes) <= 1)
        return std::nullopt;
    const auto sub = static_cast<std::size_t>(radio.sub_packet);
    const bool data = longest.type_name == "DATA";
    // The last field is the largest slice whose frame still fits one sub-packet: with 240 bytes
    // and an overhead of 8 that is 232. It is 0 when META or END is the longest frame, since a
    // smaller slice would not shorten those.
    return RssiSplit{longest.type_name, longest.bytes, radio.sub_packet,
                     data && sub > FILE_OVERHEAD ? sub - FILE_OVERHEAD : 0};
}

double transfer_seconds(std::uint64_t file_size, std::size_t slice, double interval, int baud)
{
    // Rounded up, so 100 bytes in slices of 32 make 4 slices, the last holding 100 - 96 = 4 bytes.
    // An empty file or a slice of 0 gives none, which leaves META and END alone.
    const std::uint64_t slices = slice > 0 ? (file_size + slice - 1) / slice : 0;
    const auto uart = [baud](std::uint64_t bytes) { return uart_seconds(static_cast<double>(bytes), baud); };
    // META (name, size, MD5: about 64 bytes), the slices, END (the MD5): 8 bytes of frame each
    double seconds = period_for(interval, uart(64 + FILE_OVERHEAD));
    if (slices > 0) {
        const std::uint64_t last = file_size - (slices - 1) * slice;
        seconds += static_cast<double>(slices - 1) * period_for(interval, uart(slice + FILE_OVERHEAD)) +
                   period_for(interval, uart(last + FILE_OVERHEAD));
    }
    // END adds its time on the wire only, because no pause follows it.
    return seconds + uart(32 + FILE_OVERHEAD);
}

// The initialisers read plan_, not plan, which has been moved from. The callbacks capture this, so
// the object must stay at its address for as long as the receiver and the loop can call them.
FileTransferRun::FileTransferRun(Link& link, FileTransferPlan plan, DebugLogger* log)
    : loop_(link),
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
              // The receiver may finish transfers that others announced on the same line. Those
              // are only listed by name and must not settle this run.
              if (!announces_this_file({info.name, info.announced_size, info.meta_md5})) {
                  report_.foreign.push_back(info.name);
                  return;
              }
              // The first verdict stands; a later one for the same file would otherwise overwrite
              // the report.
              if (report_.judged)
                  return;
              report_.judged = true;
              report_.complete = info.complete;
              report_.path = path;
              report_.info = info;
              // the verdict is about the file that was sent, not about what END claims
              report_.info.sent_md5 = frames_.md5();
              // The receiver's ok rests on the MD5s that came over the line, so the stored content
              // is also compared with the file read on this side.
              report_.ok = ok && info.actual_md5 == frames_.md5();
          },
          [this](const std::string& name, int seq, bool ok, std::size_t size) {
              // Both uses of arrival_ rely on evaluate() having set it before the feed that leads
              // here.
              heard_ = arrival_;
              frame_times_.push_back(arrival_);
              if (frame_times_.size() > FRAME_TIMES)
                  frame_times_.pop_front();
              if (log_)
                  log_file_packet(*log_, Direction::rx, name, seq, ok, size);
          })
{
    // Throws out of the constructor, so a folder that cannot be used is known before run() could
    // send anything.
    check_save_folder(plan_.save_dir);
    report_.total_bytes = frames_.size();
    report_.sent_md5 = frames_.md5();
    report_.seconds_left = expected_seconds();
    receiver_.set_rssi_byte(plan_.rssi_byte != RssiByte::off);
    receiver_.expect(MetaInfo{frames_.name(), frames_.size(), frames_.md5()}, plan_.slice);
    receiver_.on_error = [this](const std::string& message) { report_.receive_error = message; };
    // no two slices leave closer than the pause after each (a pseudo-terminal or a USB module
    // takes the bytes faster than any baud rate says, so the pause is all that is sure)
    receiver_.sender_period = std::max(0.0, plan_.interval);
    receiver_.on_slice = [this](const MetaInfo& transfer, long long n, double arrival) {
        if (announces_this_file(transfer))
            slices_.arrived(n, arrival);
    };
    receiver_.on_damaged = [this](const DamagedFileFrame& frame, double arrival) {
        // A frame that failed its CRC may have a damaged header too. Its number is passed on only
        // if the header reads as DATA with a length from 1 to the slice size; otherwise just the
        // arrival is noted.
        slices_.damaged(frame.ptype == TYPE_DATA && frame.len > 0 && frame.len <= plan_.slice ? std::optional<int>(frame.seq) : std::nullopt,
                        arrival);
    };
    receiver_.on_duplicate = [this](const std::string& name, int seq, bool, std::size_t size) {
        if (log_)
            log_duplicate_file_packet(*log_, name, seq, size);
    };
    loop_.evaluate = [this](const StampedChunk& chunk) { evaluate(chunk); };
    // at a short interval the sender would outrun the receiver's evaluation and the backlog
    // would grow with the file
    loop_.evaluate_before_send = true;
    // Runs with the loop's clock even when no chunk comes in, which is when a half-received frame
    // would otherwise hold back the bytes behind it.
    loop_.tick = [this](double now) {
        try {
            receiver_.check_stalled(now);
        } catch (const std::exception& e) {
            report_.receive_error = e.what();
        }
    };
}

bool FileTransferRun::announces_this_file(const MetaInfo& transfer) const
{
    // All three must agree: a file of the same name and size but other content counts as foreign.
    return transfer.name == frames_.name() && transfer.size == frames_.size() && transfer.md5 == frames_.md5();
}

double FileTransferRun::expected_seconds() const
{
    return transfer_seconds(frames_.size(), plan_.slice, plan_.interval, plan_.baud);
}

void FileTransferRun::cancel()
{
    loop_.cancel();
}

void FileTransferRun::start_anyway()
{
    loop_.start_anyway();
}

FileTransferReport FileTransferRun::run()
{
    FineTimerScope fine_timer;
    // The loop reports through this while it runs; the finished report is sent separately at the
    // end of run().
    if (on_report)
        loop_.set_reporter([this] { on_report(report_); }, report_every);
    // what the RX line still holds from before is not this transfer's
    const Settled s = loop_.settle(settle_seconds(plan_.interval, plan_.air_time), plan_.settle_limit, report_.settle_waited);
    report_.settled = s.quiet;
    // evaluate() drops chunks that arrived before this moment, so it has to be set before the
    // first frame is sent.
    listen_from_ = s.from;
    // The link's counter runs on across transfers, hence the starting value that is subtracted at
    // the end.
    unevaluated_from_ = loop_.link().unevaluated_bytes();
    // Cancelled while still settling: nothing was sent, so there is no tail to wait for.
    if (s.cancelled) {
        report_.outcome = {RunEnd::stopped, {}};
    } else {
        send_all();
        wait_for_verdict();
    }

    report_.phase = RunPhase::finished;
    report_.seconds_left = 0.0;
    // Replaces the running sum kept by evaluate(), which covers only the gaps noted ahead of
    // chunks that reached it.
    report_.unevaluated_bytes = loop_.link().unevaluated_bytes() - unevaluated_from_;
    report_.frames_without_meta = receiver_.frames_without_meta();
    // Judged is asked first because a stopped or failed run can still have a verdict, given by
    // give_up() on what had arrived. The outcomes below apply only when the receiver had nothing
    // of this file to judge.
    if (report_.judged) {
        report_.verdict = FileVerdict::judged;
        report_.advice = file_advice(report_.ok, report_.info);
    } else if (report_.outcome.end == RunEnd::stopped) {
        report_.verdict = FileVerdict::stopped;
    } else if (report_.outcome.end == RunEnd::rx_failed) {
        report_.verdict = FileVerdict::rx_failed;
    } else if (report_.frames_without_meta > 0) {
        report_.verdict = FileVerdict::no_meta;
    } else {
        report_.verdict = FileVerdict::nothing;
    }
    if (on_report)
        on_report(report_);
    return report_;
}

void FileTransferRun::send_all()
{
    report_.phase = RunPhase::sending;
    loop_.maybe_report(true);
    const double frame_time = uart_seconds(static_cast<double>(plan_.slice + FILE_OVERHEAD), plan_.baud);
    // The slices plus META and END.
    const double frames = static_cast<double>(frames_.slices() + 2);
    std::optional<FileFrame> frame;
    RunLoop::Sending sending;
    // Keeps the frame in the outer variable because the loop hands back only its bytes, while the
    // step after sending needs its type, number and progress.
    sending.next = [this, &frame](double) -> std::optional<Bytes> {
        frame = frames_.next();
        return frame ? std::optional<Bytes>(frame->bytes) : std::nullopt;
    };
    sending.after = [&](BytesView, const SendStamps& stamps) {
        // Counts from 1 without wrapping, as the receiver numbers its slices, so that sent and
        // arrived times can be matched even when the 16-bit seq starts over.
        if (frame->ptype == TYPE_DATA)
            slices_.sent(++data_sent_, stamps.end.mono);
        if (log_)
            log_file_packet(*log_, Direction::tx, frame->type_name, frame->seq, true, frame->bytes.size());
        report_.sent_bytes = frame->content_sent;
        ++frames_sent_;
        // Each remaining frame is reckoned as a full slice. With 4 slices there are 6 frames, so 5
        // periods are left after META and none after END.
        report_.seconds_left = std::max(0.0, frames - static_cast<double>(frames_sent_)) *
                               period_for(plan_.interval, frame_time);
    };
    Pacer pacer(plan_.interval, loop_.now());
    report_.outcome = loop_.send_paced(pacer, sending);
}

// give_up() reaches the completion callback before it returns, and that is what marks the report
// as judged. With no transfer open it returns false, the report stays unjudged, and run() picks
// the verdict from the outcome and the frame counts.
void FileTransferRun::give_verdict_now(GiveUpReason why, const std::string& fault)
{
    try {
        receiver_.give_up(format_give_up(why, fault));
    } catch (const std::exception& e) {
        report_.receive_error = e.what();
    }
}

void FileTransferRun::wait_for_verdict()
{
    // stopped or cut off: the receiving side says what it has at once
    if (report_.outcome.end == RunEnd::stopped) {
        give_verdict_now(GiveUpReason::cancelled);
        return;
    }
    if (report_.outcome.end == RunEnd::rx_failed) {
        give_verdict_now(GiveUpReason::rx_failed, report_.outcome.fault);
        return;
    }
    report_.phase = RunPhase::tail;
    loop_.maybe_report(true);
    // the frames on their way still come, and those the module may still be airing; once the line
    // has gone quiet after them, the verdict
    std::optional<std::string> rx_failed;
    // Describes the tail afresh at each call. It also notes an RX failure in rx_failed, which the
    // stop condition passed to wait_tail reads.
    const auto state = [this, &rx_failed] {
        TailState s;
        s.heard = heard_;
        std::optional<double> gap;
        // One arrival gives no distance, so the gap stays unknown until there are two. It is the
        // mean over the kept arrivals: 16 of them spanning 1.5 s have 15 gaps of 0.1 s.
        if (frame_times_.size() >= 2)
            gap = (frame_times_.back() - frame_times_.front()) / static_cast<double>(frame_times_.size() - 1);
        s.cost = gap;
        // A quiet time set in the plan wins. Otherwise the line must be silent for at least three
        // mean gaps, so that slow frames are not mistaken for the end: a gap of 0.5 s asks for 1.5
        // s or more.
        s.quiet = plan_.quiet.value_or(std::max(settle_seconds(plan_.interval), 3.0 * gap.value_or(0.0)));
        // META and the slices up to the newest one received are accounted for
        const auto accounted = static_cast<std::uint64_t>(receiver_.slices_stored() + receiver_.lost_count()) +
                               (receiver_.filename() ? 1 : 0);
        // With META and 11 slices sent, 8 stored and 2 lost, 11 of 12 frames are accounted for and
        // 1 is still awaited. END is not among the accounted ones. The comparison keeps the
        // unsigned subtraction from wrapping below zero.
        s.unaccounted = static_cast<long long>(frames_sent_ > accounted ? frames_sent_ - accounted : 0);
        if (auto why = loop_.link().rx_failure())
            rx_failed = why;
        report_.backlog = loop_.backlog();
        return s;
    };
    loop_.wait_tail(state, [this, &rx_failed] { return loop_.cancelled() || report_.judged || rx_failed; }, 0.05);
    // The backlog describes the wait only and is cleared before the final report.
    report_.backlog = {};
    // A device that fails after the verdict changes nothing.
    if (rx_failed && !report_.judged) {
        report_.outcome = {RunEnd::rx_failed, *rx_failed};
        give_verdict_now(GiveUpReason::rx_failed, *rx_failed);
        return;
    }
    if (report_.judged)
        return;
    // Neither END nor an RX failure ended the wait, so the reason is a cancel, a send that broke
    // off earlier, or else a line gone quiet.
    if (loop_.cancelled()) {
        // a failed send outweighs a cancel that came after it
        if (report_.outcome.end != RunEnd::send_failed)
            report_.outcome = {RunEnd::stopped, {}};
        give_verdict_now(GiveUpReason::cancelled);
    } else if (report_.outcome.end == RunEnd::send_failed) {
        give_verdict_now(GiveUpReason::send_failed, report_.outcome.fault);
    } else {
        give_verdict_now(GiveUpReason::line_quiet);
    }
}

void FileTransferRun::evaluate(const StampedChunk& chunk)
{
    if (chunk.arrival.mono < listen_from_)
        return;
    // Set before the feed, since the receiver's callbacks run inside it and take the time from
    // here.
    arrival_ = chunk.arrival.mono;
    report_.unevaluated_bytes += chunk.unevaluated_before;
    // A failure is kept in the report instead of leaving the loop, so sending and later chunks go
    // on.
    try {
        receiver_.feed(chunk.data, chunk.arrival.mono);
    } catch (const std::exception& e) {
        report_.receive_error = e.what();
    }
}

}  // namespace lora
