#pragma once

// Where a running simulator announces its virtual serial ports, so that the port lists of the
// window and the command line show them after the platform's own. One file per simulator process
// in a per-user runtime folder; files of processes that are gone are ignored and removed.

#include "serial_lib/base/link_error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lora {

struct PublishedPort {
    std::string name{};         // device path to open
    std::string description{};  // e.g. "模擬器 A (pid 1234)"; made by the reader where `end` is given
    std::string end{};          // the simulator's end, "A" or "B"; empty: the description is as written
    std::string replay{};       // the recorded run the simulator replays, in words; empty: none
};

// The folder: $XDG_RUNTIME_DIR/lora-uart-sim, else <temp>/lora-uart-sim-<uid>, created 0700.
// Used only when it is a real directory (not a link) owned by this user with no group or other
// access; otherwise throws LinkLibraryError (the folder, and why it cannot be used).
std::filesystem::path sim_registry_dir();

// Announces this process's ports: written to a new private file (never through a link, never
// into an existing file) and renamed into place. Throws LinkLibraryError when it could not be.
void publish_sim_ports(const std::vector<PublishedPort>& ports);
void unpublish_sim_ports();

// this process's id
long current_pid();

// the ports of every simulator still running, oldest first; only regular files are read, without
// blocking and at most MAX_PORTS_FILE bytes of each. A port announced with its end is described in
// the reader's language: "模擬器 A (pid 1234)".
std::vector<PublishedPort> published_sim_ports();
inline constexpr std::size_t MAX_PORTS_FILE = 64 * 1024;

// the recorded run a running simulator replays between the ports named, where one does
std::optional<std::string> replay_between(const std::string& tx, const std::string& rx);

}  // namespace lora
