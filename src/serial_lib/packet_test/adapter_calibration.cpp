/*
 * Plans the packet test that measures two directly wired adapters, and judges its final report.
 * The plan spaces the packets out so that they don't queue behind each other; the judgement then
 * goes through its checks in order and returns at the first that fails, with a text saying why and
 * no delay to keep. Only a run that passes them all yields an AdapterDelay, whose median is what
 * later tests subtract. Both steps need the same packet size and baud rate, since the UART time
 * computed from them sets the spacing and the lowest believable delay.
 */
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
    // The 20 ms floor holds up to a UART time of 4 ms; a packet that takes 10 ms on the wire is
    // sent every 50 ms.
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

CalibrationOutcome judge_calibration(const PacketTestReport& r, long long size, int baud)
{
    const std::string nothing_kept = ltr("link", "沒有保存校正結果。");
    // A run that was stopped or broke off is turned away before its figures are read, and so is a
    // report still marked as running.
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
    // The three delays are checked for presence here, so the code below may dereference them
    // without asking again.
    const TimingSummary& t = r.timing;
    if (r.sent < CALIBRATION_PACKETS || r.ok < r.sent || r.crc_fail > 0 || !t.delay_median_ms || !t.delay_min_ms ||
        !t.delay_p95_ms)
        return {std::nullopt, fill(ltr("link", "校正失敗: %1 包中只有 %2 包正確到達。"),
                                   {std::to_string(r.sent), std::to_string(r.ok)}) +
                                  wiring + nothing_kept};
    // anything on the line but our packets: no bare wire
    if (r.noise_bytes > 0)
        return {std::nullopt, fill(ltr("link", "校正失敗: 線上多了 %1 bytes 不屬於任何封包的資料,不像一條乾淨的直接對接線。"),
                                   {std::to_string(r.noise_bytes)}) +
                                  wiring + nothing_kept};
    // Every packet can have arrived and the line still be wrong: repeated packets or ones from
    // another sender don't lower r.ok, so they are checked apart.
    if (r.duplicates + r.foreign > 0)
        return {std::nullopt, fill(ltr("link", "校正失敗: 收到 %1 包重複或不是這次送出的封包,不像一條直接對接的線。"),
                                   {std::to_string(r.duplicates + r.foreign)}) +
                                  wiring + nothing_kept};
    const double uart_ms = uart_seconds(static_cast<double>(size), baud) * 1000.0;
    // Only the least delay may be replaced below; the median and p95 are kept as measured.
    double least = *t.delay_min_ms;
    std::string late_stamps;
    if (least < uart_ms) {
        // With a UART time of 2.0 ms, a least delay of 1.5 and a fastest twentieth of 2.4, 2.4
        // becomes the least; had the twentieth been 1.8, the calibration would fail. Without a p5
        // figure the least stands in for it, which is already too short, so that fails too.
        const double fastest = t.delay_p5_ms.value_or(least);
        if (fastest < uart_ms)
            return {std::nullopt, fill(ltr("link", "校正失敗: 太多封包比它們的 %1 bytes 在線上所需的 %2 ms 還早到 (最快的 5% 也只要 %3 ms),"
                                                   "是送出的時間戳記晚了,電腦可能太忙;請稍後再校正一次。"),
                                       {std::to_string(size), format_fixed(uart_ms, 2), format_fixed(fastest, 1)}) +
                                      nothing_kept};
        late_stamps = fill(ltr("link", "最快的一包 %1 ms 比 %2 bytes 在線上所需的 %3 ms 還短,是送出的時間戳記晚了,不是更快的封包;"
                                       "以最快的 5% 封包 (%4 ms) 為準。"),
                           {format_fixed(least, 1), std::to_string(size), format_fixed(uart_ms, 2), format_fixed(fastest, 1)});
        least = fastest;
    }
    // This must follow the correction above: one late stamp could otherwise put the least under
    // the limit and hide a radio link. A least of exactly the limit is refused as well.
    if (least >= CALIBRATION_MAX_LEAST_MS)
        return {std::nullopt, fill(ltr("link", "校正失敗: 最快的一包也要 %1 ms 才到 (中位 %2 ms),直接對接的線會有封包在幾 ms 內到達;"
                                               "模組可能還接著,量到的是無線連線的延遲。"),
                                   {format_fixed(least, 1), format_fixed(*t.delay_median_ms, 1)}) +
                                  late_stamps + wiring + nothing_kept};
    // The note about late stamps goes into the text on success too, so the user learns that the
    // minimum isn't the fastest packet's own delay.
    AdapterDelay d{least, *t.delay_median_ms, *t.delay_p95_ms, r.ok, size};
    return {d, fill(ltr("link", "校正完成: %1。之後這一對連接埠的封包測試,時間那一行的延遲會扣掉中位數 %2 ms,"
                                "顯示無線連線本身的延遲。"),
                    {format_adapter_delay(d), format_fixed(d.median_ms, 1)}) +
                   late_stamps};
}

}  // namespace lora
