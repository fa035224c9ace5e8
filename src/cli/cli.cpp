#include "commands.h"

#include "exit_code.h"
#include "options.h"

#include "serial_lib/device/serial_device.h"

#include <iostream>

namespace lora::cli {

namespace {

const Command* const COMMANDS[] = {&SIM_COMMAND,  &PACKET_TEST_COMMAND, &SEND_FILE_COMMAND,
                                   &PORTS_COMMAND, &AIRTIME_COMMAND,     &SWEEP_COMMAND};

std::string main_help()
{
    std::string text = "lora-uart-cli: LoRa UART link tests without the window\n\n"
                       "usage: lora-uart-cli COMMAND [options]      (lora-uart-cli COMMAND --help for each)\n"
                       "       lora-uart-cli --version\n\n"
                       "commands:\n";
    for (const Command* c : COMMANDS) {
        std::string name = c->name;
        text += "  " + name + std::string(name.size() < 13 ? 13 - name.size() : 1, ' ') + c->summary + "\n";
    }
    return text;
}

bool wants_help(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

}  // namespace

int run_cli(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << main_help();
        return args.empty() ? code(ExitCode::usage) : code(ExitCode::ok);
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::cout << "lora-uart-cli " << LORA_VERSION << "\n";
        return code(ExitCode::ok);
    }
    const std::string command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const Command* c : COMMANDS) {
        if (command != c->name)
            continue;
        if (wants_help(rest)) {
            std::cout << c->help;
            return code(ExitCode::ok);
        }
        try {
            return c->run(rest);
        } catch (const UsageError& u) {
            std::cerr << "lora-uart-cli " << command << ": " << u.what() << "\n"
                      << "(lora-uart-cli " << command << " --help)\n";
            return code(ExitCode::usage);
        } catch (const SerialDeviceError& s) {
            std::cerr << "lora-uart-cli " << command << ": " << s.what() << "\n";
            return code(ExitCode::device);
        } catch (const std::exception& x) {
            std::cerr << "lora-uart-cli " << command << ": " << x.what() << "\n";
            return code(ExitCode::failed);
        }
    }
    std::cerr << "lora-uart-cli: unknown command '" << command << "'\n" << main_help();
    return code(ExitCode::usage);
}

}  // namespace lora::cli
