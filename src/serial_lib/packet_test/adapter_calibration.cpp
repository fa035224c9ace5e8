#include "serial_lib/packet_test/adapter_calibration.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/uart_time.h"

#include <algorithm>

namespace lora {

PacketTestPlan calibration_plan(long long size, int baud)
{
    PacketTestPlan plan;
    plan.size = size;
    plan.count = CALIBRATION_PACKETS;
    // a packet's UART time five times over, and at least 20 ms: each packet alone on the wire
    const double uart = uart_seconds(static_cast<double>(size), baud);
    plan.interval = std::max(0.02, 5.0 * uart);
    // a wire without radios goes quiet at once; one that keeps talking is not a bare wire
    plan.settle_limit = 3.0;
    return plan;
}

std::string format_adapter_delay(const AdapterDelay& d)
{
    return fill(ltr("link", "轉接器延遲 最小 %1 / 中位 %2 / p95 %3 ms (%4 包, %5 bytes)"),
                {format_fixed(d.min_ms, 1), format_fixed(d.median_ms, 1), format_fixed(d.p95_ms, 1),
                 std::to_string(d.packets), std::to_string(d.size)});
}

std::string format_calibration_applied(const std::string& pair, const AdapterDelay& delay)
{
    return fill(ltr("link", "轉接器已校正 (%1): %2。延遲會扣掉中位數。"), {pair, format_adapter_delay(delay)});
}

CalibrationOutcome judge_calibration(const PacketTestReport& r, long long size)
{
    const std::string nothing_kept = ltr("link", "沒有保存校正結果。");
    switch (r.outcome.end) {
    case RunEnd::finished:
        break;
    case RunEnd::stopped:
        return {std::nullopt, ltr("link", "校正已停止,") + nothing_kept};
    case RunEnd::send_failed:
    case RunEnd::rx_failed:
    case RunEnd::running:
        return {std::nullopt, fill(ltr("link", "校正沒有完成: %1。"), {r.outcome.fault}) + nothing_kept};
    }
    const std::string wiring = ltr("link", "請把兩個轉接器的 TX 與 RX 直接對接 (不接 LoRa 模組,兩邊 baud rate 相同) 後再校正一次。");
    if (!r.settled)
        return {std::nullopt, ltr("link", "校正開始前 RX 線路一直有資料進來,不像一條直接對接的線。") + wiring + nothing_kept};
    const TimingSummary& t = r.timing;
    if (r.sent < CALIBRATION_PACKETS || r.ok < r.sent || r.crc_fail > 0 || !t.delay_median_ms || !t.delay_min_ms ||
        !t.delay_p95_ms)
        return {std::nullopt, fill(ltr("link", "校正失敗: %1 包中只有 %2 包正確到達。"),
                                   {std::to_string(r.sent), std::to_string(r.ok)}) +
                                  wiring + nothing_kept};
    if (*t.delay_min_ms >= CALIBRATION_MAX_LEAST_MS)
        return {std::nullopt, fill(ltr("link", "校正失敗: 最快的一包也要 %1 ms 才到 (中位 %2 ms),直接對接的線會有封包在幾 ms 內到達;"
                                               "模組可能還接著,量到的是無線連線的延遲。"),
                                   {format_fixed(*t.delay_min_ms, 1), format_fixed(*t.delay_median_ms, 1)}) +
                                  wiring + nothing_kept};
    AdapterDelay d{*t.delay_min_ms, *t.delay_median_ms, *t.delay_p95_ms, r.ok, size};
    return {d, fill(ltr("link", "校正完成: %1。之後這一對連接埠的封包測試,時間那一行的延遲會扣掉中位數 %2 ms,"
                                "顯示無線連線本身的延遲。"),
                    {format_adapter_delay(d), format_fixed(d.median_ms, 1)})};
}

}  // namespace lora
