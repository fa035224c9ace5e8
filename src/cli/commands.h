#pragma once

#include <string>
#include <vector>

namespace lora::cli {

// the command-line program: dispatches to the subcommands; returns the exit code
int run_cli(const std::vector<std::string>& args);

int cmd_sim(const std::vector<std::string>& args);
int cmd_packet_test(const std::vector<std::string>& args);
int cmd_send_file(const std::vector<std::string>& args);
int cmd_ports(const std::vector<std::string>& args);
int cmd_airtime(const std::vector<std::string>& args);
int cmd_sweep(const std::vector<std::string>& args);

}  // namespace lora::cli
