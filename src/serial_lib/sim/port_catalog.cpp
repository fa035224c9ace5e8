#include "serial_lib/sim/port_catalog.h"

#include "serial_lib/sim/sim_registry.h"

#include <algorithm>

namespace lora {

std::vector<PortInfo> available_ports()
{
    std::vector<PortInfo> ports = list_serial_ports();
    for (const PublishedPort& p : published_sim_ports()) {
        const bool listed = std::any_of(ports.begin(), ports.end(), [&p](const PortInfo& q) { return q.name == p.name; });
        if (!listed)
            ports.push_back({p.name, p.description, {}, {}, std::nullopt, std::nullopt});
    }
    return ports;
}

}  // namespace lora
