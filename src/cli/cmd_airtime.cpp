/*
 * Works out how long packets of given sizes are on the air and how far apart they should be sent,
 * without opening a device. run turns the options into a LoraRadio, a region rule, a baud rate and
 * an interval, then asks air_figures for each size. The same figures leave either as one JSON
 * object or as a line of text per size, so a figure added to one form has to be added to the other
 * by hand.
 */
#include "commands.h"

#include "exit_code.h"
#include "options.h"
#include "terminal.h"
#include "radio_options.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/radio/interval_advice.h"
#include "serial_lib/radio/lora_radio.h"

#include <cstdio>

namespace lora::cli {

namespace {

const char* const HELP = LORA_TEXT_NOOP("cli", R"(用法: lora-uart-cli airtime [選項]

一包的 LoRa airtime。沒有 --size 時,列出封包測試各種大小的表。無線參數預設為模擬器的 (SF7、
250 kHz、CR 4/5、前導 8)。

選項:
  --size N          酬載 bytes
  --sf N            擴頻因子 7-12 (預設 7)
  --bw KHZ          頻寬 125、250 或 500 kHz (預設 250)
  --cr N            編碼率 4/N, N = 5-8 (預設 5)
  --preamble N      前導符號數 (預設 8)
  --sub-packet N    模組的子封包大小, 1-255 bytes (預設 240;也可寫 --subpacket): 較長的封包
                    分成幾包,每包有自己的前導與標頭
  --implicit        隱式標頭 (預設顯式)
  --no-crc          沒有酬載 CRC
  --interval MS     傳送間隔: 它造成的發射時間比例 (工作週期)
  --duty PCT        地區的工作週期限制 (歐洲 863-870 MHz 子頻段為 1 或 10): 符合它的最小
                    間隔
  --dwell MS        地區的單次發射時間限制 (美國 902-928 MHz 頻段為 400): 一包是否在限制內
  --baud N          UART 鮑率,用來算一包在 UART 上的時間 (預設 115200)
  --json            以 JSON 印出 {"radio": {...}, "packets": [...]}
)");

int run(const std::vector<std::string>& args)
{
    const Options o(args, with_radio({"size", "interval", "duty", "dwell", "baud"}), {"implicit", "no-crc", "json"});
    if (!o.positional().empty())
        throw UsageError(fill(ltr("cli", "多餘的參數 '%1'"), {o.positional()[0]}));
    LoraRadio r = radio_from(o);
    // Both options switch something off, so the fields take the opposite of the flag: with neither
    // given, the header is explicit and the CRC is on.
    r.explicit_header = !o.flag("implicit");
    r.crc = !o.flag("no-crc");
    const RegionRule rule = region_from(o);
    const int baud = static_cast<int>(o.integer("baud", 115200, 1, 100000000));
    // 0 is the default interval and also a legal value, so the number alone cannot tell whether
    // --interval was given; the duty figures below depend on this flag instead.
    const bool has_interval = o.value("interval").has_value();
    const double interval_ms = o.real("interval", 0.0, 0.0, 3600000.0);
    // every option is checked before anything is printed
    std::vector<std::size_t> sizes;
    // One size gives one result and 0 is accepted as an empty payload; without --size the fixed
    // table is used.
    if (o.value("size"))
        sizes.push_back(static_cast<std::size_t>(o.integer("size", 0, 0, 255)));
    else
        sizes = {4, 8, 16, 32, 64, 128, 192, 200};

    if (o.flag("json")) {
        std::string packets;
        for (std::size_t s : sizes) {
            const AirFigures f = air_figures(r, s, interval_ms, baud, rule);
            // payload_symbols counts the largest sub-packet, not the whole payload: with
            // --sub-packet 100 a size of 192 is split, and the count is for its biggest piece.
            JsonObject p;
            p.integer("size", static_cast<long long>(s))
                .fixed("airtime_ms", f.airtime_ms, 3)
                .integer("payload_symbols", lora_payload_symbols(r, lora_largest_sub_packet(r, s)))
                .integer("sub_packets", static_cast<long long>(f.sub_packets))
                .fixed("uart_ms", f.uart_ms, 3)
                .fixed("shortest_interval_ms", f.suggested_interval_ms, 1)
                .maybe_fixed("region_min_interval_ms", f.region_min_interval_ms, 1)
                .boolean("dwell_ok", !f.dwell_broken);
            // These three keys are there only when an interval was given, so a reader of the JSON
            // must not count on them.
            if (has_interval)
                p.fixed("interval_ms", interval_ms, 3).fixed("duty_pct", f.duty_pct, 3).boolean("keeps_up", f.keeps_up);
            // A comma goes before every item but the first, which leaves a valid list for the raw
            // insert further down.
            packets += (packets.empty() ? "" : ", ") + p.str();
        }
        JsonObject radio;
        // cr is held as the part above 4, so 1 is shown as 4/5. symbol_time is in seconds and is
        // printed in milliseconds: SF7 at 250 kHz is 128 / 250000 s, shown as 0.512.
        radio.integer("sf", r.sf)
            .fixed("bw_khz", r.bw_khz, 0)
            .text("cr", "4/" + std::to_string(r.cr + 4))
            .integer("preamble", r.preamble)
            .boolean("explicit_header", r.explicit_header)
            .boolean("crc", r.crc)
            .boolean("low_data_rate", r.ldro())
            .integer("sub_packet", r.sub_packet)
            .fixed("symbol_ms", r.symbol_time() * 1000.0, 3);
        JsonObject out;
        out.raw("radio", radio.str()).text("region", region_key(rule)).raw("packets", "[" + packets + "]");
        out_printf("%s\n", out.str().c_str());
        return code(ExitCode::ok);
    }

    // The list fills %1 to %8 by position, so its order must match the numbers in the text; a
    // translation may move the numbers about, but not change what they mean.
    out_printf("%s\n", fill(ltr("cli", "SF%1, %2 kHz, CR 4/%3, 前導 %4, %5, CRC %6, 低速率最佳化 %7, 符號 %8 ms"),
                            {std::to_string(r.sf), format_number(r.bw_khz), std::to_string(r.cr + 4),
                             std::to_string(r.preamble), r.explicit_header ? ltr("cli", "顯式標頭") : ltr("cli", "隱式標頭"),
                             r.crc ? ltr("cli", "開") : ltr("cli", "關"), r.ldro() ? ltr("cli", "開") : ltr("cli", "關"),
                             format_fixed(r.symbol_time() * 1000.0, 3)})
                           .c_str());
    // Without a region rule there is no limit to name, and the line is left out.
    if (rule.kind != RegionRule::Kind::none)
        out_printf("%s\n", fill(ltr("cli", "地區限制: %1"), {format_region(rule)}).c_str());
    for (std::size_t s : sizes) {
        const AirFigures f = air_figures(r, s, interval_ms, baud, rule);
        std::string line = fill(ltr("cli", "%1 bytes: %2 ms (酬載 %3 個符號), 間隔至少 %4 ms"),
                                {std::to_string(s), format_fixed(f.airtime_ms, 3), std::to_string(lora_payload_symbols(r, lora_largest_sub_packet(r, s))),
                                 format_fixed(f.suggested_interval_ms, 1)});
        // From here on clauses are added only where they apply: more than one sub-packet, an
        // interval given, a dwell limit exceeded.
        if (f.sub_packets > 1)
            line += fill(ltr("cli", ", 分成 %1 個子封包"), {std::to_string(f.sub_packets)});
        if (has_interval)
            line += fill(ltr("cli", ", 間隔 %1 ms 時工作週期 %2 %"), {format_number(interval_ms), format_fixed(f.duty_pct, 1)});
        if (f.dwell_broken)
            line += fill(ltr("cli", ", 超過%1"), {format_region(rule)});
        // The line can hold a percent sign from the duty cycle, so it is passed as an argument to
        // %s; as the format itself, that sign would start a conversion.
        out_printf("%s\n", line.c_str());
    }
    out_printf("%s\n", ltr("cli", "傳送間隔至少要大於一包的 airtime;檔案傳輸的 DATA 封包比切片大小多 8 bytes。").c_str());
    return code(ExitCode::ok);
}

}  // namespace

// The fields go by position: name, summary for the main help, full help, and the function run_cli
// calls.
const Command AIRTIME_COMMAND{"airtime", LORA_TEXT_NOOP("cli", "一包的 LoRa airtime,用來選擇傳送間隔"), HELP, run};

}  // namespace lora::cli
