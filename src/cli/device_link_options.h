#pragma once

// the two devices of a command (--tx, --rx, --baud), opened as one link

#include "options.h"

#include "serial_lib/device/device_link.h"
#include "serial_lib/device/serial_device.h"

#include <memory>

namespace lora::cli {

class OpenLink {
public:
    explicit OpenLink(const Options& o);
    ~OpenLink();
    OpenLink(const OpenLink&) = delete;
    OpenLink& operator=(const OpenLink&) = delete;

    DeviceLink& link() { return *link_; }
    const std::shared_ptr<SerialDevice>& tx() const { return tx_; }
    const std::shared_ptr<SerialDevice>& rx() const { return rx_; }

private:
    // made first and let go last: the RX device hands it every chunk until it is closed
    std::shared_ptr<DeviceLink> link_;
    std::shared_ptr<SerialDevice> tx_;
    std::shared_ptr<SerialDevice> rx_;
};

}  // namespace lora::cli
