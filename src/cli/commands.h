#pragma once

#include <string>
#include <vector>

namespace lora::cli {

// the command-line program: dispatches to the commands; returns the exit code
int run_cli(const std::vector<std::string>& args);

// whether the command draws (a report's charts and PDF): it needs a QGuiApplication then
bool draws(const std::vector<std::string>& args);

// one command: its name, its line in the main help, its own help and what it does
struct Command {
    const char* name;
    const char* summary;
    const char* help;
    int (*run)(const std::vector<std::string>& args);
};

extern const Command SIM_COMMAND;
extern const Command PACKET_TEST_COMMAND;
extern const Command SEND_FILE_COMMAND;
extern const Command PORTS_COMMAND;
extern const Command AIRTIME_COMMAND;
extern const Command SWEEP_COMMAND;
extern const Command CALIBRATE_COMMAND;
extern const Command HISTORY_COMMAND;
extern const Command TERM_COMMAND;

}  // namespace lora::cli
