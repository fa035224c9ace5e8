#pragma once

// the serial ports the platform lists

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lora {

struct PortInfo {
    std::string name;
    std::string description;  // what the platform says of the device, may be empty
    std::string manufacturer;
    std::string serial_number;
    std::optional<std::uint16_t> vendor_id, product_id;
    // the USB-serial adapter's latency timer, ms, where the platform tells it: read by whoever
    // shows it (adapter_latency_timer), not with every listing, which the window repeats each
    // second (on Windows the reading goes through the registry)
    std::optional<int> latency_timer_ms;
};

// the platform's serial ports, in its order, with what it knows of each
std::vector<PortInfo> list_serial_ports();

}  // namespace lora
