#pragma once

// the file transfer's words: packet names, log events, progress and the verdict

#include "serial_lib/file_transfer/file_receiver.h"
#include "serial_lib/file_transfer/save_folder.h"
#include "serial_lib/log/debug_logger.h"

#include <cstdint>
#include <string>

namespace lora {

struct FileTransferReport;

// the type names used in reports: META, DATA, END, or UNKNOWN
std::string file_packet_type_name(int ptype);

// the log event of one file packet sent or received: note "FILE-{type}", plus
// " CRC或內容不符" for a damaged one; no raw bytes
void log_file_packet(DebugLogger& log, Direction direction, const std::string& type_name,
                     int seq, bool ok, std::size_t size);

// the log event of a DATA slice received again (ignored, not counted)
void log_duplicate_file_packet(DebugLogger& log, const std::string& type_name, int seq, std::size_t size);

// the verdict line of a finished transfer: what was wrong with the file, without advice
std::string format_verdict(bool ok, const ReceiveInfo& info);

// what a finished transfer's last word is about
enum class FileVerdict {
    none,       // not finished yet
    judged,     // the receiving side judged this very file: whole, or what was wrong with it
    stopped,    // stopped before the receiving side had anything of it
    rx_failed,  // the RX device stopped receiving before it had anything of it (the outcome's fault)
    no_meta,    // file frames came, but no META said which file they belonged to
    nothing,    // no file frame came at all
};

// the last word of a finished transfer, from its facts (the verdict, the receiving side's
// judgement, the bytes the PC could not evaluate), without advice: each front adds its own
std::string format_transfer_verdict(const FileTransferReport& report);

// why the receiving side gave its verdict without END
enum class GiveUpReason {
    cancelled,    // the sending was cancelled
    rx_failed,    // the RX device stopped receiving (its text)
    send_failed,  // the sending failed before the end (the device's text)
    line_quiet,   // the line went quiet and END had not come
};
std::string format_give_up(GiveUpReason reason, const std::string& fault = {});

// what to do about a finished transfer that went wrong: a fact each front words after the
// verdict (the window points at its tabs, the command line at its commands)
enum class FileAdvice {
    none,                 // nothing to do: the file is whole, or it could not be saved
    longer_interval,      // slices were lost or the END never came: send slower
    smaller_slice,        // nothing lost, but the content is wrong
    look_at_each_packet,  // something else was wrong: the per-packet log tells what
};
FileAdvice file_advice(bool ok, const ReceiveInfo& info);
// the words of the advice that name nothing of a front; empty for the others
std::string file_advice_text(FileAdvice advice);

// "已送出 320/1000 bytes (32.0%)" / "已收到 …": the label, the counts and the percentage
std::string format_transfer_progress(const std::string& label, std::uint64_t done, std::uint64_t total);
double transfer_percent(std::uint64_t done, std::uint64_t total);

// what is wrong with the save folder: "無法建立資料夾 <folder>: <the system's text>" or
// "資料夾 <folder> 不能寫入"; each front says around it that nothing was sent
std::string format_save_folder_error(const SaveFolderError& error);


}  // namespace lora
