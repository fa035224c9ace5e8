#include "device_link_options.h"

#include "serial_lib/base/texts.h"

namespace lora::cli {

namespace {

DevicePorts ports_of(const Options& o)
{
    const auto tx_port = o.value("tx");
    const auto rx_port = o.value("rx");
    if (!tx_port || !rx_port)
        throw UsageError(ltr("cli", "需要 --tx 序列埠 與 --rx 序列埠"));
    return {*tx_port, *rx_port, static_cast<int>(o.integer("baud", 115200, 1, 100000000))};
}

}  // namespace

OpenLink::OpenLink(const Options& o) : DevicePair(ports_of(o)) {}

}  // namespace lora::cli
