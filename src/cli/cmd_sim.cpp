/*
 * Runs a pair of simulated LoRa modules between two serial ports until Ctrl-C. The options are
 * gathered into one LoraSimConfig, which a recorded run or a channel model may then change, and
 * the simulator is built from the result, so anything that alters the configuration has to come
 * before that point. The ports to open are published and printed, and during the run a callback
 * turns the link model's counters into a JSON snapshot, an optional stats file and a progress
 * line. The last snapshot is printed after the run.
 */
#include "commands.h"

#include "ctrl_c.h"
#include "exit_code.h"
#include "options.h"
#include "radio_options.h"
#include "run_history.h"
#include "terminal.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/history/channel_model.h"
#include "serial_lib/history/run_file.h"
#include "serial_lib/history/run_trace.h"
#include "serial_lib/sim/sim_registry.h"
#include "serial_lib/sim/simulator.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace lora::cli {

namespace {

const char* const HELP = LORA_TEXT_NOOP("cli", R"(用法: lora-uart-cli sim [選項]

建立兩個虛擬序列埠,中間以兩個透明模式 UART LoRa 模組的模型相連: 模組把主機寫入的資料切成無線
封包(閒置一段時間或達到子封包大小時切開),放進容量有限的 TX 緩衝(緩衝已滿時到達的位元組會遺
失),一次送出一包、每包佔用它的 LoRa airtime,另一個模組再把收到的每一包寫給它的主機。會印出兩
個序列埠的路徑;模擬器執行期間,本工具的序列埠清單也會列出它們。Ctrl-C 結束,結束時以一行
"stats: " 開頭的 JSON 印出它送出與丟掉的統計。

模組也回答自己的一小組指令 (可以用 lora-uart-cli term 或視窗的終端機試): 在模組閒置、主機
0.05 秒沒有送資料之後,單獨一行送來的 "@SIM?" 列出設定,"@SIM SF=9 BW=125" 之類設定 SF (7-12)、
BW (125/250/500)、CR (4/5-4/8)、SUB (子封包大小) 與 RSSI (off/dbm256/half/raw),兩個模組一起
改,下一包起生效;回覆 "OK ..." 或 "ERR ..." 一行給送指令的主機,不會送上空中。測試封包與檔案
訊框不會被當成指令。

選項:
  --baud N          兩個模組的 UART 鮑率 (預設 115200)
  --idle-ms X       結束一個子封包的閒置時間, ms (預設 3)
  --sub-packet N    最大子封包, bytes (預設 240; 也可寫 --subpacket)
  --buffer N        TX 緩衝大小, bytes (預設 512)
  --sf N            擴頻因子 7-12 (預設 7)
  --bw KHZ          頻寬 125、250 或 500 kHz (預設 250: 本工具的預設設定,每 100 ms 一包
                    4 bytes、每 80 ms 一個 32 bytes 切片,都綽綽有餘;--bw 125 --sf 9
                    是較慢、較難的連線)
  --cr N            編碼率 4/N, N = 5-8 (預設 5)
  --preamble N      前導符號數 (預設 8)
  --loss P          無線封包遺失的機率, 0-1 (預設 0)
  --outage-first N --outage-count M
                    一段中斷: A 送往 B 的無線封包 (從 0 算) 第 N 個起連續 M 個在空中遺失,
                    仍佔用各自的 airtime (預設 M = 0: 沒有中斷)
  --ber P           收到的封包的位元錯誤率, 0-1 (預設 0)
  --channel FILE    照通道模型 (lora-uart-cli history model 由一次封包測試擬合的 JSON 檔)
                    決定每一包: 突發遺失的好/壞兩個狀態依各自的平均持續時間輪替,每包依當時
                    狀態的遺失率遺失,收到的包再延遲模型的延遲分布、帶模型的 RSSI;兩個方向
                    各自輪替。取代 --loss 與連線預算的遺失,可一直執行下去
  --seed N          亂數種子;同樣的種子產生同樣的錯誤 (預設 1)
  --rssi-byte M     收端模組在每包後附加 1 byte RSSI: dbm256 (−(256 − x) dBm)、half
                    (−x/2 dBm) 或 raw (預設不附加)
  --tx-power DBM    發射功率, dBm (預設 20)
  --distance M      兩個模組的距離, 公尺 (預設 10);RSSI = 發射功率 − 路徑損耗,接近收端的
                    靈敏度 (依 SF 與頻寬) 時封包遺失的機率隨之升高
  --path-loss-exp N 路徑損耗指數 (預設 2.7;自由空間 2)
  --shadowing DB    每包的遮蔽效應標準差, dB (預設 0)
  --fading          每包加上 Rayleigh 衰落
  --ports A B       接上兩個現有的序列埠,不建立虛擬序列埠: 兩對虛擬 null-modem 序列埠
                    (Windows 上例如 com0com) 各取一端;A=另一端 B=另一端 (例如
                    --ports COM2=COM1 COM4=COM3) 寫出測試工具要開啟的另一端,它們就會列
                    在 A:/B: 兩行與序列埠清單中
  --stats FILE      把統計以 JSON 存在 FILE,每 0.5 秒與結束時重寫: 每個方向從主機收到的
                    bytes、緩衝已滿而丟掉的 bytes、送出與遺失的無線封包、翻轉的位元,以及交
                    給另一台主機的 bytes、模組自己回答的指令數;沒有待處理的資料時 "idle"
                    為 true
  --replay RUN|FILE 重播一筆存下的測試: RUN 是歷史紀錄的編號,FILE 是 history export 寫出的
                    檔案。A 送往 B 的每個無線封包依它上空的時間對上那次測試同一時間送出的封
                    包: 那包遺失就遺失、損壞就損壞,比那次最短的延遲多等多久就多等多久 (後面的
                    封包跟著等),RSSI 也照那次的紀錄;重播到結尾就從頭再來。--loss、--ber、
                    --outage-* 與連線預算不再作用在 A→B。沒有給 --sf/--bw/--cr/--preamble 時
                    用那次測試的無線設定。在重播的序列埠上跑的測試,歷史紀錄會記下它重播哪一
                    筆 (沒有 --label 時它就是標籤)
  --quiet           不顯示即時計數
)");

// the run --replay names: a number is a run of the history, anything else an exported run file
history::RunRecord replayed_run(const std::string& given)
{
    // Digits alone mean a run number: "12" is looked up in the history, while "12.json" or "./12"
    // is read as a file. An empty string has no non-digit either, so it is tested first and goes
    // on to the file branch.
    if (!given.empty() && given.find_first_not_of("0123456789") == std::string::npos) {
        auto store = open_history_for("sim");
        return load_run(*store, run_id(given));
    }
    // read_run_file can fail by returning an empty result with a reason or by throwing
    // LinkLibraryError. Both reasons land in why, so the caller sees one UsageError for either.
    std::string why;
    try {
        if (auto run = history::read_run_file(given))
            return std::move(*run);
        else
            why = run.why();
    } catch (const LinkLibraryError& e) {
        why = e.system_text();
    }
    throw UsageError(fill(ltr("cli", "--replay: 無法讀取 %1: %2"), {given, why}));
}

// one direction's tally: what module `from` took, aired and lost, what the far host got
std::string direction_json(const LoraLinkModel& m, int from)
{
    // `from` is 0 for A or 1 for B, so 1 - from is the other module. uart_out is read from that
    // one because it is the side that writes to the far host; the other figures come from c.
    const LoraModuleCounters& c = m.counters(from);
    return JsonObject()
        .integer("uart_in", static_cast<long long>(c.uart_in))
        .integer("overflow_dropped", static_cast<long long>(c.overflow_dropped))
        .integer("packets_aired", static_cast<long long>(c.packets_sent))
        .fixed("air_ms", c.air_seconds * 1000.0, 3)
        .integer("packets_lost", static_cast<long long>(c.packets_lost))
        .integer("packets_weak", static_cast<long long>(c.packets_weak))
        .integer("bits_flipped", static_cast<long long>(c.bits_flipped))
        .integer("uart_out", static_cast<long long>(m.counters(1 - from).uart_out))
        .integer("commands", static_cast<long long>(c.commands))
        .str();
}

std::string stats_json(const LoraLinkModel& m)
{
    // The link counts as idle when the model has no further event pending, so a script can poll
    // the stats for this instead of guessing a delay.
    return JsonObject()
        .boolean("idle", !m.next_event().has_value())
        .raw("a_to_b", direction_json(m, 0))
        .raw("b_to_a", direction_json(m, 1))
        .str();
}

// written beside and renamed into place: a reader never sees half a file
void write_stats(const std::string& path, const std::string& json)
{
    // ".tmp" is appended to the whole name, stats.json becoming stats.json.tmp, so both files
    // share a directory and the rename stays within one file system.
    const std::filesystem::path target = utf8_path(path);
    const std::filesystem::path temp = std::filesystem::path(target).concat(".tmp");
    {
        // The stream has a scope of its own so that it is flushed and closed before the rename;
        // Windows typically refuses to rename a file that is still open.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << json << "\n";
        if (!out)
            return;
    }
    // The error_code overloads report failures instead of throwing, so a target held open by
    // another program does not end the simulation; the next tick writes again.
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        // where a rename does not replace a file (Windows), the old one goes first
        std::filesystem::remove(target, ec);
        std::filesystem::rename(temp, target, ec);
    }
}

int run(const std::vector<std::string>& args)
{
    // The first list names options that take a value, the second plain flags. An option takes one
    // value, so the second port of --ports A B arrives as a positional argument.
    const Options o(args,
                    with_radio({"baud", "idle-ms", "sub-packet", "buffer", "loss", "ber", "seed", "ports", "stats",
                                "outage-first", "outage-count", "rssi-byte", "channel", "tx-power", "distance", "path-loss-exp",
                                "shadowing", "replay"}),
                    {"quiet", "fading"});
    LoraSimConfig config;
    config.radio = air_parameters_from(o);
    config.baud = static_cast<int>(o.integer("baud", 115200, 300, 10000000));
    // The option is in milliseconds and the configuration in seconds: the default 3 becomes 0.003.
    config.idle_gap = o.real("idle-ms", 3.0, 0.0, 10000.0) / 1000.0;
    config.sub_packet = static_cast<std::size_t>(sub_packet_option(o, 240, 1, 65535));
    // config.sub_packet keeps the value as given, up to 65535, while the radio's copy is capped at
    // RADIO_SUB_PACKET_MAX, so the two differ for large values.
    config.radio.sub_packet = static_cast<int>(std::min<std::size_t>(config.sub_packet, RADIO_SUB_PACKET_MAX));
    config.buffer = static_cast<std::size_t>(o.integer("buffer", 512, 1, 1 << 24));
    config.loss = o.real("loss", 0.0, 0.0, 1.0);
    config.ber = o.real("ber", 0.0, 0.0, 1.0);
    config.seed = static_cast<std::uint64_t>(o.integer("seed", 1, 0, INT64_MAX));
    config.outage_first = static_cast<std::uint64_t>(o.integer("outage-first", 0, 0, INT64_MAX));
    config.outage_count = static_cast<std::uint64_t>(o.integer("outage-count", 0, 0, INT64_MAX));
    config.rssi_byte = rssi_byte_from(o);
    config.budget.tx_power_dbm = o.real("tx-power", config.budget.tx_power_dbm, -30.0, 40.0);
    config.budget.distance_m = o.real("distance", config.budget.distance_m, 1.0, 1e6);
    config.budget.path_loss_exponent = o.real("path-loss-exp", config.budget.path_loss_exponent, 1.0, 8.0);
    config.budget.shadowing_db = o.real("shadowing", 0.0, 0.0, 30.0);
    config.budget.fading = o.flag("fading");
    const auto stats_path = o.value("stats");
    if (const auto given = o.value("replay")) {
        // The result of replay_run replaces the whole config, radio included, so the radio built
        // from the options is copied while it still exists.
        const LoraRadio own = config.radio;
        auto replay = history::replay_run(config, replayed_run(*given));
        if (!replay)
            throw UsageError("--replay: " + replay.why());
        config = std::move(*replay);
        // The radio is put back as a whole, not field by field. If --sf 9 alone counts as given,
        // the bandwidth, coding rate and preamble come from the option defaults and not from the
        // recorded run.
        if (air_parameters_given(o))
            config.radio = own;  // the air the user gave, not the run's
    }
    const std::string replay_name = config.replay ? config.replay->source : std::string();
    if (const auto channel_path = o.value("channel")) {
        if (o.value("replay"))
            throw UsageError(ltr("cli", "--channel 與 --replay 不能同時使用: 兩者都決定每一包的命運"));
        if (o.value("loss"))
            throw UsageError(ltr("cli", "--channel 與 --loss 不能同時使用: 通道模型自己決定遺失"));
        const auto unusable = [&channel_path](const std::string& why) {
            return UsageError(fill(ltr("cli", "通道模型 %1 不能用: %2"), {*channel_path, why}));
        };
        // Calling the lambda on the spot lets model be const and keeps the try block around the
        // loading alone. The model itself is used below just for the printed line, so config is
        // what carries it to the simulator, and this has to stay ahead of the simulator's
        // construction.
        const auto model = [&] {
            try {
                return history::run_on_channel_model(config, *channel_path);
            } catch (const LinkLibraryError& e) {
                throw unusable(e.system_text());
            }
        }();
        if (!model)
            throw unusable(model.why());
        // loss_rate is a fraction: 0.0325 is shown as 3.25%.
        const std::string loss = format_fixed(model->loss_rate() * 100.0, 2) + "%";
        const std::string bursts = history::burst_text(*model);
        out_printf("%s\n", (bursts.empty() ? fill(ltr("cli", "通道模型 %1: 遺失 %2"), {*channel_path, loss})
                                           : fill(ltr("cli", "通道模型 %1: 遺失 %2, %3"), {*channel_path, loss, bursts}))
                               .c_str());
    }

    std::unique_ptr<Simulator> sim;
    const auto& pos = o.positional();
    // the ends a program opens to talk to the simulated modules: the simulator's own virtual
    // ports, or with --ports the far ends of the two pairs where the user named them
    std::optional<std::pair<std::string, std::string>> open_ends;
    if (auto a = o.value("ports")) {
        if (pos.size() != 1)
            throw UsageError(ltr("cli", "--ports 需要兩個序列埠名稱: --ports A B"));
        // "HELD" or "HELD=OPEN": the end the simulator takes, and its pair's other end
        auto split = [](const std::string& given) {
            // Splits at the first '='. "COM2=COM1" gives COM2 and COM1, plain "COM2" gives COM2
            // and an empty far end, and "=COM1" or "COM2=" is refused, so an empty second part can
            // only mean that none was written.
            const auto eq = given.find('=');
            if (eq == std::string::npos)
                return std::pair<std::string, std::string>{given, ""};
            if (eq == 0 || eq + 1 == given.size())
                throw UsageError(fill(ltr("cli", "--ports 的 '%1' 要寫成 序列埠 或 模擬器的序列埠=另一端"), {given}));
            return std::pair<std::string, std::string>{given.substr(0, eq), given.substr(eq + 1)};
        };
        const auto [held_a, far_a] = split(*a);
        const auto [held_b, far_b] = split(pos[0]);
        // One far end is not enough, because open_ends holds both or nothing and the A and B lines
        // are printed together.
        if (far_a.empty() != far_b.empty())
            throw UsageError(ltr("cli", "--ports: 兩端都寫出另一端 (A=另一端 B=另一端),或都不寫"));
        sim = make_port_simulator(config, held_a, held_b);
        // Without far ends open_ends stays empty: nothing is published, and the output below asks
        // the user to open the paired ends.
        if (!far_a.empty())
            open_ends = {far_a, far_b};
    } else {
        if (!pos.empty())
            throw UsageError(fill(ltr("cli", "多餘的參數 '%1'"), {pos[0]}));
        sim = make_pty_simulator(config);
        open_ends = {sim->port_a(), sim->port_b()};
    }
    if (open_ends) {
        // by their ends: each window and command line describes them in its own language
        try {
            publish_sim_ports({{open_ends->first, {}, "A", replay_name}, {open_ends->second, {}, "B", replay_name}});
        } catch (const LinkLibraryError& e) {
            err_printf("%s\n",
                         fill(ltr("cli", "埠清單資料夾不能用 (%1): 模擬器照常執行,但不會列在埠清單中"), {e.what()}).c_str());
        }
    }

    // Atomic because the handler may set it while the simulator reads it. Declared before ctrl_c,
    // it outlives the handler that refers to it.
    std::atomic<bool> stop{false};
    CtrlC ctrl_c([&stop](int) { stop = true; });
    const LoraRadio& r = config.radio;
    // cr is held as the amount above 4, so 1 is printed as CR 4/5 and 4 as CR 4/8.
    out_printf("%s\n", fill(ltr("cli", "LoRa 模組模擬器執行中: SF%1, %2 kHz, CR 4/%3, 前導 %4, 緩衝 %5 bytes"),
                            {std::to_string(r.sf), format_number(r.bw_khz), std::to_string(r.cr + 4),
                             std::to_string(r.preamble), std::to_string(config.buffer)})
                           .c_str());
    if (const auto& t = config.replay)
        out_printf("%s\n", fill(ltr("cli", "重播%1: %2 包 (遺失 %3), 每 %4 ms 一包"),
                                {t->source, std::to_string(t->packets.size()), std::to_string(t->lost()),
                                 format_number(t->interval_s * 1000.0)})
                               .c_str());
    const bool joined = o.value("ports").has_value();
    if (joined)
        out_printf("%s\n", fill(ltr("cli", "模擬器使用 %1 與 %2 (其他程式不能再開啟它們)"), {sim->port_a(), sim->port_b()}).c_str());
    // the ends to open, as "A: " and "B: " lines a script can read
    if (open_ends)
        out_printf("A: %s\nB: %s\n", open_ends->first.c_str(), open_ends->second.c_str());
    else
        out_printf("%s\n", fill(ltr("cli", "請在測試工具中開啟與 %1 和 %2 成對的另一端;寫成 --ports %1=另一端 %2=另一端 時,這裡會直接列出它們。"),
                                {sim->port_a(), sim->port_b()})
                               .c_str());
    out_printf("%s\n", ltr("cli", "按 Ctrl-C 結束。").c_str());
    // stdout is usually block buffered when it goes to a pipe. Without the flush, a script waiting
    // for the A: and B: lines could wait as long as the simulator runs.
    std::fflush(stdout);

    const bool live = stdout_is_terminal() && !o.flag("quiet");
    std::string last_stats;
    ProgressLine line;
    // The snapshot is refreshed on each tick, saved or not, because the final line prints
    // last_stats. The file is written before live is tested, so --stats works with --quiet and
    // redirected output too.
    auto tick = [&](const LoraLinkModel& m) {
        last_stats = stats_json(m);
        if (stats_path)
            write_stats(*stats_path, last_stats);
        if (!live)
            return;
        auto side = [&m](int s) {
            const auto& c = m.counters(s);
            return fill(ltr("cli", "%1 包, 遺失 %2, 溢位丟棄 %3 B, 錯誤位元 %4"),
                        {std::to_string(c.packets_sent), std::to_string(c.packets_lost),
                         std::to_string(c.overflow_dropped), std::to_string(c.bits_flipped)});
        };
        line.show("A→B " + side(0) + " | B→A " + side(1));
    };
    // Control stays here until stop is set. The stats line below needs at least one tick to have
    // happened, for last_stats starts out empty.
    sim->run(stop, tick);
    if (live)
        out_printf("\n");  // the last figures stay on screen above the stats
    out_printf("stats: %s\n", last_stats.c_str());
    std::fflush(stdout);
    // Called even when publishing failed or there was nothing to publish.
    unpublish_sim_ports();
    return code(ExitCode::ok);
}

}  // namespace

const Command SIM_COMMAND{"sim", LORA_TEXT_NOOP("cli", "在兩個虛擬序列埠上執行一對模擬的 LoRa 模組"), HELP, run};

}  // namespace lora::cli
