#pragma once

// Where a running simulator announces its virtual serial ports, so that the port lists of the
// window and the command line show them after the platform's own. One file per simulator process
// in a per-user runtime folder; files of processes that are gone are ignored and removed.

#include <filesystem>
#include <string>
#include <vector>

namespace lora {

struct PublishedPort {
    std::string name;         // device path to open
    std::string description;  // e.g. "LoRa 模擬器 A (pid 1234)"
};

// $XDG_RUNTIME_DIR/lora-uart-sim, else <temp>/lora-uart-sim-<uid>; created private (0700)
std::filesystem::path sim_registry_dir();

void publish_sim_ports(const std::vector<PublishedPort>& ports);
void unpublish_sim_ports();

// this process's id
long current_pid();

// the ports of every simulator still running, oldest first
std::vector<PublishedPort> published_sim_ports();

}  // namespace lora
