/*
 * Runs one command of the LoRa link tool from its argument list and turns the outcome into a
 * process exit code. run_cli picks the command by its first word, answers help requests before any
 * option is parsed, and maps exceptions to codes. Commands that use a port pair check their
 * options, then call open_link, whose RX callback stamps each chunk and queues it. packet-test and
 * send-file send on a worker thread while the main thread empties that queue and judges it; sweep
 * probes on the main thread and watches for signals on another. The signal handler only changes
 * two atomics, which the commands poll, and worker threads are joined before their results are
 * read.
 */
#include "commands.h"

#include "options.h"
#include "serial_lib/sim/simulator.h"
#include "serial_lib/sim/port_catalog.h"

#include "serial_lib/serial_lib.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <thread>

#ifdef _WIN32
#include <io.h>
// Windows spells these two POSIX calls with a leading underscore; the macros let
// stdout_is_terminal() use one spelling on both platforms.
#define LORA_ISATTY _isatty
#define LORA_FILENO _fileno
#else
#include <unistd.h>
#define LORA_ISATTY isatty
#define LORA_FILENO fileno
#endif

namespace lora::cli {

namespace {

// These numbers are promised to scripts in the help texts below, so a change here needs the same
// change there. The other codes, 4 for a device failure and 130 for an interruption, are written
// as plain numbers where send-file and sweep return them.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_DEVICE = 3;
constexpr int EXIT_CSV = 5;

// Set from the signal handler and polled by the command loops, which do the actual stopping.
// packet-test, send-file and sweep clear it before they install the handler, so that a value left
// by an earlier command in the same process cannot end the new one at once.
std::atomic<bool> g_stop{false};
// SIGTERM is counted as well, since both signals share one handler. packet-test needs the count,
// not just the flag, to tell a first press from a second.
std::atomic<int> g_signals{0};  // Ctrl-C presses since the command began

// Installed for SIGINT and SIGTERM. A handler may interrupt the program at almost any instruction,
// so it must not print, lock or allocate; it only updates atomics and leaves the cleanup to the
// threads that poll them.
extern "C" void on_signal(int)
{
    g_stop = true;
    ++g_signals;
}

// Decides whether a live line redrawn with \r makes sense. With stdout sent to a file or pipe,
// those redraws would pile up as junk between the real output lines.
bool stdout_is_terminal()
{
    return LORA_ISATTY(LORA_FILENO(stdout)) != 0;
}

// Goes to stdout when help is asked for or no command is given, and to stderr after an unknown
// command. The command names are repeated in run_cli's table, so a new command needs a line in
// both.
const char* const MAIN_HELP = R"(lora-uart-cli: LoRa UART link tests without the window

usage: lora-uart-cli COMMAND [options]      (lora-uart-cli COMMAND --help for each)

commands:
  sim          run a simulated pair of LoRa modules on two virtual serial ports
  packet-test  send numbered test packets from one port and count them at the other
  send-file    send a file from one port, receive and verify it at the other
  ports        list the serial ports (simulated ones after the platform's)
  airtime      LoRa time on air for a packet, to choose a send interval
  sweep        find the smallest safe send interval for each packet size
)";

// Defaults and ranges are plain text here and are parsed separately in cmd_sim and radio_from; a
// change to one has to be carried to the other. The bandwidth default is 250 here but 125 for
// airtime and sweep.
const char* const SIM_HELP = R"(usage: lora-uart-cli sim [options]

Creates two virtual serial ports joined by a model of two UART LoRa modules in transparent
mode: each module cuts what its host writes into radio packets (after an idle gap or at the
sub-packet size), queues them in a TX buffer of limited size (bytes that arrive while it is
full are lost), sends them one at a time for their LoRa time on air, and the other module
writes each received packet to its host. Prints both port paths; the port lists of the tool
show them while the simulator runs. Ctrl-C stops it.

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
  --quiet           no live counters line
)";

// The exit codes and waiting rules described here are relied on by scripts. The defaults must
// match the ones given to the option parser in cmd_packet_test.
const char* const PACKET_TEST_HELP = R"(usage: lora-uart-cli packet-test --tx PORT --rx PORT [options]

Sends numbered test packets from the TX port at a fixed interval and counts at the RX port
the good, damaged (CRC or content) and lost packets, like the window's packet test.

options:
  --size N          packet size in bytes, at least 4 (default 4)
  --count N         packets to send (default 50)
  --interval MS     pause after each packet, ms (default 100)
  --baud N          baud rate of both ports (default 115200)
  --csv FILE        write the packet-by-packet log as CSV, row by row as the test runs
  --min-rate R      accept a success rate of at least R percent as a pass (default: every
                    packet must arrive good)
  --json            print the result as JSON

Before the first packet, what the RX port still holds is dropped and the test waits until the
RX line has been quiet for max(0.2 s, 2 x interval) (at most 2 s; it starts anyway after 10 s),
so packets of an earlier test are not counted. After the last packet the test waits
max(0.3 s, 3 x interval) for stragglers, and on while packets still arrive (a module airing its
backlog) until the RX line is quiet again, at most 10 s more. Ctrl-C ends the sending, waits the
same way for the packets already on their way (a second Ctrl-C skips it) and prints the result.

exit codes: 0 every packet arrived good (or the rate reached --min-rate); 1 below that;
2 usage error; 3 a port would not open; 4 a device failure ended the test (send failed, or the
RX port stopped delivering); 5 the result was good but the CSV file could not be written;
130 interrupted (Ctrl-C).
)";

// The limits and defaults must agree with cmd_send_file, whose upper bound for --slice is the
// constant FILE_MAX_PAYLOAD and not a number written there.
const char* const SEND_FILE_HELP = R"(usage: lora-uart-cli send-file --tx PORT --rx PORT FILE [options]

Sends FILE from the TX port as META, DATA slices and END, receives it at the RX port into the
save folder and judges it by sequence gaps and MD5. What the RX port holds from before is
dropped first, and only a transfer whose META names this very file (name, size, MD5) is judged;
any other that completes meanwhile is reported as not ours.

exit codes: 0 complete and MD5-correct; 1 incomplete, wrong or never ended; 2 usage error;
3 a port would not open; 4 a device failure (send failed, or the RX port stopped delivering);
130 interrupted (Ctrl-C).

options:
  --slice N         content bytes per DATA packet, 1-4096 (default 32)
  --interval MS     pause after META and each DATA packet, ms (default 80)
  --save-dir DIR    where recv_<name> is written (default ./received)
  --baud N          baud rate of both ports (default 115200)
  --wait S          how long to wait for the result after the last packet, s (default 3)
  --json            print the result as JSON
)";

const char* const PORTS_HELP = R"(usage: lora-uart-cli ports

Lists the serial ports the platform enumerates, then those of running simulators.
)";

const char* const AIRTIME_HELP = R"(usage: lora-uart-cli airtime [options]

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

// The N + 8 for the DATA frame is the reason cmd_sweep caps --slice at 247: 247 + 8 = 255, the
// largest size --sizes accepts too.
const char* const SWEEP_HELP = R"(usage: lora-uart-cli sweep --tx PORT --rx PORT [options]

Finds, for each packet size, the smallest send interval the module pair sustains. Per size: a
short burst (fewer bytes than the module buffer holds, so nothing is lost) measures the link's
cost per packet from its receive period; a run at cost + margin, long enough that a deficit of
1 % would show as a growing delay, confirms it, stepping up 10 % until it passes.

options:
  --sizes LIST      test packet sizes, comma separated (default 4,8,16,32)
  --slice N         also the file transfer's DATA frame for this slice (N + 8 bytes;
                    default 32; 0 leaves it out)
  --buffer N        the module's TX buffer, bytes (default 512)
  --margin PCT      over the measured cost for the confirmation, per cent (default 5)
  --sf N --bw KHZ --cr N --preamble N
                    the radio's parameters, if known: the predicted air time is shown beside
                    each answer
  --baud N          baud rate of both ports (default 115200)
  --json            print {"results": [...]} as JSON

exit codes: 0 every size answered; 1 a size was not answered; 2 usage error; 3 a port would not
open; 4 a device failure ended the sweep; 130 interrupted (Ctrl-C; the link is left quiet).
)";

// Looks at all arguments, wherever they stand, before the option parser sees them. So "packet-test
// --size x --help" prints the help and not an error about the size; it also means that -h given as
// the value of an option counts as a request for help.
bool wants_help(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

// Builds the radio parameters shared by sim, airtime and sweep. The default bandwidth is a
// parameter because sim starts from 250 kHz while the other two use 125. Bad values end in a
// UsageError, so callers should run this before they open or create a port.
LoraRadio radio_from(const Options& o, long long default_bw = 125)
{
    LoraRadio r;
    r.sf = static_cast<int>(o.integer("sf", 7, 7, 12));
    r.bw_khz = static_cast<double>(o.integer("bw", default_bw, 125, 500));
    // The range check above still lets through numbers such as 200, which lie between 125 and 500
    // but are not among the three supported bandwidths. The values come from integers, so
    // comparing the doubles exactly is sound.
    if (r.bw_khz != 125 && r.bw_khz != 250 && r.bw_khz != 500)
        throw UsageError("--bw must be 125, 250 or 500");
    // The user gives the denominator of the rate 4/N, while the struct holds N - 4: --cr 5 is
    // stored as 1 and --cr 8 as 4. Code that prints the rate adds the 4 back.
    r.cr = static_cast<int>(o.integer("cr", 5, 5, 8)) - 4;
    r.preamble = static_cast<int>(o.integer("preamble", 8, 6, 65535));
    return r;
}

const std::set<std::string> RADIO_OPTIONS = {"sf", "bw", "cr", "preamble"};

// Takes the set by value, so the caller's own option names are extended in a private copy and
// RADIO_OPTIONS itself stays as it is. A radio option added to that set is accepted by all
// commands that call this, but still has to be read in radio_from.
std::set<std::string> with_radio(std::set<std::string> names)
{
    names.insert(RADIO_OPTIONS.begin(), RADIO_OPTIONS.end());
    return names;
}

// the two devices of a headless run; chunks of the RX device queue up for the main thread
struct Link {
    // declared first so it goes last: the RX reader pushes into it until rx is closed
    ThreadSafeQueue<std::pair<Stamp, Bytes>> received;
    // Held as shared_ptr because the packet test and the probes fetch the devices through small
    // functions that return a copy, which keeps a device alive while the copy is in use.
    std::shared_ptr<SerialPair> tx;
    std::shared_ptr<SerialPair> rx;
};

// Opens both ports and connects the RX side to the queue. Missing names or a bad baud rate throw
// UsageError before a device object exists. If either open() throws, the unique_ptr destroys the
// half-built Link on the way out, so the caller never gets one with only one port open.
std::unique_ptr<Link> open_link(const Options& o)
{
    const auto tx_port = o.value("tx");
    const auto rx_port = o.value("rx");
    if (!tx_port || !rx_port)
        throw UsageError("both --tx PORT and --rx PORT are needed");
    const int baud = static_cast<int>(o.integer("baud", 115200, 1, 100000000));
    auto link = std::make_unique<Link>();
    // The RX callback keeps this raw pointer. It stays valid after the return because only the
    // unique_ptr moves; the Link itself remains at the same heap address.
    Link* l = link.get();
    // Whatever the TX port receives is thrown away: these tests look at one direction only.
    link->tx = std::make_shared<SerialPair>(*tx_port, baud, [](const Bytes&) {});
    // The time stamp is taken in the callback, as the chunk is handed over, and not when the main
    // thread gets round to popping it. Delays and the listening window are computed from this
    // stamp, so stamping later would add the queue's waiting time to the results.
    link->rx = std::make_shared<SerialPair>(*rx_port, baud,
                                            [l](const Bytes& chunk) { l->received.push({Stamp::now(), chunk}); });
    link->tx->open();
    link->rx->open();
    return link;
}

}  // namespace

// Returns the exit code of the process. With no arguments the help is printed but the code is 2,
// so a script that forgot the command notices; an explicit request for help gives 0.
int run_cli(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << MAIN_HELP;
        return args.empty() ? EXIT_USAGE : 0;
    }
    const std::string command = args[0];
    // Taking begin() + 1 is valid because the empty list has already returned above.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // One row per command ties its name, help text and function together, and the loop below
    // handles help and errors the same way for each of them.
    struct Entry {
        const char* name;
        const char* help;
        int (*run)(const std::vector<std::string>&);
    } entries[] = {
        {"sim", SIM_HELP, cmd_sim},
        {"packet-test", PACKET_TEST_HELP, cmd_packet_test},
        {"send-file", SEND_FILE_HELP, cmd_send_file},
        {"ports", PORTS_HELP, cmd_ports},
        {"airtime", AIRTIME_HELP, cmd_airtime},
        {"sweep", SWEEP_HELP, cmd_sweep},
    };
    for (const Entry& e : entries) {
        // command is a std::string, so this compares the text and not the pointers. The match is
        // exact: no abbreviations and no change of case.
        if (command != e.name)
            continue;
        if (wants_help(rest)) {
            std::cout << e.help;
            return 0;
        }
        // The specific exception types are caught before std::exception, because the first handler
        // that fits wins. A wrong option gives 2 with a hint at the help, a serial port error
        // gives 3, and other standard exceptions, such as a file system error, give 1.
        try {
            return e.run(rest);
        } catch (const UsageError& u) {
            std::cerr << "lora-uart-cli " << command << ": " << u.what() << "\n"
                      << "(lora-uart-cli " << command << " --help)\n";
            return EXIT_USAGE;
        } catch (const SerialPairError& s) {
            std::cerr << "lora-uart-cli " << command << ": " << s.what() << "\n";
            return EXIT_DEVICE;
        } catch (const std::exception& x) {
            std::cerr << "lora-uart-cli " << command << ": " << x.what() << "\n";
            return 1;
        }
    }
    std::cerr << "lora-uart-cli: unknown command '" << command << "'\n" << MAIN_HELP;
    return EXIT_USAGE;
}

// Checks the options, creates the simulated pair, announces its ports and then stays in run()
// until a signal sets g_stop. The argument checks come before the simulator is made, so a usage
// error leaves no ports behind.
int cmd_sim(const std::vector<std::string>& args)
{
    const Options o(args,
                    with_radio({"baud", "idle-ms", "sub-packet", "buffer", "loss", "ber", "seed", "ports"}),
                    {"quiet"});
    LoraSimConfig config;
    // the simulated pair's own default: fast enough for the tool's default settings
    config.radio = radio_from(o, 250);
    config.baud = static_cast<int>(o.integer("baud", 115200, 300, 10000000));
    // The option is in milliseconds and the model works in seconds: the default 3 becomes 0.003.
    config.idle_gap = o.real("idle-ms", 3.0, 0.0, 10000.0) / 1000.0;
    config.sub_packet = static_cast<std::size_t>(o.integer("sub-packet", 240, 1, 65535));
    config.buffer = static_cast<std::size_t>(o.integer("buffer", 512, 1, 1 << 24));
    config.loss = o.real("loss", 0.0, 0.0, 1.0);
    config.ber = o.real("ber", 0.0, 0.0, 1.0);
    config.seed = static_cast<std::uint64_t>(o.integer("seed", 1, 0, INT64_MAX));

    std::unique_ptr<Simulator> sim;
    const auto& pos = o.positional();
    // An option takes a single value, so in "--ports A B" the parser keeps A as the value and B
    // ends up as the only positional argument. That is why exactly one positional is required here
    // and none is allowed in the other branch.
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
        // Makes the virtual ports visible to the port lists of other processes; the process id in
        // the description tells several running simulators apart. A failure is only reported,
        // since the ports work all the same and their paths are printed below.
        if (!publish_sim_ports({{sim->port_a(), fill(ltr("link", "LoRa 模擬器 %1"), {"A"}) + pid},
                                {sim->port_b(), fill(ltr("link", "LoRa 模擬器 %1"), {"B"}) + pid}},
                               &why))
            std::fprintf(stderr, "埠清單資料夾不能用 (%s): 模擬器照常執行,但不會列在埠清單中\n", why.c_str());
    }

    // Installed only once the simulator exists and before the paths are printed, so somebody who
    // reads the paths and then sends a signal gets an orderly end that reaches
    // unpublish_sim_ports().
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    const LoraRadio& r = config.radio;
    std::printf("LoRa 模組模擬器執行中: SF%d, %.0f kHz, CR 4/%d, 前導 %d, 緩衝 %zu bytes\n", r.sf,
                r.bw_khz, r.cr + 4, r.preamble, config.buffer);
    std::printf("A: %s\nB: %s\n", sim->port_a().c_str(), sim->port_b().c_str());
    std::printf("按 Ctrl-C 結束。\n");
    // Without this flush a script that reads the output through a pipe would not see the port
    // paths while the simulator runs, because stdout is normally fully buffered when it is not a
    // terminal.
    std::fflush(stdout);

    const bool live = stdout_is_terminal() && !o.flag("quiet");
    // When this is false, tick stays an empty function and is passed to run() as such.
    Simulator::Tick tick;
    if (live) {
        tick = [](const LoraLinkModel& m) {
            auto side = [&m](int s) {
                const auto& c = m.counters(s);
                return std::to_string(c.packets_sent) + " 包, 遺失 " + std::to_string(c.packets_lost) +
                       ", 溢位丟棄 " + std::to_string(c.overflow_dropped) + " B, 錯誤位元 " +
                       std::to_string(c.bits_flipped);
            };
            // \r returns to the start of the line so that each update overwrites the last one; the
            // spaces at the end cover leftovers of a slightly longer line. The flush is needed
            // because no newline is written.
            std::printf("\rA→B %s | B→A %s   ", side(0).c_str(), side(1).c_str());
            std::fflush(stdout);
        };
    }
    sim->run(g_stop, tick);
    if (live)
        std::printf("\n");
    // Reached in --ports mode too, where this run has published nothing.
    unpublish_sim_ports();
    return 0;
}

// These words are the values of "ended" in the JSON output, so renaming one changes what scripts
// read. The switch has no default, which lets compilers warn when a new enumerator is missing; the
// return after it covers values outside the enumeration.
const char* test_end_name(TestEnd end)
{
    switch (end) {
    case TestEnd::running: return "running";
    case TestEnd::completed: return "completed";
    case TestEnd::send_failed: return "send_failed";
    case TestEnd::rx_stopped: return "rx_stopped";
    case TestEnd::interrupted: return "interrupted";
    }
    return "unknown";
}

// The worker thread runs run_packet_test and sends; this thread feeds received chunks to the
// counter until done is set, then waits for stragglers after an interruption, empties the queue,
// and prints. Only this thread touches the counter, and outcome is read only after the join.
int cmd_packet_test(const std::vector<std::string>& args)
{
    const Options o(args, {"tx", "rx", "size", "count", "interval", "baud", "csv", "min-rate"}, {"json"});
    if (!o.positional().empty())
        throw UsageError("unexpected argument '" + o.positional()[0] + "'");
    TestSendPlan plan;
    plan.size = o.integer("size", 4, static_cast<long long>(TEST_MIN_SIZE), 4096);
    plan.count = o.integer("count", 50, 0, 100000000);
    // Milliseconds on the command line, seconds in the plan: 100 becomes 0.1.
    plan.interval = static_cast<double>(o.integer("interval", 100, 0, 3600000)) / 1000.0;
    // Left empty when the option is absent, so that test_exit_code can tell "no limit given" from
    // an explicit 100.
    std::optional<double> min_rate;
    if (o.value("min-rate"))
        min_rate = o.real("min-rate", 100.0, 0.0, 100.0);
    const bool json = o.flag("json");
    auto link = open_link(o);

    // the log keeps its window of events; the CSV file gets every row as it is logged
    DebugLogger log;
    std::ofstream csv;
    std::string csv_error;
    const auto csv_path = o.value("csv");
    if (csv_path) {
        // Binary mode keeps Windows from changing line endings inside the rows. An existing file
        // is emptied. If the open fails the test still runs, and csv_error is kept for the result
        // and the exit code.
        csv.open(utf8_path(*csv_path), std::ios::binary | std::ios::trunc);
        if (!csv) {
            csv_error = "無法寫入 " + *csv_path + ": " + std::strerror(errno);
            std::fprintf(stderr, "lora-uart-cli packet-test: %s (測試照常進行,結果照樣印出)\n",
                         csv_error.c_str());
        } else {
            csv << csv_header();
            // The sink holds a reference to csv, so it has to be taken off before the stream is
            // closed; that happens after the worker has been joined.
            log.set_sink([&csv](const LogEvent& e) { csv << csv_row(e); });
        }
    }

    PacketTestCounter counter(static_cast<std::size_t>(plan.size));
    SentPackets sent_packets;
    std::atomic<long long> sent{0};
    // Infinity means "not listening yet": each stamp is smaller, so evaluate() drops chunks until
    // run_packet_test reports the start time through its callback. It is atomic because the worker
    // writes it while this thread reads it.
    std::atomic<double> listen_from{std::numeric_limits<double>::infinity()};
    // Infinity here means "no end yet", so nothing is refused as too late until the real time is
    // stored just before the final drain.
    std::atomic<double> listen_until{std::numeric_limits<double>::infinity()};
    std::atomic<bool> done{false};
    TestOutcome outcome;
    Interrupter interrupter;
    // Both are cleared before the handler goes in; clearing them later could wipe out a signal
    // that had just arrived.
    g_stop = false;
    g_signals = 0;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::thread worker([&] {
        outcome = run_packet_test([&] { return link->tx; }, [&] { return link->rx; }, plan, log, sent,
                                  sent_packets, interrupter, [&](double from) { listen_from = from; });
        // Set last, after outcome has been assigned, since it lets the main loop finish.
        done = true;
    });

    const bool progress = stdout_is_terminal() && !json;
    // Judges one queued chunk by its arrival stamp, not by the moment it is popped. A chunk may
    // complete several packets or none, so feed() returns a list and each entry is logged on its
    // own.
    auto evaluate = [&](const std::pair<Stamp, Bytes>& item) {
        const double at = item.first.mono;
        if (at < listen_from || at > listen_until)
            return;  // before the line settled, or after the wait for stragglers: not this test's
        for (const CountedPacket& p : counter.feed(item.second, item.first, sent_packets))
            log_received(log, p);
    };
    auto last_print = std::chrono::steady_clock::now();
    while (!done) {
        // A signal handler cannot wake the sending thread itself, so this loop passes the request
        // on. It does so again on each pass while the flag is set.
        if (g_stop)
            interrupter.interrupt();
        // The wait of at most 20 ms keeps the loop from spinning, yet lets it notice done or
        // g_stop soon even when nothing arrives.
        if (auto item = link->received.pop_for(std::chrono::milliseconds(20)))
            evaluate(*item);
        // Redrawn at most about five times a second, so that printing does not hold up the
        // evaluation of chunks.
        if (progress && std::chrono::steady_clock::now() - last_print > std::chrono::milliseconds(200)) {
            if (listen_from == std::numeric_limits<double>::infinity())
                std::printf("\r等待線路安靜...");  // nothing sent yet: no counts to show
            else
                std::printf("\r已送出 %lld/%lld  %s   ", sent.load(), plan.count,
                            counter.summary(sent.load()).c_str());
            std::fflush(stdout);
            last_print = std::chrono::steady_clock::now();
        }
    }
    worker.join();
    // If no packet was sent before the interruption there is nothing to wait for, and this block
    // is skipped.
    if (outcome.end == TestEnd::interrupted && sent > 0) {
        // Ctrl-C ends the sending; the packets already on their way get the usual wait for
        // stragglers, so none of them is counted lost for having been cut off (a second Ctrl-C
        // skips it)
        const double since = monotonic_seconds();
        if (progress)
            std::printf("\n等待在途封包 (再按 Ctrl-C 立即結束)...");
        std::fflush(stdout);
        // The first signal has already ended the sending, so the count normally stands at 1 here;
        // the next one makes it 2 and ends the wait. Otherwise the wait lasts as long as
        // straggler_wait_left() reports time remaining. Chunks are evaluated during it, so late
        // packets still count.
        while (g_signals < 2 && straggler_wait_left(link->rx, plan.interval, since, monotonic_seconds()) > 0) {
            if (auto item = link->received.pop_for(std::chrono::milliseconds(20)))
                evaluate(*item);
        }
    }
    // The end time is fixed before the queue is drained. What arrived earlier but was still
    // waiting is counted; a chunk that comes in during the drain carries a later stamp and is
    // refused.
    listen_until = monotonic_seconds();
    for (const auto& item : link->received.drain())
        evaluate(item);
    counter.finish(outcome);
    // From here on a signal has its default effect again, as no loop polls the flag any more.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (progress)
        std::printf("\n");
    if (csv_path && csv_error.empty()) {
        // Detach, close, then test the stream: close() flushes the buffered rows, so a full disk
        // may show up only now. Testing before the close could miss it.
        log.set_sink({});
        csv.close();
        if (!csv)
            csv_error = "寫入 " + *csv_path + " 失敗";
    }

    const long long s = sent.load();
    const TimingSummary timing = counter.timing(sent_packets);
    if (json) {
        // A timing value that could not be determined becomes a JSON null and not a 0, which would
        // read as a measurement.
        auto num = [](const std::optional<double>& v) { return v ? format_fixed(*v, 3) : std::string("null"); };
        // The format string and the arguments must stay in the same order and number. The c_str()
        // pointers into temporary strings are valid because those temporaries live until the whole
        // printf call has ended. "saturated" has three states: null when the timing is not
        // conclusive, otherwise true or false.
        std::printf("{\"sent\": %lld, \"received_ok\": %lld, \"crc_fail\": %lld, \"lost\": %lld, "
                    "\"success_rate\": %s, \"duplicates\": %lld, \"foreign\": %lld, "
                    "\"all_good\": %s, \"ended\": \"%s\", \"error\": %s, \"csv_error\": %s, "
                    "\"send_period_ms\": %s, \"receive_period_ms\": %s, \"delay_min_ms\": %s, "
                    "\"delay_median_ms\": %s, \"delay_p95_ms\": %s, \"delay_max_ms\": %s, "
                    "\"delay_trend_ms_per_packet\": %s, \"saturated\": %s, \"damage\": %s, "
                    "\"detail\": %s}\n",
                    s, counter.ok_count(), counter.crc_fail_count(), counter.lost_count(s),
                    format_fixed(counter.success_rate(s), 3).c_str(), counter.duplicate_count(),
                    counter.foreign_count(), counter.all_good(s) ? "true" : "false",
                    test_end_name(outcome.end),
                    outcome.error.empty() ? "null" : json_string(outcome.error).c_str(),
                    csv_error.empty() ? "null" : json_string(csv_error).c_str(),
                    num(timing.send_period_ms).c_str(), num(timing.receive_period_ms).c_str(),
                    num(timing.delay_min_ms).c_str(), num(timing.delay_median_ms).c_str(),
                    num(timing.delay_p95_ms).c_str(), num(timing.delay_max_ms).c_str(),
                    num(timing.trend_ms_per_packet).c_str(),
                    !timing.conclusive ? "null" : timing.saturated ? "true" : "false",
                    tally_json(counter.damage()).c_str(), json_string(counter.detail(s)).c_str());
    } else {
        std::printf("%s\n", counter.summary(s).c_str());
        if (!counter.detail(s).empty())
            std::printf("%s\n", counter.detail(s).c_str());
        if (s > 0)
            std::printf("%s\n", format_timing(timing).c_str());
    }
    std::fflush(stdout);
    int code = test_exit_code(counter, s, min_rate);
    if (!csv_error.empty()) {
        std::fprintf(stderr, "lora-uart-cli packet-test: CSV 沒有寫成: %s\n", csv_error.c_str());
        // Only a good result is replaced. A test that already ended with 1 or 130 keeps that code,
        // so the CSV problem never hides the more important outcome.
        if (code == 0)
            code = EXIT_CSV;
    }
    return code;
}

// Goes through three phases: wait for the RX line to settle, send on a worker thread while this
// thread feeds the receiver, then judge. The receiving loop ends on a matching completed transfer,
// an RX failure, or the deadline that starts once sending is over.
int cmd_send_file(const std::vector<std::string>& args)
{
    const Options o(args, {"tx", "rx", "slice", "interval", "save-dir", "baud", "wait"}, {"json"});
    if (o.positional().size() != 1)
        throw UsageError("give exactly one FILE to send");
    const std::string file = o.positional()[0];
    std::error_code ec;
    // The error_code overload does not throw; a missing file and a directory both come out as
    // false and are reported as a usage error before a port is opened.
    if (!std::filesystem::is_regular_file(utf8_path(file), ec))
        throw UsageError("'" + utf8_replace_invalid(file) + "' is not a readable file");
    const auto slice = static_cast<std::size_t>(o.integer("slice", 32, 1, FILE_MAX_PAYLOAD));
    const double interval = static_cast<double>(o.integer("interval", 80, 0, 3600000)) / 1000.0;
    const double wait = o.real("wait", 3.0, 0.0, 3600.0);
    const std::string save_dir =
        o.text("save-dir", path_utf8(std::filesystem::current_path() / "received"));
    const bool json = o.flag("json");
    auto link = open_link(o);

    // what our META will say: only a transfer announcing exactly this is ours
    const std::filesystem::path native = utf8_path(file);
    const std::string our_name = utf8_replace_invalid(path_utf8(native.filename()));
    const std::uint64_t our_size = std::filesystem::file_size(native);
    const std::string our_md5 = file_md5(file);

    DebugLogger log;
    // Written by the sender's progress callback during send_file() on the worker thread and read
    // by the progress line here, hence atomic.
    std::atomic<std::uint64_t> sent_bytes{0}, total_bytes{0};
    FileSender sender(
        link->tx, slice,
        [&](std::uint64_t s, std::uint64_t t) {
            sent_bytes = s;
            total_bytes = t;
        },
        [&](const std::string& name, int seq, std::size_t size) {
            log_file_packet(log, "TX", name, seq, true, size);
        },
        interval);

    // The initial values stand for "no transfer of ours completed" and are also what the JSON
    // shows in that case: complete and ok false, an empty path.
    struct Result {
        bool complete = false;
        bool ok = false;
        std::string path;
        ReceiveInfo info;
    } result;
    std::vector<std::string> foreign;  // transfers that completed but were not ours
    std::string receive_error;
    // Plain integers are enough, unlike the sender's counters, because the receiver is driven from
    // the main loop that also prints them.
    std::uint64_t received = 0, announced = 0;
    FileReceiver receiver(
        save_dir,
        [&](std::uint64_t r, std::uint64_t t) {
            received = r;
            announced = t;
        },
        [&](const std::string& path, bool ok, const ReceiveInfo& info) {
            // All three must agree. A leftover transfer with the same name and size but other
            // content has a different MD5 and goes to the foreign list; it does not set
            // result.complete, so the loop keeps waiting for ours. Once ours is stored, a repeat
            // of it does not overwrite the result.
            const bool ours = info.name == our_name && info.announced_size == our_size && info.meta_md5 == our_md5;
            if (!ours)
                foreign.push_back(info.name);
            else if (!result.complete)
                result = {true, ok, path, info};
        },
        [&](const std::string& name, int seq, bool ok, std::size_t size) {
            log_file_packet(log, "RX", name, seq, ok, size);
        });
    receiver.on_error = [&](const std::string& m) { receive_error = m; };
    receiver.on_duplicate = [&](const std::string& name, int seq, bool, std::size_t size) {
        log_duplicate_file_packet(log, name, seq, size);
    };

    g_stop = false;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // what the RX port still holds from before is not this transfer's
    Interrupter settle_interrupter;
    std::atomic<bool> settled{false};
    // settle_rx() blocks this thread, so a helper looks at g_stop every 20 ms and interrupts the
    // wait. It ends as soon as settled is set, and must be joined before its captured variables go
    // out of use.
    std::thread settle_watch([&] {
        while (!settled && !g_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!settled)
            settle_interrupter.interrupt();
    });
    // Yields the time from which chunks count, or nothing when the wait did not end normally. The
    // empty case is treated as an interruption below: nothing is sent, the receiving loop is
    // skipped and the exit code is 130.
    const auto listen_from = settle_rx(link->rx, settle_seconds(interval), SETTLE_LIMIT, settle_interrupter);
    settled = true;
    settle_watch.join();

    std::atomic<bool> send_done{false};
    std::string send_error;
    std::thread worker([&] {
        if (!listen_from) {
            send_done = true;
            return;
        }
        // An exception that left the thread function would terminate the whole program, so it is
        // turned into text here. send_error is written before send_done is set.
        try {
            sender.send_file(file);
        } catch (const std::exception& e) {
            send_error = e.what();
        }
        send_done = true;
    });

    const bool progress = stdout_is_terminal() && !json;
    auto last_print = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string rx_error;
    bool interrupted = !listen_from;
    while (!result.complete && listen_from) {
        // The extra check on interrupted makes sure that cancel() is called only once for a
        // signal.
        if (g_stop && !interrupted) {
            interrupted = true;
            sender.cancel();
        }
        if (auto item = link->received.pop_for(std::chrono::milliseconds(20))) {
            // Chunks from before the line settled are dropped here, so bytes of an earlier
            // transfer never reach the receiver.
            if (item->first.mono >= *listen_from)
                receiver.feed(item->second);
        }
        // Called on each pass, also when no chunk came, because a stall is precisely the case in
        // which nothing arrives to trigger the check.
        receiver.check_stalled(monotonic_seconds());
        const auto now = std::chrono::steady_clock::now();
        // With a dead RX side the file cannot complete, so the sender is cancelled too; otherwise
        // the join below could wait for the rest of a long file.
        if (auto why = rx_failure(link->rx)) {
            rx_error = *why;
            sender.cancel();
            break;
        }
        // Fixed once, on the first pass that sees sending finished. With --wait 3 the loop gives
        // up a little over 3 s after that; after an interruption the allowance is 0 and it ends on
        // a following pass.
        if (send_done && !deadline)
            deadline = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(interrupted ? 0.0 : wait));
        if (deadline && now > *deadline)
            break;
        if (progress && now - last_print > std::chrono::milliseconds(200)) {
            std::printf("\r%s | %s   ",
                        format_transfer_progress("已送出", sent_bytes, total_bytes).c_str(),
                        format_transfer_progress("已收到", received, announced).c_str());
            std::fflush(stdout);
            last_print = now;
        }
    }
    worker.join();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (progress)
        std::printf("\n");

    std::string verdict;
    // The order matters: a completed transfer is judged on its content even if a signal came at
    // the last moment, and "no END" is the answer only when nothing more specific is known.
    if (result.complete)
        verdict = format_verdict(result.ok, result.info);
    else if (interrupted)
        verdict = "傳輸被中斷,未完成";
    else if (!rx_error.empty())
        verdict = "RX 裝置停止接收,傳輸未完成: " + rx_error;
    else
        verdict = "沒有收到 END,傳輸未完成";
    std::string foreign_text;
    for (const std::string& name : foreign)
        foreign_text += (foreign_text.empty() ? "" : "、") + name;
    if (json) {
        std::string foreign_json = "[";
        for (std::size_t i = 0; i < foreign.size(); ++i)
            foreign_json += (i ? ", " : "") + json_string(foreign[i]);
        foreign_json += "]";
        // Temporary strings behind the c_str() pointers last until the call ends. The casts and
        // format letters must match: %zu for the chunk count, and an explicit cast to unsigned
        // long long for %llu.
        std::printf("{\"send_error\": %s, \"receive_error\": %s, \"rx_error\": %s, \"complete\": %s, "
                    "\"ok\": %s, \"path\": %s, \"lost_count\": %lld, \"expected_md5\": %s, "
                    "\"actual_md5\": %s, \"chunks_received\": %zu, \"excess_bytes\": %llu, "
                    "\"write_error\": %s, \"foreign_transfers\": %s, \"interrupted\": %s, \"verdict\": %s}\n",
                    send_error.empty() ? "null" : json_string(send_error).c_str(),
                    receive_error.empty() ? "null" : json_string(receive_error).c_str(),
                    rx_error.empty() ? "null" : json_string(rx_error).c_str(),
                    result.complete ? "true" : "false", result.ok ? "true" : "false",
                    json_string(result.path).c_str(), result.info.lost_count,
                    json_string(result.info.expected_md5).c_str(),
                    json_string(result.info.actual_md5).c_str(), result.info.chunks_received,
                    static_cast<unsigned long long>(result.info.excess_bytes),
                    result.info.write_error.empty() ? "null" : json_string(result.info.write_error).c_str(),
                    foreign_json.c_str(), interrupted ? "true" : "false", json_string(verdict).c_str());
    } else {
        if (interrupted)
            std::printf("傳送被中斷\n");
        else
            std::printf("%s\n", send_error.empty() ? "傳送完成" : ("傳送失敗: " + send_error).c_str());
        if (!receive_error.empty())
            std::printf("接收失敗: %s\n", receive_error.c_str());
        if (!foreign_text.empty())
            std::printf("收到不屬於這次傳送的檔案(未採計): %s\n", utf8_replace_invalid(foreign_text).c_str());
        if (result.complete)
            std::printf("接收完成: %s\n", utf8_replace_invalid(result.path).c_str());
        std::printf("%s\n", verdict.c_str());
    }
    // An interruption comes first, whatever was received. A complete and correct file then gives 0
    // even if the sender reported an error, because the content proves the transfer. Only after
    // that does a device error (4) take precedence over a plain failure (1).
    if (interrupted)
        return 130;
    if (result.complete && result.ok)
        return 0;
    if (!send_error.empty() || !rx_error.empty())
        return 4;
    return 1;
}

// An empty list is not an error: a note is printed and the code is still 0.
int cmd_ports(const std::vector<std::string>& args)
{
    const Options o(args, {}, {});
    if (!o.positional().empty())
        throw UsageError("unexpected argument '" + o.positional()[0] + "'");
    const auto ports = available_ports();
    if (ports.empty())
        std::printf("(沒有序列埠)\n");
    // The tab is written only when there is a description, so the port name is always the text
    // before the first tab.
    for (const auto& p : ports)
        std::printf("%s%s%s\n", p.name.c_str(), p.description.empty() ? "" : "\t",
                    p.description.c_str());
    return 0;
}

// Pure calculation, no port is opened. Prints the radio parameters first, then one line per
// payload size, either the given one or a fixed table.
int cmd_airtime(const std::vector<std::string>& args)
{
    const Options o(args, with_radio({"size"}), {"implicit", "no-crc"});
    if (!o.positional().empty())
        throw UsageError("unexpected argument '" + o.positional()[0] + "'");
    LoraRadio r = radio_from(o);
    r.explicit_header = !o.flag("implicit");
    r.crc = !o.flag("no-crc");
    // every option is checked before anything is printed
    std::vector<std::size_t> sizes;
    // Whether the option was given is tested separately because 0 is a legal size and so cannot
    // stand for "not given".
    if (o.value("size"))
        sizes.push_back(static_cast<std::size_t>(o.integer("size", 0, 0, 255)));
    else
        sizes = {4, 8, 16, 32, 64, 128, 192, 200};
    // r.cr holds N - 4, hence the + 4. Times are in seconds and are shown in ms: at SF7 and 125
    // kHz a symbol lasts 128 / 125000 s, printed as 1.024.
    std::printf("SF%d, %.0f kHz, CR 4/%d, 前導 %d, %s header, CRC %s, 低速率最佳化 %s, symbol %.3f ms\n",
                r.sf, r.bw_khz, r.cr + 4, r.preamble, r.explicit_header ? "explicit" : "implicit",
                r.crc ? "on" : "off", r.ldro() ? "on" : "off", r.symbol_time() * 1000.0);
    for (std::size_t s : sizes)
        std::printf("%4zu bytes: %9.3f ms (%lld payload symbols)\n", s, lora_airtime(r, s) * 1000.0,
                    lora_payload_symbols(r, s));
    std::printf("傳送間隔至少要大於一包的 airtime;檔案傳輸的 DATA 封包比切片大小多 8 bytes。\n");
    return 0;
}

// Sets up the sweep and hands it a probe function; RateSweep decides which probes to run, and
// run_probe carries each one out over the open link. The probes use the same receive queue, so
// nothing else may pop from it meanwhile.
int cmd_sweep(const std::vector<std::string>& args)
{
    const Options o(args, with_radio({"tx", "rx", "sizes", "slice", "buffer", "margin", "baud"}), {"json"});
    if (!o.positional().empty())
        throw UsageError("unexpected argument '" + o.positional()[0] + "'");
    SweepSettings settings;
    if (const auto list = o.value("sizes")) {
        const auto sizes = parse_size_list(*list, false);
        if (!sizes)
            throw UsageError("--sizes takes sizes from 4 to 255, comma separated (got '" + *list + "')");
        settings.sizes = *sizes;
    }
    // 0 leaves the file transfer's frame out: data_slice is then not set. A slice of 32 stands for
    // a 40-byte frame.
    const long long slice = o.integer("slice", 32, 0, 247);
    if (slice > 0)
        settings.data_slice = slice;
    settings.buffer = static_cast<std::size_t>(o.integer("buffer", 512, 16, 1 << 24));
    // Per cent to fraction: 5 becomes 0.05.
    settings.margin = o.real("margin", 5.0, 0.0, 100.0) / 100.0;
    const bool radio_given = o.value("sf") || o.value("bw") || o.value("cr") || o.value("preamble");
    // Parsed even when none of its options is given, which is harmless as the defaults are valid.
    // Settings receive the radio only if the user named at least one parameter; otherwise a
    // predicted air time would rest on guessed values.
    const LoraRadio radio = radio_from(o);
    if (radio_given)
        settings.radio = radio;
    const bool json = o.flag("json");
    auto link = open_link(o);

    Interrupter interrupter;
    g_stop = false;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::atomic<bool> finished{false};
    // sweep.run() keeps the main thread busy, so this thread carries a signal over to the
    // interrupter within about 20 ms. It runs until finished is set, and that must happen before
    // the join or the join would never return.
    std::thread watch([&] {
        while (!finished) {
            if (g_stop)
                interrupter.interrupt();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    RateSweep sweep(settings, [&](const ProbePlan& p) {
        return run_probe([&] { return link->tx; }, [&] { return link->rx; }, link->received, p, interrupter);
    });
    // Progress lines are left out with --json so that stdout holds nothing but the JSON.
    if (!json)
        sweep.on_line = [](const std::string& line) {
            std::printf("  %s\n", line.c_str());
            std::fflush(stdout);
        };
    // The function passed in lets the sweep ask whether to stop, while the same interrupter
    // reaches into a running probe.
    const auto answers = sweep.run([&] { return interrupter.interrupted(); });
    finished = true;
    watch.join();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    if (json) {
        std::printf("%s\n", sweep_json(answers).c_str());
    } else {
        std::printf("結果 (連線時間 %.1f s):\n", sweep.link_seconds());
        for (const SizeAnswer& a : answers)
            std::printf("%s\n", format_answer(a).c_str());
    }
    if (interrupter.interrupted())
        return 130;
    // A sweep that ended early may hold only answered sizes. With 3 answers for 5 planned sizes,
    // the comparison makes this false even if all three are good, so the code is not 0.
    bool all = answers.size() == sweep.plan().size();
    bool device_failure = false;
    for (const SizeAnswer& a : answers) {
        all = all && a.answered;
        device_failure = device_failure || a.device_failure;
    }
    if (all)
        return 0;
    // A device failure on any size is reported as 4 in preference to 1, but only when the sweep as
    // a whole did not succeed.
    return device_failure ? 4 : 1;
}

}  // namespace lora::cli
