/*
 * Turns Qt's list of serial ports into PortInfo records, in Qt's order. Ids the platform does not
 * report stay absent rather than zero, and the latency timer is left unset for whoever shows it to
 * read.
 */
#include "serial_lib/device/port_list.h"

#include "serial_lib/device/serial_native.h"

#include <QSerialPortInfo>

namespace lora {

std::vector<PortInfo> list_serial_ports()
{
    std::vector<PortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        // The maker joins the description, "FT232R USB UART, FTDI" for instance; without a
        // description it stands alone, with no comma.
        if (!info.manufacturer().isEmpty())
            description += (description.isEmpty() ? "" : ", ") + info.manufacturer();
        PortInfo p{native::port_name(info).toStdString(), description.toStdString(),
                   info.manufacturer().toStdString(), info.serialNumber().toStdString(), std::nullopt, std::nullopt, std::nullopt};
        if (info.hasVendorIdentifier())
            p.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            p.product_id = info.productIdentifier();
        ports.push_back(std::move(p));
    }
    return ports;
}

}  // namespace lora
