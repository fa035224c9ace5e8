/*
 * Turns the facts of a file transfer into the lines shown to the user and into log events. A
 * finished transfer's report is worded by its verdict, and only a judged one goes on to the
 * detailed list of faults taken from ReceiveInfo. The advice is worked out separately from the
 * same facts, so its conditions have to stay in step with those of the verdict line. Nothing here
 * keeps state; each text is built from the arguments and the translation lookup.
 */
#include "serial_lib/file_transfer/file_texts.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/protocol/packet.h"

#include <algorithm>
#include <cmath>

namespace lora {

std::string file_packet_type_name(int ptype)
{
    switch (ptype) {
    case TYPE_META:
        return "META";
    case TYPE_DATA:
        return "DATA";
    case TYPE_END:
        return "END";
    default:
        return "UNKNOWN";
    }
}


void log_file_packet(DebugLogger& log, Direction direction, const std::string& type_name,
                     int seq, bool ok, std::size_t size)
{
    log.log(direction, seq, static_cast<long long>(size), ok,
            ok ? "FILE-" + type_name : "FILE-" + type_name + " " + ltr("link", "CRC或內容不符"));
}

std::string format_verdict(bool ok, const ReceiveInfo& info)
{
    if (ok)
        return ltr("link", "✅ 完整無誤 (MD5 相符,無遺失封包)");
    std::string reasons;
    // The separator goes in from the second reason on, so several faults can share one line.
    auto add = [&reasons](const std::string& r) { reasons += (reasons.empty() ? "" : ltr("link", "、")) + r; };
    if (!info.ended)
        add(fill(ltr("link", "沒有收到 END(%1),已收到 %2/%3 bytes"),
                 {info.given_up, std::to_string(info.stored_bytes), std::to_string(info.announced_size)}));
    if (info.lost_count > 0)
        add(fill(ltr("link", "偵測到 %1 個封包遺失(seq 跳號)"), {std::to_string(info.lost_count)}));
    // An empty sent_md5 means the receiving side does not know the file as sent, so nothing is
    // compared. Where it is known, content that agrees with END can still be found to differ from
    // the file.
    const bool differs_from_sent = !info.sent_md5.empty() && info.actual_md5 != info.sent_md5;
    // with slices missing the content cannot match: only a loss-free mismatch says more
    if (info.ended && info.lost_count == 0) {
        if (info.expected_md5 != info.actual_md5)
            add(ltr("link", "MD5 不符(內容有誤)"));
        else if (differs_from_sent)
            add(ltr("link", "收到的內容與送出的檔案不同(MD5 不符)"));
    }
    if (info.excess_bytes > 0)
        add(fill(ltr("link", "收到超出宣告大小的資料 %1 bytes(已捨棄)"), {std::to_string(info.excess_bytes)}));
    // A failure to store takes the headline, and the faults of reception follow it only if there
    // are some.
    if (!info.write_error.empty())
        return fill(ltr("link", "⚠️ 儲存失敗: %1"), {info.write_error}) +
               (reasons.empty() ? "" : fill(ltr("link", "; 另外: %1"), {reasons}));
    return fill(ltr("link", "⚠️ 檔案不完整: %1"), {reasons});
}

std::string format_transfer_verdict(const FileTransferReport& report)
{
    std::string text;
    switch (report.verdict) {
    case FileVerdict::none:
        return {};
    case FileVerdict::judged:
        text = format_verdict(report.ok, report.info);
        break;
    case FileVerdict::stopped:
        text = ltr("link", "傳輸被中斷,未完成");
        break;
    case FileVerdict::rx_failed:
        text = fill(ltr("link", "RX 裝置停止接收,傳輸未完成: %1"), {report.outcome.fault});
        break;
    case FileVerdict::no_meta:
        text = fill(ltr("link", "⚠️ 沒有收到 META: 收到 %1 個檔案封包,卻不知道屬於哪個檔案,傳輸未完成"),
                    {std::to_string(report.frames_without_meta)});
        break;
    case FileVerdict::nothing:
        text = ltr("link", "⚠️ 沒有收到任何檔案封包,傳輸未完成");
        break;
    }
    // Added behind whichever verdict was worded above, since bytes that were not evaluated may
    // explain it; the none case has already returned and stays empty.
    if (report.unevaluated_bytes > 0)
        text += "  " + format_unevaluated(report.unevaluated_bytes);
    return text;
}

std::string format_give_up(GiveUpReason reason, const std::string& fault)
{
    // The cancelled case leaves the switch for the return at the end, which also gives the
    // function a result after a switch without a default.
    switch (reason) {
    case GiveUpReason::cancelled:
        break;
    case GiveUpReason::rx_failed:
        return fill(ltr("link", "RX 裝置停止接收: %1"), {fault});
    case GiveUpReason::send_failed:
        return fill(ltr("link", "傳送失敗,沒有送完: %1"), {fault});
    case GiveUpReason::line_quiet:
        return ltr("link", "線路已安靜,END 沒有到");
    }
    return ltr("link", "傳送已取消");
}

FileAdvice file_advice(bool ok, const ReceiveInfo& info)
{
    // A write error comes first because no change of interval or slice size helps a file that
    // could not be saved.
    if (ok || !info.write_error.empty())
        return FileAdvice::none;
    // the advice that fits the cause: lost slices want a longer interval; a damaged content
    // with nothing lost, a smaller slice
    if (info.lost_count > 0 || !info.ended)
        return FileAdvice::longer_interval;
    const bool differs_from_sent = !info.sent_md5.empty() && info.actual_md5 != info.sent_md5;
    // Reached only when END came and nothing was lost, so a mismatch here means the bytes
    // themselves are wrong.
    if (info.expected_md5 != info.actual_md5 || differs_from_sent)
        return FileAdvice::smaller_slice;
    // What is left is a file that was refused although its MD5s agree, for instance one with
    // excess bytes.
    return FileAdvice::look_at_each_packet;
}

std::string file_advice_text(FileAdvice advice)
{
    // Only this advice can be worded without naming a front's own controls; an empty result tells
    // the caller to supply its own words or none.
    if (advice == FileAdvice::smaller_slice)
        return ltr("link", "  -> 沒有遺失封包但內容有誤,可能是切片大小過大導致資料損毀,請改用較小的切片大小重傳");
    return {};
}

void log_duplicate_file_packet(DebugLogger& log, const std::string& type_name, int seq, std::size_t size)
{
    // Built field by field instead of through log_file_packet, so that the event can be marked as
    // not counted while still being ok.
    LogEvent e;
    e.direction = Direction::rx;
    e.seq = seq;
    e.size = static_cast<long long>(size);
    e.ok = true;
    e.note = "FILE-" + type_name + " " + ltr("link", "重複收到(已忽略)");
    e.counted = false;
    log.append(std::move(e));
}

double transfer_percent(std::uint64_t done, std::uint64_t total)
{
    // An empty file or a total not yet known gives 0.0 instead of a division by zero; 1 of 3 bytes
    // gives 33.33…, which the progress line shows as 33.3%.
    return total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
}

std::string format_transfer_progress(const std::string& label, std::uint64_t done, std::uint64_t total)
{
    return label + " " + std::to_string(done) + "/" + std::to_string(total) + " bytes (" +
           format_fixed(transfer_percent(done, total), 1) + "%)";
}

std::string format_save_folder_error(const SaveFolderError& error)
{
    switch (error.fault()) {
    case SaveFolderFault::cannot_create:
        return fill(ltr("link", "無法建立資料夾 %1: %2"), {error.folder(), error.system_text()});
    case SaveFolderFault::not_writable:
        break;
    }
    return fill(ltr("link", "資料夾 %1 不能寫入"), {error.folder()});
}

}  // namespace lora
