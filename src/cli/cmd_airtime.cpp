#include "commands.h"

#include "exit_code.h"
#include "options.h"
#include "radio_options.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/radio/interval_advice.h"
#include "serial_lib/sim/lora_model.h"

#include <cstdio>

namespace lora::cli {

namespace {

const char* const HELP = R"(usage: lora-uart-cli airtime [options]

LoRa time on air of one packet. Without --size, a table for the packet test's sizes. The
radio defaults to the simulator's (SF7, 250 kHz, CR 4/5, preamble 8).

options:
  --size N          payload bytes
  --sf N            spreading factor 7-12 (default 7)
  --bw KHZ          bandwidth 125, 250 or 500 kHz (default 250)
  --cr N            coding rate 4/N, N = 5-8 (default 5)
  --preamble N      preamble symbols (default 8)
  --implicit        implicit header (default explicit)
  --no-crc          no payload CRC
  --interval MS     a send interval: the share of time on air (duty cycle) it gives
  --duty PCT        a regional duty-cycle limit (1 or 10 in the European 863-870 MHz
                    sub-bands): the shortest interval that keeps to it
  --dwell MS        a regional dwell limit (400 in the US 902-928 MHz band): whether one
                    packet stays within it
  --baud N          UART baud rate, for the packet's time on the UART (default 115200)
  --json            print {"radio": {...}, "packets": [...]} as JSON
)";

int run(const std::vector<std::string>& args)
{
    const Options o(args, with_radio({"size", "interval", "duty", "dwell", "baud"}), {"implicit", "no-crc", "json"});
    if (!o.positional().empty())
        throw UsageError("unexpected argument '" + o.positional()[0] + "'");
    LoraRadio r = radio_from(o);
    r.explicit_header = !o.flag("implicit");
    r.crc = !o.flag("no-crc");
    const RegionRule rule = region_from(o);
    const int baud = static_cast<int>(o.integer("baud", 115200, 1, 100000000));
    const bool has_interval = o.value("interval").has_value();
    const double interval_ms = o.real("interval", 0.0, 0.0, 3600000.0);
    // every option is checked before anything is printed
    std::vector<std::size_t> sizes;
    if (o.value("size"))
        sizes.push_back(static_cast<std::size_t>(o.integer("size", 0, 0, 255)));
    else
        sizes = {4, 8, 16, 32, 64, 128, 192, 200};

    if (o.flag("json")) {
        std::string packets;
        for (std::size_t s : sizes) {
            const AirFigures f = air_figures(r, s, interval_ms, baud, rule);
            JsonObject p;
            p.integer("size", static_cast<long long>(s))
                .fixed("airtime_ms", f.airtime_ms, 3)
                .integer("payload_symbols", lora_payload_symbols(r, s))
                .fixed("uart_ms", f.uart_ms, 3)
                .fixed("shortest_interval_ms", f.suggested_interval_ms, 1)
                .maybe_fixed("region_min_interval_ms", f.region_min_interval_ms, 1)
                .boolean("dwell_ok", !f.dwell_broken);
            if (has_interval)
                p.fixed("interval_ms", interval_ms, 3).fixed("duty_pct", f.duty_pct, 3).boolean("keeps_up", f.keeps_up);
            packets += (packets.empty() ? "" : ", ") + p.str();
        }
        JsonObject radio;
        radio.integer("sf", r.sf)
            .fixed("bw_khz", r.bw_khz, 0)
            .text("cr", "4/" + std::to_string(r.cr + 4))
            .integer("preamble", r.preamble)
            .boolean("explicit_header", r.explicit_header)
            .boolean("crc", r.crc)
            .boolean("low_data_rate", r.ldro())
            .fixed("symbol_ms", r.symbol_time() * 1000.0, 3);
        JsonObject out;
        out.raw("radio", radio.str()).text("region", region_key(rule)).raw("packets", "[" + packets + "]");
        std::printf("%s\n", out.str().c_str());
        return code(ExitCode::ok);
    }

    std::printf("SF%d, %.0f kHz, CR 4/%d, 前導 %d, %s header, CRC %s, 低速率最佳化 %s, symbol %.3f ms\n", r.sf,
                r.bw_khz, r.cr + 4, r.preamble, r.explicit_header ? "explicit" : "implicit", r.crc ? "on" : "off",
                r.ldro() ? "on" : "off", r.symbol_time() * 1000.0);
    if (rule.kind != RegionRule::Kind::none)
        std::printf("地區限制: %s\n", format_region(rule).c_str());
    for (std::size_t s : sizes) {
        const AirFigures f = air_figures(r, s, interval_ms, baud, rule);
        std::string line = fill("%1 bytes: %2 ms (%3 payload symbols), 間隔至少 %4 ms",
                                {std::to_string(s), format_fixed(f.airtime_ms, 3), std::to_string(lora_payload_symbols(r, s)),
                                 format_fixed(f.suggested_interval_ms, 1)});
        if (has_interval)
            line += fill(", 間隔 %1 ms 時工作週期 %2 %", {format_number(interval_ms), format_fixed(f.duty_pct, 1)});
        if (f.dwell_broken)
            line += fill(", 超過%1", {format_region(rule)});
        std::printf("%s\n", line.c_str());
    }
    std::printf("傳送間隔至少要大於一包的 airtime;檔案傳輸的 DATA 封包比切片大小多 8 bytes。\n");
    return code(ExitCode::ok);
}

}  // namespace

const Command AIRTIME_COMMAND{"airtime", "LoRa time on air for a packet, to choose a send interval", HELP, run};

}  // namespace lora::cli
