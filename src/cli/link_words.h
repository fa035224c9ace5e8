#pragma once

// the link library's facts in the command line's words: advice points at its options and commands

#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/packet_test/packet_test_counter.h"
#include "serial_lib/run/run_loop.h"

#include <exception>
#include <string>
#include <vector>

namespace lora::cli {

// where the user asked a run to keep each packet's details (--csv, --packets-csv): the files that
// were written, and whether any was asked for at all
struct DetailFiles {
    std::vector<std::string> written;
    bool asked = false;
};

// the line under a packet test's summary: its advice, then the rest of the detail. A run that
// lost packets points at the files that hold each packet's details, or at --csv where none was
// asked for; never at an option the user already gave.
std::string packet_detail_text(PacketAdvice advice, const std::string& detail, const DetailFiles& files);

// a finished transfer's verdict with its advice
std::string file_verdict_text(const FileTransferReport& report);

// a run's tail waiting for what the module may still be airing: how many packets, how long at
// most, and how to stop waiting; empty when it waits for no backlog
std::string backlog_text(const BacklogWait& backlog);

// what went wrong with a device, with what to do about it here
std::string device_error_text(const std::exception& error);

}  // namespace lora::cli
