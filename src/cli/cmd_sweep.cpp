/*
 * Finds, for each packet size, the shortest sending interval a pair of modules keeps up with. The
 * options become a SweepSettings, a SweepRun works through its plan over the opened link, and the
 * resulting answers feed the printed report, the history record and the exit code. Progress lines
 * come through a callback while the sweep runs, and Ctrl-C cancels the sweep without skipping the
 * report.
 */
#include "commands.h"

#include "serial_lib/base/texts.h"

#include "ctrl_c.h"
#include "device_link_options.h"
#include "exit_code.h"
#include "options.h"
#include "run_history.h"
#include "terminal.h"
#include "radio_options.h"

#include "serial_lib/sweep/sweep_plan.h"
#include "serial_lib/sweep/probe.h"
#include "serial_lib/sweep/sweep_report.h"

#include <cstdio>

namespace lora::cli {

namespace {

const char* const HELP = LORA_TEXT_NOOP("cli", R"(用法: lora-uart-cli sweep --tx 序列埠 --rx 序列埠 [選項]

為每種封包大小找出這對模組撐得住的最小傳送間隔。每種大小: 先送幾小串封包 (比模組緩衝少,不會
丟包),從 10 ms 開始,連線跟得上就送得更密,以連線開始落後的那一串的接收週期量出連線每包的成
本;合併抵達的封包 (模組把間隔很近的封包合成一包) 量不到成本,間隔會再放大。接著以成本加上餘
裕送一段夠長的測試 (長到 1 % 的不足也會顯示為積壓增加) 來確認。確認時遺失或損壞的封包,會與
連線在兩倍間隔下的遺失比較: 與間隔無關的遺失寫在答案旁,不當成速率上限。確認沒有通過時會說明
原因,下一次以量到的連線需求再確認。

選項:
  --sizes LIST      測試的封包大小,以逗號分隔 (預設 4,8,16,32)
  --slice N         也測這個切片的檔案傳輸 DATA 訊框 (N + 8 bytes;預設 32;0 不測)
  --buffer N        模組的 TX 緩衝, bytes (預設 512)
  --margin PCT      確認時比量到的成本多的百分比 (預設 3)
  --sf N --bw KHZ --cr N --preamble N
                    已知的無線參數: 每個答案旁顯示預估 airtime (沒給的用模擬器的: SF7、
                    250 kHz、CR 4/5、8)
  --sub-packet N    模組的子封包大小, 1-255 bytes (預設 240;也可寫 --subpacket): 較長的資料
                    在空中分成幾包,每包有自己的前導與標頭,airtime 全部算進去
  --duty PCT        搭配無線參數: 地區的工作週期限制 (歐洲 863-870 MHz 子頻段為 1 或 10);
                    每個答案附上符合它的最小間隔
  --dwell MS        搭配無線參數: 地區的單次發射時間限制 (美國頻段為 400);一包超過時答案
                    會註明
  --baud N          兩個序列埠的鮑率 (預設 115200)
  --rssi-byte M     RX 模組在每包後附加 1 byte RSSI: dbm256、half 或 raw (預設不附加)
  --json            以 JSON 印出 {"results": [...]}
  --label TEXT      存入歷史紀錄時的標籤;--note TEXT 備註;--no-history 不存入

結束碼: 0 每種大小都有答案;1 有大小沒有答案;2 用法錯誤;3 序列埠無法開啟;4 裝置故障使掃描
結束;130 被中斷 (Ctrl-C;不再送出任何資料)。
)");

int run(const std::vector<std::string>& args)
{
    const Options o(args, with_history_values(with_radio({"tx", "rx", "sizes", "slice", "buffer", "margin", "baud", "duty", "dwell",
                                                          "rssi-byte"})),
                    with_history_flags({"json"}));
    if (!o.positional().empty())
        throw UsageError(fill(ltr("cli", "多餘的參數 '%1'"), {o.positional()[0]}));
    SweepFromFields from = sweep_settings({o.value("sizes"), o.value("buffer"), o.value("margin")});
    if (from.error)
        throw UsageError(field_error(*from.error));
    SweepSettings settings = std::move(*from.settings);
    // 0 leaves data_slice untouched, so no file-transfer slice is asked for. The help gives a DATA
    // frame as N + 8 bytes, so the upper limit 247 makes 255.
    const long long slice = o.integer("slice", 32, 0, 247);
    if (slice > 0)
        settings.data_slice = slice;
    settings.baud = static_cast<int>(o.integer("baud", 115200, 1, 100000000));
    const std::optional<LoraRadio> radio = radio_if_given(o);
    const bool radio_given = radio.has_value();
    if (radio)
        settings.radio = radio;
    settings.region = region_from(o);
    // Both limits concern time on the air, which cannot be worked out from a packet size without
    // the radio settings.
    if (settings.region.kind != RegionRule::Kind::none && !radio_given)
        throw UsageError(ltr("cli", "--duty 與 --dwell 需要無線參數 (--sf、--bw、--cr 或 --preamble)"));
    const bool json = o.flag("json");
    OpenLink devices(o);

    RunHistory history(o, history::KIND_SWEEP, "sweep");
    // the radio the run assumed: the one given, else the tool's default (as the window keeps it)
    history.record().radio = history::radio_texts(radio_from(o));
    // Just the options the user typed are recorded, as typed; defaults are left out.
    for (const char* name : {"sizes", "slice", "buffer", "margin", "duty", "dwell"})
        if (o.value(name))
            history.record().settings.emplace_back(name, *o.value(name));
    SweepRun sweep(devices.link(), settings);
    sweep.rssi_byte = rssi_byte_from(o);
    // With --json, stdout has to hold the JSON document alone, so the callback is left unset.
    if (!json)
        sweep.on_line = [](const std::string& line) {
            out_printf("  %s\n", line.c_str());
            std::fflush(stdout);
        };
    std::vector<SizeAnswer> answers;
    {
        // The handler refers to sweep and lives for the run alone; once the block ends, a late
        // Ctrl-C cannot cancel a sweep whose answers are being reported.
        CtrlC ctrl_c([&](int) { sweep.cancel(); });
        answers = sweep.run();
    }

    if (json) {
        out_printf("%s\n", sweep_json(answers).c_str());
    } else {
        out_printf("%s\n", fill(ltr("cli", "結果 (連線時間 %1 s):"), {format_fixed(sweep.link_seconds(), 1)}).c_str());
        for (const SizeAnswer& a : answers)
            out_printf("%s\n", format_answer(a).c_str());
    }
    // The answers have to be in the record before store is called on it.
    history::add_sweep(history.record(), answers);
    history.store(sweep.outcome());
    // A cancelled sweep may return fewer answers than planned: three answered sizes from a plan of
    // five must not count as complete, so the number is compared before the single answers are.
    bool all = answers.size() == sweep.plan().size();
    for (const SizeAnswer& a : answers)
        all = all && a.answered;
    return code(exit_code_of(sweep.outcome(), all));
}

}  // namespace

const Command SWEEP_COMMAND{"sweep", LORA_TEXT_NOOP("cli", "為每種封包大小找出最小的安全傳送間隔"), HELP, run};

}  // namespace lora::cli
