#include "commands.h"

#include "exit_code.h"
#include "options.h"
#include "radio_options.h"

#include "serial_lib/sim/lora_model.h"

#include <cstdio>

namespace lora::cli {

namespace {

const char* const HELP = R"(usage: lora-uart-cli airtime [options]

LoRa time on air of one packet. Without --size, a table for the packet test's sizes.

options:
  --size N          payload bytes
  --sf N            spreading factor 7-12 (default 7)
  --bw KHZ          bandwidth 125, 250 or 500 kHz (default 125)
  --cr N            coding rate 4/N, N = 5-8 (default 5)
  --preamble N      preamble symbols (default 8)
  --implicit        implicit header (default explicit)
  --no-crc          no payload CRC
)";

int run(const std::vector<std::string>& args)
{
    const Options o(args, with_radio({"size"}), {"implicit", "no-crc"});
    if (!o.positional().empty())
        throw UsageError("unexpected argument '" + o.positional()[0] + "'");
    LoraRadio r = radio_from(o);
    r.explicit_header = !o.flag("implicit");
    r.crc = !o.flag("no-crc");
    // every option is checked before anything is printed
    std::vector<std::size_t> sizes;
    if (o.value("size"))
        sizes.push_back(static_cast<std::size_t>(o.integer("size", 0, 0, 255)));
    else
        sizes = {4, 8, 16, 32, 64, 128, 192, 200};
    std::printf("SF%d, %.0f kHz, CR 4/%d, 前導 %d, %s header, CRC %s, 低速率最佳化 %s, symbol %.3f ms\n", r.sf,
                r.bw_khz, r.cr + 4, r.preamble, r.explicit_header ? "explicit" : "implicit", r.crc ? "on" : "off",
                r.ldro() ? "on" : "off", r.symbol_time() * 1000.0);
    for (std::size_t s : sizes)
        std::printf("%4zu bytes: %9.3f ms (%lld payload symbols)\n", s, lora_airtime(r, s) * 1000.0,
                    lora_payload_symbols(r, s));
    std::printf("傳送間隔至少要大於一包的 airtime;檔案傳輸的 DATA 封包比切片大小多 8 bytes。\n");
    return code(ExitCode::ok);
}

}  // namespace

const Command AIRTIME_COMMAND{"airtime", "LoRa time on air for a packet, to choose a send interval", HELP, run};

}  // namespace lora::cli
