#include "serial_lib/packet_test/packet_test_texts.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/packet_test/live_history.h"
#include "serial_lib/packet_test/packet_test_counter.h"

namespace lora {

std::string format_summary(long long sent, long long received_ok, long long crc_fail,
                           long long lost, double success_rate)
{
    return fill(ltr("link", "送出 %1  |  收到正確 %2  |  CRC/內容錯誤 %3  |  推估遺失 %4  |  成功率 %5%"),
                {std::to_string(sent), std::to_string(received_ok), std::to_string(crc_fail),
                 std::to_string(lost), format_fixed(success_rate, 1)});
}


std::string format_running_summary(long long sent, long long received_ok, long long crc_fail, long long lost,
                                   long long in_flight, double success_rate)
{
    return fill(ltr("link", "送出 %1  |  收到正確 %2  |  CRC/內容錯誤 %3  |  推估遺失 %4  |  在途 %5  |  成功率 %6%"),
                {std::to_string(sent), std::to_string(received_ok), std::to_string(crc_fail), std::to_string(lost),
                 std::to_string(in_flight), format_fixed(success_rate, 1)});
}

std::string packet_advice_text(PacketAdvice advice)
{
    if (advice == PacketAdvice::all_good)
        return ltr("link", "全部封包正確收到。");
    return advice == PacketAdvice::sent_all_good ? ltr("link", "送出的封包都已正確收到。") : std::string();
}

std::string format_settling(double waited)
{
    if (waited < 1.0)
        return ltr("link", "等待 RX 線路安靜...");
    return fill(ltr("link", "等待 RX 線路安靜... 已等 %1 s: 線路一直有資料進來(可能是上一次測試的封包還在模組裡)"),
                {format_fixed(waited, 1)});
}

std::string format_rolling(const std::string& window, const RollingFigures& f)
{
    const auto ms = [](const std::optional<double>& v) { return v ? format_fixed(*v, 1) : std::string("-"); };
    return fill(ltr("link", "%1: 成功率 %2  遺失 %3  損壞 %4  延遲 中位 %5 / p95 %6 ms"),
                {window, f.success_rate ? format_fixed(*f.success_rate, 1) + "%" : std::string("-"),
                 std::to_string(f.lost), std::to_string(f.damaged), ms(f.delay_median_ms), ms(f.delay_p95_ms)}) +
           format_rssi_figures(f.rssi_median, f.rssi_min, f.rssi_raw);
}

std::string format_last_packets_window(long long n)
{
    return fill(ltr("link", "最近 %1 包"), {std::to_string(n)});
}

std::string format_last_minute_window()
{
    return ltr("link", "最近 1 分鐘");
}

std::string format_last_good(const std::optional<double>& age_s)
{
    if (!age_s)
        return ltr("link", "最後一次收到: 尚未收到");
    return fill(ltr("link", "最後一次收到: %1 s 前"), {format_fixed(*age_s, 1)});
}

std::string format_last_good_at_end(const std::optional<std::string>& clock_time)
{
    if (!clock_time)
        return ltr("link", "最後一次收到: 沒有收到 (測試已結束)");
    return fill(ltr("link", "最後一次收到: %1 (測試已結束)"), {*clock_time});
}

std::string send_failed_note(const std::string& error)
{
    return fill(ltr("link", "送出失敗: %1"), {error});
}

}  // namespace lora
