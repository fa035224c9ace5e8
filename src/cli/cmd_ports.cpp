#include "commands.h"

#include "exit_code.h"
#include "options.h"

#include "serial_lib/base/utf8.h"
#include "serial_lib/sim/port_catalog.h"

#include <cstdio>

namespace lora::cli {

namespace {

const char* const HELP = R"(usage: lora-uart-cli ports

Lists the serial ports the platform enumerates, then those of running simulators.
)";

int run(const std::vector<std::string>& args)
{
    const Options o(args, {}, {});
    if (!o.positional().empty())
        throw UsageError("unexpected argument '" + o.positional()[0] + "'");
    const auto ports = available_ports();
    if (ports.empty())
        std::printf("(沒有序列埠)\n");
    for (const auto& p : ports)
        std::printf("%s%s%s\n", printable_text(p.name).c_str(), p.description.empty() ? "" : "\t",
                    printable_text(p.description).c_str());
    return code(ExitCode::ok);
}

}  // namespace

const Command PORTS_COMMAND{"ports", "list the serial ports (simulated ones after the platform's)", HELP, run};

}  // namespace lora::cli
