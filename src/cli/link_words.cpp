#include "link_words.h"

#include "serial_lib/base/texts.h"
#include "serial_lib/device/device_texts.h"
#include "serial_lib/packet_test/packet_test_texts.h"
#include "serial_lib/run/run_texts.h"

namespace lora::cli {

std::string packet_detail_text(PacketAdvice advice, const std::string& detail, const DetailFiles& files)
{
    if (advice != PacketAdvice::look_at_each_packet)
        return packet_advice_text(advice) + detail;
    if (!files.written.empty()) {
        std::string names;
        for (const std::string& name : files.written)
            names += (names.empty() ? "" : ltr("link", "、")) + name;
        return fill(ltr("link", "成功率未達 100%,逐包比對細節在 %1。"), {names}) + detail;
    }
    // a file asked for and not written says so on its own line
    if (files.asked)
        return detail;
    return ltr("link", "成功率未達 100%,加上 --csv 檔案 可存下逐包比對細節。") + detail;
}

std::string file_verdict_text(const FileTransferReport& report)
{
    const std::string verdict = format_transfer_verdict(report);
    if (report.advice == FileAdvice::longer_interval)
        return verdict + ltr("link", "  -> 請加大傳送間隔(lora-uart-cli sweep 可找出安全的間隔)後重傳");
    return verdict + file_advice_text(report.advice);  // the log's details are what --csv keeps
}

std::string backlog_text(const BacklogWait& backlog)
{
    return format_backlog_wait(backlog, ltr("link", "按 Ctrl-C 可不再等"));
}

std::string device_error_text(const std::exception& error)
{
    return format_device_error(error, ltr("link", "找不到這個連接埠: 請確認轉接器已插上,用 lora-uart-cli ports 重新列出"));
}

}  // namespace lora::cli
