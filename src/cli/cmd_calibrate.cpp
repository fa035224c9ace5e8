/*
 * Measures the delay two USB adapters add by themselves, with a packet test over a wire that joins
 * them directly. run opens both ports, builds the plan from the packet size and the TX port's baud
 * rate, lets PacketTestRun carry it out and has judge_calibration turn the report into an outcome.
 * That outcome is printed, stored in the history together with the report, and decides the exit
 * code.
 */
#include "commands.h"

#include "serial_lib/base/texts.h"

#include "ctrl_c.h"
#include "device_link_options.h"
#include "exit_code.h"
#include "options.h"
#include "run_history.h"
#include "terminal.h"

#include "serial_lib/base/json_writer.h"
#include "serial_lib/packet_test/adapter_calibration.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <cstdio>

namespace lora::cli {

namespace {

const char* const HELP = LORA_TEXT_NOOP("cli", R"(用法: lora-uart-cli calibrate --tx 序列埠 --rx 序列埠 [選項]

量出兩個 USB 轉接器本身的延遲: 先拿掉 LoRa 模組,把 TX 轉接器的 TX 腳直接接到 RX 轉接器的
RX 腳 (GND 相連)。送出 200 包測試封包,印出延遲的最小值、中位數與 p95。之後用
packet-test --adapter-delay 中位數 測試同一對序列埠時,時間那一行的延遲會扣掉它,顯示無線連
線本身的延遲 (視窗的「校正...」會自動保存給這一對連接埠)。

選項:
  --size N     封包大小, bytes, 至少 4 (預設 4;用和之後測試相同的大小最準)
  --baud N     兩個序列埠的鮑率 (預設 115200)
  --json       以 JSON 印出結果
  --label TEXT 存入歷史紀錄時的標籤;--note TEXT 備註;--no-history 不存入

結束碼: 0 校正完成;1 沒有完成 (有封包沒有正確到達,或線路一直有資料進來);2 用法錯誤;
3 序列埠無法開啟;4 裝置故障使校正結束 (送出失敗,或 RX 序列埠不再送出資料);130 被中斷
(Ctrl-C)。
)");

int run(const std::vector<std::string>& args)
{
    const Options o(args, with_history_values({"tx", "rx", "size", "baud"}), with_history_flags({"json"}));
    if (!o.positional().empty())
        throw UsageError(fill(ltr("cli", "多餘的參數 '%1'"), {o.positional()[0]}));
    const long long size = o.integer("size", 4, static_cast<long long>(TEST_MIN_SIZE), 4096);
    const bool json = o.flag("json");
    // The command's own options are read before the ports are opened, so a mistake in them touches
    // no device.
    OpenLink devices(o);

    RunHistory history(o, history::KIND_CALIBRATION, "calibrate");
    history.record().settings.emplace_back("size", std::to_string(size));
    PacketTestRun test(devices.link(), calibration_plan(size, devices.tx()->baudrate()), nullptr);
    PacketTestReport report;
    {
        // The handler holds a reference to test, so it lives in this inner block: it is set before
        // run() starts and gone once the report is in.
        CtrlC ctrl_c([&](int) {
            test.cancel();
            test.cancel();  // nothing of a stopped calibration is kept: no need to wait for stragglers
        });
        report = test.run();
    }
    // Judged with the same size and baud rate as the plan was made from; the two calls must stay
    // in step.
    const CalibrationOutcome outcome = judge_calibration(report, size, devices.tx()->baudrate());
    if (json) {
        JsonObject j;
        j.boolean("calibrated", outcome.delay.has_value());
        // The delay figures exist only for a finished calibration, so a reader should look at
        // "calibrated" before reading them.
        if (outcome.delay) {
            j.fixed("min_ms", outcome.delay->min_ms, 3)
                .fixed("median_ms", outcome.delay->median_ms, 3)
                .fixed("p95_ms", outcome.delay->p95_ms, 3)
                .integer("packets", outcome.delay->packets)
                .integer("size", outcome.delay->size);
        }
        j.integer("sent", report.sent).integer("received_ok", report.ok).text("text", outcome.text);
        out_printf("%s\n", j.str().c_str());
    } else {
        out_printf("%s\n", outcome.text.c_str());
        // The median is offered with one decimal, ready to paste: 1.234 ms is suggested as 1.2,
        // while the JSON keeps 1.234.
        if (outcome.delay)
            out_printf("%s\n", fill(ltr("cli", "之後測試這一對序列埠時加上: --adapter-delay %1"),
                                    {format_fixed(outcome.delay->median_ms, 1)})
                                   .c_str());
    }
    history::add_packet_test(history.record(), report);
    history.record().summary = outcome.text;
    // A calibration without a result is still stored, with its summary but without these figures.
    if (outcome.delay)
        history.record().figures.insert(history.record().figures.end(), {{"adapter_delay_min_ms", outcome.delay->min_ms},
                                                                         {"adapter_delay_median_ms", outcome.delay->median_ms},
                                                                         {"adapter_delay_p95_ms", outcome.delay->p95_ms}});
    // Comes last, after the summary and figures have been put into the record.
    history.store(report.outcome);
    // Takes both the way the test ended and whether a delay came out of it, since a test can run
    // to its end and still give none.
    return code(exit_code_of(report.outcome, outcome.delay.has_value()));
}

}  // namespace

const Command CALIBRATE_COMMAND{"calibrate",
                                LORA_TEXT_NOOP("cli", "量出兩個直接對接的 USB 轉接器本身的延遲 (不接模組)"), HELP, run};

}  // namespace lora::cli
