/*
 * Lists the serial ports with their descriptions, after run() has looked up each one's latency
 * timer, and then prints the advice on high timers in a second pass so that it doesn't break up
 * the list.
 */
#include "commands.h"

#include "serial_lib/base/texts.h"

#include "exit_code.h"
#include "options.h"
#include "terminal.h"

#include "serial_lib/base/utf8.h"
#include "serial_lib/device/adapter_latency.h"
#include "serial_lib/device/device_texts.h"
#include "serial_lib/sim/port_catalog.h"

#include <cstdio>

namespace lora::cli {

namespace {

const char* const HELP = LORA_TEXT_NOOP("cli", R"(用法: lora-uart-cli ports

列出作業系統列舉的序列埠,再列出執行中的模擬器的序列埠。USB 轉接器的延遲計時器
(Linux 與 Windows 的 FTDI 驅動程式會說) 寫在它的說明後面,高於 1 ms 時附上降低的方法。
)");

int run(const std::vector<std::string>& args)
{
    const Options o(args, {}, {});
    if (!o.positional().empty())
        throw UsageError(fill(ltr("cli", "多餘的參數 '%1'"), {o.positional()[0]}));
    auto ports = available_ports();
    for (auto& p : ports)
        p.latency_timer_ms = adapter_latency_timer(p.name);
    // Finding no ports is a normal result: a note is printed and the command still returns ok.
    if (ports.empty())
        out_printf("%s\n", ltr("cli", "(沒有序列埠)").c_str());
    for (const auto& p : ports) {
        const std::string line = format_port_line(p.description, p.latency_timer_ms);
        // The tab depends on there being a description, so a port without one prints as its bare
        // name with no trailing tab.
        out_printf("%s%s%s\n", printable_text(p.name).c_str(), line.empty() ? "" : "\t", printable_text(line).c_str());
    }
    // a latency timer that shows in every measured delay: what it does and how to lower it
    for (const auto& p : ports)
        if (p.latency_timer_ms)
            if (const std::string advice = latency_timer_advice(p.name, *p.latency_timer_ms); !advice.empty())
                out_printf("\n%s: %s\n", printable_text(p.name).c_str(), advice.c_str());
    return code(ExitCode::ok);
}

}  // namespace

const Command PORTS_COMMAND{"ports", LORA_TEXT_NOOP("cli", "列出序列埠 (模擬器的排在作業系統的之後)"), HELP, run};

}  // namespace lora::cli
