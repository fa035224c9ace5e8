#include "commands.h"

#include "ctrl_c.h"
#include "device_link_options.h"
#include "exit_code.h"
#include "options.h"
#include "radio_options.h"

#include "serial_lib/sweep/probe.h"
#include "serial_lib/sweep/sweep_report.h"

#include <cstdio>

namespace lora::cli {

namespace {

const char* const HELP = R"(usage: lora-uart-cli sweep --tx PORT --rx PORT [options]

Finds, for each packet size, the smallest send interval the module pair sustains. Per size:
short bursts (fewer bytes than the module buffer holds, so nothing is lost), paced at 10 ms and
then closer while the link keeps up, measure the link's cost per packet from the receive period
of the first burst it falls behind with; packets that arrive joined (the module merges packets
sent close together) measure nothing and the pacing widens again. A run at cost + margin, long
enough that a deficit of 1 % would show as a growing backlog, confirms it. Packets lost or
damaged there are set against what the link loses at twice the interval: loss that does not
depend on the interval is reported beside the answer, not taken for a limit. A failed
confirmation says why, and the next runs at what the link was measured to need.

options:
  --sizes LIST      test packet sizes, comma separated (default 4,8,16,32)
  --slice N         also the file transfer's DATA frame for this slice (N + 8 bytes;
                    default 32; 0 leaves it out)
  --buffer N        the module's TX buffer, bytes (default 512)
  --margin PCT      over the measured cost for the confirmation, per cent (default 3)
  --sf N --bw KHZ --cr N --preamble N
                    the radio's parameters, if known: the predicted air time is shown beside
                    each answer (unset ones are the simulator's: SF7, 250 kHz, CR 4/5, 8)
  --duty PCT        with the radio's parameters: a regional duty-cycle limit (1 or 10 in the
                    European 863-870 MHz sub-bands); each answer gives the shortest interval
                    that keeps to it
  --dwell MS        with them: a regional dwell limit (400 in the US band); an answer says when
                    one packet outlasts it
  --baud N          baud rate of both ports (default 115200)
  --json            print {"results": [...]} as JSON

exit codes: 0 every size answered; 1 a size was not answered; 2 usage error; 3 a port would not
open; 4 a device failure ended the sweep; 130 interrupted (Ctrl-C; nothing more is sent).
)";

int run(const std::vector<std::string>& args)
{
    const Options o(args, with_radio({"tx", "rx", "sizes", "slice", "buffer", "margin", "baud", "duty", "dwell"}), {"json"});
    if (!o.positional().empty())
        throw UsageError("unexpected argument '" + o.positional()[0] + "'");
    SweepSettings settings;
    if (const auto list = o.value("sizes")) {
        const auto sizes = parse_size_list(*list, false);
        if (!sizes)
            throw UsageError("--sizes takes sizes from 4 to 255, comma separated (got '" + *list + "')");
        settings.sizes = *sizes;
    }
    const long long slice = o.integer("slice", 32, 0, 247);
    if (slice > 0)
        settings.data_slice = slice;
    settings.buffer = static_cast<std::size_t>(o.integer("buffer", 512, 16, 1 << 24));
    settings.margin = o.real("margin", 3.0, 0.0, 100.0) / 100.0;
    settings.baud = static_cast<int>(o.integer("baud", 115200, 1, 100000000));
    const bool radio_given = o.value("sf") || o.value("bw") || o.value("cr") || o.value("preamble");
    const LoraRadio radio = radio_from(o);
    if (radio_given)
        settings.radio = radio;
    settings.region = region_from(o);
    if (settings.region.kind != RegionRule::Kind::none && !radio_given)
        throw UsageError("--duty and --dwell need the radio's parameters (--sf, --bw, --cr or --preamble)");
    const bool json = o.flag("json");
    OpenLink devices(o);

    SweepRun sweep(devices.link(), settings);
    if (!json)
        sweep.on_line = [](const std::string& line) {
            std::printf("  %s\n", line.c_str());
            std::fflush(stdout);
        };
    std::vector<SizeAnswer> answers;
    {
        CtrlC ctrl_c([&](int) { sweep.cancel(); });
        answers = sweep.run();
    }

    if (json) {
        std::printf("%s\n", sweep_json(answers).c_str());
    } else {
        std::printf("結果 (連線時間 %.1f s):\n", sweep.link_seconds());
        for (const SizeAnswer& a : answers)
            std::printf("%s\n", format_answer(a).c_str());
    }
    if (sweep.cancelled())
        return code(ExitCode::interrupted);
    bool all = answers.size() == sweep.plan().size();
    bool device_failure = false;
    for (const SizeAnswer& a : answers) {
        all = all && a.answered;
        device_failure = device_failure || a.device_failure;
    }
    if (all)
        return code(ExitCode::ok);
    return code(device_failure ? ExitCode::device_failure : ExitCode::failed);
}

}  // namespace

const Command SWEEP_COMMAND{"sweep", "find the smallest safe send interval for each packet size", HELP, run};

}  // namespace lora::cli
