#pragma once

// the link library's facts in the command line's words: advice points at its options and commands

#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/packet_test/packet_test_counter.h"
#include "serial_lib/run/run_loop.h"

#include <exception>
#include <string>

namespace lora::cli {

// the line under a packet test's summary: its advice, then the rest of the detail
std::string packet_detail_text(PacketAdvice advice, const std::string& detail);

// a finished transfer's verdict with its advice
std::string file_verdict_text(const FileTransferReport& report);

// a run's tail waiting for what the module may still be airing: how many packets, how long at
// most, and how to stop waiting; empty when it waits for no backlog
std::string backlog_text(const BacklogWait& backlog);

// what went wrong with a device, with what to do about it here
std::string device_error_text(const std::exception& error);

}  // namespace lora::cli
