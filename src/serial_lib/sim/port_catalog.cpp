#include "serial_lib/sim/port_catalog.h"

#include "serial_lib/sim/builtin_ports.h"
#include "serial_lib/sim/sim_registry.h"

#include <algorithm>

namespace lora {

namespace {

// an adapter a user plugged in: the platform knows its USB identity, or its name says USB
bool is_adapter(const PortInfo& p)
{
    if (p.vendor_id)
        return true;
    for (const char* kind : {"ttyUSB", "ttyACM", "cu.usb", "tty.usb"})
        if (p.name.find(kind) != std::string::npos)
            return true;
    return false;
}

bool is_pseudo_terminal(const std::string& name)
{
    return name.rfind("/dev/pts/", 0) == 0 || name.rfind("/dev/ttys", 0) == 0;
}

}  // namespace

std::vector<PortInfo> available_ports()
{
    return catalog_ports(list_serial_ports(), published_sim_ports(), builtin_ports());
}

std::vector<PortInfo> catalog_ports(std::vector<PortInfo> platform, const std::vector<PublishedPort>& published,
                                    const std::vector<PortInfo>& builtin)
{
    const auto announced = [&](const std::string& name) {
        return std::any_of(published.begin(), published.end(), [&](const PublishedPort& p) { return p.name == name; });
    };
    std::vector<PortInfo> adapters, simulated, others;
    for (PortInfo& p : platform) {
        if (announced(p.name))
            continue;  // listed below, with what the simulator says of it
        if (is_pseudo_terminal(p.name))
            continue;  // a terminal, not a device: only a simulator's are offered
        (is_adapter(p) ? adapters : others).push_back(std::move(p));
    }
    for (const PublishedPort& p : published)
        simulated.push_back({p.name, p.description, {}, {}, std::nullopt, std::nullopt, std::nullopt});
    // adapters first, then the program's own pair (without adapters a first start offers it to A
    // and B), then the platform's other ports (built-in UARTs that are seldom wired), and after
    // the platform's the running simulators', as README and `ports --help` say
    std::vector<PortInfo> ports = std::move(adapters);
    ports.insert(ports.end(), builtin.begin(), builtin.end());
    ports.insert(ports.end(), others.begin(), others.end());
    ports.insert(ports.end(), simulated.begin(), simulated.end());
    return ports;
}

}  // namespace lora
