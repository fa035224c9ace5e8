#pragma once

// two ports opened by name as the TX and RX devices of one link: how the command line, the
// calibration and the hardware tests open a pair, and close it together

#include "serial_lib/device/device_link.h"
#include "serial_lib/device/serial_device.h"

#include <memory>
#include <string>

namespace lora {

struct DevicePorts {
    std::string tx, rx;
    int baud = 115200;
};

class DevicePair {
public:
    // opens TX, then RX; throws SerialDeviceError when either does not open (none stays open)
    explicit DevicePair(const DevicePorts& ports);
    ~DevicePair();
    DevicePair(const DevicePair&) = delete;
    DevicePair& operator=(const DevicePair&) = delete;

    DeviceLink& link() { return *link_; }
    const std::shared_ptr<SerialDevice>& tx() const { return tx_; }
    const std::shared_ptr<SerialDevice>& rx() const { return rx_; }

private:
    // made first and let go last: the RX device hands it every chunk until it is closed
    std::shared_ptr<DeviceLink> link_;
    std::shared_ptr<SerialDevice> tx_;
    std::shared_ptr<SerialDevice> rx_;
};

}  // namespace lora
