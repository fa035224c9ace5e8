#pragma once

// One file transfer from start to verdict, over any Link: the window's tab and the command line
// both drive this run. It waits for a quiet RX line, sends META, the DATA slices and END at the
// interval, receives at the same time, and judges only the transfer that announces this very
// file (name, size, MD5); any other that completes meanwhile is reported as not this run's.

#include "serial_lib/file_transfer/file_frames.h"
#include "serial_lib/file_transfer/file_receiver.h"
#include "serial_lib/link/link.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lora {

struct FileTransferPlan {
    std::string path;         // the file to send (UTF-8)
    std::size_t slice = 32;   // content bytes per DATA packet
    double interval = 0.08;   // seconds after META and every DATA packet
    std::string save_dir;     // where recv_<name> is written
    double verdict_wait = 3.0;  // seconds after END to wait for the receiving side's verdict
    std::optional<double> settle_limit = 10.0;
};

struct FileTransferReport {
    RunPhase phase = RunPhase::settling;
    double settle_waited = 0.0;
    bool settled = true;
    std::uint64_t sent_bytes = 0, total_bytes = 0;         // file bytes sent, of the file's size
    std::uint64_t received_bytes = 0, announced_bytes = 0;  // as the receiving side has them
    bool complete = false;  // this file's END arrived and it was judged
    bool ok = false;        // … and it is whole and MD5-correct
    std::string path;       // where it was written
    ReceiveInfo info;
    std::vector<std::string> foreign;  // transfers that completed meanwhile but were not this one
    std::string send_error, receive_error, rx_error;
    bool interrupted = false;
    std::string verdict;  // the last word, once finished
};

class FileTransferRun {
public:
    // reads the file's size and MD5 and checks the slice size: throws when it cannot send it
    FileTransferRun(Link& link, FileTransferPlan plan, DebugLogger* log);

    FileTransferReport run();

    std::function<void(const FileTransferReport&)> on_report;
    double report_every = 0.1;

    // from any thread: no further packet, no wait for the verdict
    void cancel();
    void start_anyway();

    const FileFrames& frames() const { return frames_; }

private:
    void listen_until(double deadline);
    void evaluate(const StampedChunk& chunk);
    void maybe_report(bool force = false);
    bool cancelled() const { return cancelled_.load(); }

    Link& link_;
    FileTransferPlan plan_;
    DebugLogger* log_;
    FileFrames frames_;
    FileReceiver receiver_;
    FileTransferReport report_;
    double listen_from_ = 0.0;
    double next_report_ = 0.0;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> start_anyway_{false};
};

}  // namespace lora
