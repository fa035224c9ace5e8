#pragma once

// two ports opened by name as the TX and RX devices of one link, as the window and the command
// line open them

#include "serial_lib/device/device_link.h"
#include "serial_lib/device/serial_device.h"

#include <memory>
#include <string>

namespace lora::test {

struct DevicePair {
    // made first and let go last: the RX device hands it every chunk until it is closed
    std::shared_ptr<DeviceLink> link;
    std::shared_ptr<SerialDevice> tx, rx;

    DevicePair(const std::string& tx_port, const std::string& rx_port, int baud = 115200)
    {
        link = std::make_shared<DeviceLink>([this] { return tx; }, [this] { return rx; });
        tx = std::make_shared<SerialDevice>(tx_port, baud);
        rx = std::make_shared<SerialDevice>(rx_port, baud, [l = link](const Bytes& c) { l->deliver(c); });
        tx->open();
        rx->open();
    }
    ~DevicePair()
    {
        rx->close();
        tx->close();
    }
    DevicePair(const DevicePair&) = delete;
    DevicePair& operator=(const DevicePair&) = delete;
};

}  // namespace lora::test
