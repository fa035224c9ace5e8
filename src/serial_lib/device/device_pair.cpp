#include "serial_lib/device/device_pair.h"

namespace lora {

DevicePair::DevicePair(const DevicePorts& ports)
{
    link_ = std::make_shared<DeviceLink>([this] { return tx_; }, [this] { return rx_; });
    // what the TX device receives is of no use here; it must not pile up either
    tx_ = std::make_shared<SerialDevice>(ports.tx, ports.baud, [](const Bytes&) {});
    rx_ = std::make_shared<SerialDevice>(ports.rx, ports.baud, [link = link_](const Bytes& chunk) { link->deliver(chunk); });
    tx_->open();
    rx_->open();
}

DevicePair::~DevicePair()
{
    rx_->close();
    tx_->close();
}

}  // namespace lora
