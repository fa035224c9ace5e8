#pragma once

// every port a user can open: the platform's, then those of running simulators

#include "serial_lib/device/port_list.h"

#include <vector>

namespace lora {

std::vector<PortInfo> available_ports();

}  // namespace lora
