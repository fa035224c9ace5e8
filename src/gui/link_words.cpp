/*
 * Wraps the serial library's result texts for this window, adding sentences that name its own tabs
 * and buttons (the Debug Log tab, the rate sweep tab, 停止, 刷新), and uses the library's wording
 * where there is nothing of the window's to name.
 */
#include "link_words.h"

#include "serial_lib/base/texts.h"
#include "serial_lib/device/device_texts.h"
#include "serial_lib/packet_test/packet_test_texts.h"
#include "serial_lib/run/run_texts.h"

namespace lora {

std::string packet_detail_text(PacketAdvice advice, const std::string& detail)
{
    if (advice == PacketAdvice::look_at_each_packet)
        return ltr("link", "成功率未達 100%,可切換到「Debug Log」分頁查看逐包比對細節。") + detail;
    return packet_advice_text(advice) + detail;
}

std::string file_verdict_text(const FileTransferReport& report)
{
    const std::string verdict = format_transfer_verdict(report);
    switch (report.advice) {
    case FileAdvice::longer_interval:
        return verdict + ltr("link", "  -> 請加大傳送間隔(可在「速率掃描」分頁找出安全的間隔)後重傳;逐包細節見 Debug Log 分頁");
    case FileAdvice::look_at_each_packet:
        return verdict + ltr("link", "  -> 請切到 Debug Log 分頁查詢細節");
    // Advice that names no tab takes the library's sentence, still placed after the verdict, so a
    // new FileAdvice value lands here.
    default:
        return verdict + file_advice_text(report.advice);
    }
}

std::string backlog_text(const BacklogWait& backlog)
{
    return format_backlog_wait(backlog, ltr("link", "按「停止」可不再等"));
}

std::string device_error_text(const std::exception& error)
{
    return format_device_error(error, ltr("link", "找不到這個連接埠: 請確認轉接器已插上,按「刷新」重新列出"));
}

}  // namespace lora
