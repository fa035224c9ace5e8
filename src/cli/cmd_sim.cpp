#include "commands.h"

#include "ctrl_c.h"
#include "exit_code.h"
#include "options.h"
#include "radio_options.h"
#include "terminal.h"

#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/sim/sim_registry.h"
#include "serial_lib/sim/simulator.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace lora::cli {

namespace {

const char* const HELP = R"(usage: lora-uart-cli sim [options]

Creates two virtual serial ports joined by a model of two UART LoRa modules in transparent
mode: each module cuts what its host writes into radio packets (after an idle gap or at the
sub-packet size), queues them in a TX buffer of limited size (bytes that arrive while it is
full are lost), sends them one at a time for their LoRa time on air, and the other module
writes each received packet to its host. Prints both port paths; the port lists of the tool
show them while the simulator runs. Ctrl-C stops it, and it prints its tally of what it aired
and dropped as one JSON line beginning "stats: ".

options:
  --baud N          UART baud rate of both modules (default 115200)
  --idle-ms X       idle gap that ends a sub-packet, ms (default 3)
  --sub-packet N    largest sub-packet, bytes (default 240)
  --buffer N        TX buffer size, bytes (default 512)
  --sf N            spreading factor 7-12 (default 7)
  --bw KHZ          bandwidth 125, 250 or 500 kHz (default 250: carries the tool's default
                    settings, 4-byte packets every 100 ms and 32-byte slices every 80 ms,
                    with room to spare; --bw 125 --sf 9 makes a slower, harder link)
  --cr N            coding rate 4/N, N = 5-8 (default 5)
  --preamble N      preamble symbols (default 8)
  --loss P          probability that a radio packet is lost, 0-1 (default 0)
  --ber P           bit error rate on received packets, 0-1 (default 0)
  --seed N          random seed; the same seed gives the same faults (default 1)
  --ports A B       join two existing ports instead of creating virtual ones (Windows:
                    the far ends of two virtual null-modem pairs)
  --stats FILE      keep the tally in FILE as JSON, written anew every 0.5 s and at the end:
                    per direction the bytes taken from the host, the bytes dropped because
                    the buffer was full, the radio packets aired and lost, the bits flipped
                    and the bytes handed to the other host; "idle" once nothing is pending
  --quiet           no live counters line
)";

// one direction's tally: what module `from` took, aired and lost, what the far host got
std::string direction_json(const LoraLinkModel& m, int from)
{
    const LoraModuleCounters& c = m.counters(from);
    return JsonObject()
        .integer("uart_in", static_cast<long long>(c.uart_in))
        .integer("overflow_dropped", static_cast<long long>(c.overflow_dropped))
        .integer("packets_aired", static_cast<long long>(c.packets_sent))
        .fixed("air_ms", c.air_seconds * 1000.0, 3)
        .integer("packets_lost", static_cast<long long>(c.packets_lost))
        .integer("bits_flipped", static_cast<long long>(c.bits_flipped))
        .integer("uart_out", static_cast<long long>(m.counters(1 - from).uart_out))
        .str();
}

std::string stats_json(const LoraLinkModel& m)
{
    return JsonObject()
        .boolean("idle", !m.next_event().has_value())
        .raw("a_to_b", direction_json(m, 0))
        .raw("b_to_a", direction_json(m, 1))
        .str();
}

// written beside and renamed into place: a reader never sees half a file
void write_stats(const std::string& path, const std::string& json)
{
    const std::filesystem::path target = utf8_path(path);
    const std::filesystem::path temp = std::filesystem::path(target).concat(".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << json << "\n";
        if (!out)
            return;
    }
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
    const Options o(args,
                    with_radio({"baud", "idle-ms", "sub-packet", "buffer", "loss", "ber", "seed", "ports", "stats"}),
                    {"quiet"});
    LoraSimConfig config;
    // the simulated pair's own default: fast enough for the tool's default settings
    config.radio = radio_from(o, 250);
    config.baud = static_cast<int>(o.integer("baud", 115200, 300, 10000000));
    config.idle_gap = o.real("idle-ms", 3.0, 0.0, 10000.0) / 1000.0;
    config.sub_packet = static_cast<std::size_t>(o.integer("sub-packet", 240, 1, 65535));
    config.buffer = static_cast<std::size_t>(o.integer("buffer", 512, 1, 1 << 24));
    config.loss = o.real("loss", 0.0, 0.0, 1.0);
    config.ber = o.real("ber", 0.0, 0.0, 1.0);
    config.seed = static_cast<std::uint64_t>(o.integer("seed", 1, 0, INT64_MAX));
    const auto stats_path = o.value("stats");

    std::unique_ptr<Simulator> sim;
    const auto& pos = o.positional();
    if (auto a = o.value("ports")) {
        if (pos.size() != 1)
            throw UsageError("--ports needs two port names: --ports A B");
        sim = make_port_simulator(config, *a, pos[0]);
    } else {
        if (!pos.empty())
            throw UsageError("unexpected argument '" + pos[0] + "'");
        sim = make_pty_simulator(config);
        std::string why;
        const std::string pid = " (pid " + std::to_string(current_pid()) + ")";
        if (!publish_sim_ports({{sim->port_a(), fill(ltr("link", "LoRa 模擬器 %1"), {"A"}) + pid},
                                {sim->port_b(), fill(ltr("link", "LoRa 模擬器 %1"), {"B"}) + pid}},
                               &why))
            std::fprintf(stderr, "埠清單資料夾不能用 (%s): 模擬器照常執行,但不會列在埠清單中\n", why.c_str());
    }

    std::atomic<bool> stop{false};
    CtrlC ctrl_c([&stop](int) { stop = true; });
    const LoraRadio& r = config.radio;
    std::printf("LoRa 模組模擬器執行中: SF%d, %.0f kHz, CR 4/%d, 前導 %d, 緩衝 %zu bytes\n", r.sf, r.bw_khz,
                r.cr + 4, r.preamble, config.buffer);
    std::printf("A: %s\nB: %s\n", sim->port_a().c_str(), sim->port_b().c_str());
    std::printf("按 Ctrl-C 結束。\n");
    std::fflush(stdout);

    const bool live = stdout_is_terminal() && !o.flag("quiet");
    std::string last_stats;
    auto tick = [&](const LoraLinkModel& m) {
        last_stats = stats_json(m);
        if (stats_path)
            write_stats(*stats_path, last_stats);
        if (!live)
            return;
        auto side = [&m](int s) {
            const auto& c = m.counters(s);
            return std::to_string(c.packets_sent) + " 包, 遺失 " + std::to_string(c.packets_lost) + ", 溢位丟棄 " +
                   std::to_string(c.overflow_dropped) + " B, 錯誤位元 " + std::to_string(c.bits_flipped);
        };
        std::printf("\rA→B %s | B→A %s   ", side(0).c_str(), side(1).c_str());
        std::fflush(stdout);
    };
    sim->run(stop, tick);
    if (live)
        std::printf("\n");
    std::printf("stats: %s\n", last_stats.c_str());
    std::fflush(stdout);
    unpublish_sim_ports();
    return code(ExitCode::ok);
}

}  // namespace

const Command SIM_COMMAND{"sim", "run a simulated pair of LoRa modules on two virtual serial ports", HELP, run};

}  // namespace lora::cli
