#include "device_link_options.h"

#include "serial_lib/base/texts.h"

namespace lora::cli {

OpenLink::OpenLink(const Options& o)
{
    const auto tx_port = o.value("tx");
    const auto rx_port = o.value("rx");
    if (!tx_port || !rx_port)
        throw UsageError(ltr("cli", "需要 --tx 序列埠 與 --rx 序列埠"));
    const int baud = static_cast<int>(o.integer("baud", 115200, 1, 100000000));
    link_ = std::make_shared<DeviceLink>([this] { return tx_; }, [this] { return rx_; });
    // what the TX device receives is of no use here; it must not pile up either
    tx_ = std::make_shared<SerialDevice>(*tx_port, baud, [](const Bytes&) {});
    rx_ = std::make_shared<SerialDevice>(*rx_port, baud, [link = link_](const Bytes& chunk) { link->deliver(chunk); });
    tx_->open();
    rx_->open();
}

OpenLink::~OpenLink()
{
    rx_->close();
    tx_->close();
}

}  // namespace lora::cli
