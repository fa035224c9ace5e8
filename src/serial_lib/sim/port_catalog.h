#pragma once

// every port a user can open: USB adapters first, then the program's built-in simulated pair, then
// the platform's other ports, then the ports of running simulators; pseudo-terminals only where a
// simulator announced them

#include "serial_lib/device/port_backend.h"
#include "serial_lib/sim/sim_registry.h"

#include <vector>

namespace lora {

std::vector<PortInfo> available_ports();

// the same order and choice, from the platform's list and the simulators' announcements
std::vector<PortInfo> catalog_ports(std::vector<PortInfo> platform, const std::vector<PublishedPort>& published,
                                    const std::vector<PortInfo>& builtin = {});

}  // namespace lora
