#pragma once

// One file transfer from start to verdict, over any Link: the window's tab and the command line
// both drive this run. It checks the save folder, waits for a quiet RX line, sends META, the DATA
// slices and END at the interval, receives at the same time, and judges only the transfer that
// announces this very file (name, size, MD5) against the file as it was sent; any other that
// completes meanwhile is reported as not this run's. Every run ends with a verdict: when END does
// not come, the receiving side gives it once the line has gone quiet after the sending ended,
// stopped or failed.

#include "serial_lib/protocol/rssi.h"
#include "serial_lib/file_transfer/file_frames.h"
#include "serial_lib/file_transfer/file_receiver.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/file_transfer/save_folder.h"
#include "serial_lib/file_transfer/slice_fates.h"
#include "serial_lib/link/link.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/radio/lora_radio.h"
#include "serial_lib/run/run_loop.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lora {

struct FileTransferPlan {
    std::string path;         // the file to send (UTF-8)
    std::size_t slice = 32;   // content bytes per DATA packet
    double interval = 0.08;   // seconds from the start of one frame to the start of the next
    std::string save_dir;     // where recv_<name> is written
    int baud = 115200;        // of the TX device, for the time estimate
    // how long the line must be quiet after the last frame before the receiving side gives its
    // verdict without END; absent: max(settle_seconds(interval), 3 × the time between frames)
    std::optional<double> quiet;
    std::optional<double> settle_limit = 10.0;
    // a DATA frame's time on the air, seconds, where the radio is known: the quiet the line needs
    // before the transfer follows it
    std::optional<double> air_time;
    // the byte the RX module appends behind every frame (its RSSI)
    RssiByte rssi_byte = RssiByte::off;
};

// how long sending a file takes, seconds: a period (the interval, or the frame's time on the
// host's UART where that is longer) for META and each DATA packet, then END's UART time
double transfer_seconds(std::uint64_t file_size, std::size_t slice, double interval, int baud);

// With the RSSI byte on, every frame of a file must fit in one of the module's sub-packets: a
// longer one goes on the air as several, and the RX module appends a byte behind each of them,
// inside the frame. Where the longest does not fit: that frame's type and bytes, the sub-packet,
// and for a DATA frame the largest slice that fits (0: none); absent where every frame fits or
// no byte is appended. The fronts refuse such a transfer before it starts.
struct RssiSplit {
    std::string frame_type;  // META, DATA or END
    std::size_t frame_bytes = 0;
    int sub_packet = 0;
    std::size_t largest_slice = 0;
};
std::optional<RssiSplit> rssi_split(const FileFrames& frames, RssiByte rssi_byte, const LoraRadio& radio);

struct FileTransferReport {
    RunPhase phase = RunPhase::settling;
    double settle_waited = 0.0;
    bool settled = true;
    std::string sent_md5;                                   // of the file being sent
    std::uint64_t sent_bytes = 0, total_bytes = 0;         // file bytes sent, of the file's size
    std::uint64_t received_bytes = 0, announced_bytes = 0;  // as the receiving side has them
    double seconds_left = 0.0;  // of the sending, at the plan's pace
    BacklogWait backlog;        // in the tail: the module's backlog it waits for, if any
    bool judged = false;    // the receiving side gave its verdict on this file
    bool complete = false;  // … because its END arrived and every slice was stored
    bool ok = false;        // … and it is whole and its content is the file sent
    std::string path;       // where it was written (a partial one: "….partial"), empty: nowhere
    ReceiveInfo info;
    std::vector<std::string> foreign;  // transfers that completed meanwhile but were not this one
    // how the run ended: finished, stopped, send_failed (the device's text, or why the file
    // could not be read), rx_failed
    RunOutcome outcome;
    std::string receive_error;  // why the received file could not be kept
    // bytes that came faster than the PC evaluated them and were dropped unseen
    std::uint64_t unevaluated_bytes = 0;
    // the last word, once finished (format_transfer_verdict words it), and the file frames that
    // came without a META to say whose they were
    FileVerdict verdict = FileVerdict::none;
    std::uint64_t frames_without_meta = 0;
    FileAdvice advice = FileAdvice::none;  // what to do about it, for the front to word after it
};

class FileTransferRun {
public:
    // reads the file's size and MD5, checks the slice size and makes sure the save folder can
    // be written: throws (SaveFolderError for the folder) when it cannot send or keep the file
    FileTransferRun(Link& link, FileTransferPlan plan, DebugLogger* log);

    FileTransferReport run();

    std::function<void(const FileTransferReport&)> on_report;
    double report_every = 0.1;

    // from any thread: no further packet; the receiving side gives its verdict at once
    void cancel();
    void start_anyway();

    const FileFrames& frames() const { return frames_; }
    // what became of each slice sent (after run(), from the thread that ran it)
    std::vector<SliceFate> slice_fates() const { return slices_.fates(); }
    // the whole sending at the plan's pace, seconds
    double expected_seconds() const;

private:
    void send_all();
    void wait_for_verdict();
    void give_verdict_now(GiveUpReason why, const std::string& fault = {});
    void evaluate(const StampedChunk& chunk);
    // the transfer's META is this very file's (name, size, MD5)
    bool announces_this_file(const MetaInfo& transfer) const;

    RunLoop loop_;
    FileTransferPlan plan_;
    DebugLogger* log_;
    FileFrames frames_;
    FileReceiver receiver_;
    FileTransferReport report_;
    double listen_from_ = 0.0;
    std::uint64_t unevaluated_from_ = 0;  // the link's unevaluated bytes when the run began listening
    double arrival_ = 0.0;  // of the chunk being evaluated
    double heard_ = 0.0;    // the newest frame received
    std::deque<double> frame_times_;  // the last frames' arrivals, for the time between them
    std::uint64_t frames_sent_ = 0;
    long long data_sent_ = 0;
    SliceFates slices_;
};

}  // namespace lora
