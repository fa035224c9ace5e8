#include "settings_store.h"

#include "serial_lib/sim/builtin_ports.h"

#include <QSettings>

namespace lora::gui {

namespace {

QString read(QSettings& store, const char* key, const QString& fallback)
{
    return store.contains(key) ? store.value(key).toString() : fallback;
}

// a role stored as its text; anything else leaves the fallback
Role read_role(QSettings& store, Role fallback)
{
    return parse_role(read(store, "role", {}).toStdString()).value_or(fallback);
}

// a port as remembered: its identity, from a name of either language too
QString identity(const QString& port)
{
    return QString::fromStdString(port_identity(port.toStdString()));
}

}  // namespace

WindowSettings read_settings(QSettings& store)
{
    WindowSettings s;
    for (auto [device, group] : {std::pair{&s.device_a, "device_a"}, std::pair{&s.device_b, "device_b"}}) {
        store.beginGroup(group);
        // settings written before held the shown name, of the language shown then
        device->port = identity(read(store, "port", device->port));
        device->baud = read(store, "baud", device->baud);
        device->role = read_role(store, device->role);
        store.endGroup();
    }
    store.beginGroup("packet_test");
    s.packet_test.size = read(store, "size", s.packet_test.size);
    s.packet_test.count = read(store, "count", s.packet_test.count);
    s.packet_test.interval = read(store, "interval", s.packet_test.interval);
    s.packet_test.duration = read(store, "duration", s.packet_test.duration);
    store.endGroup();
    store.beginGroup("file_transfer");
    s.file_transfer.slice = read(store, "slice", s.file_transfer.slice);
    s.file_transfer.interval = read(store, "interval", s.file_transfer.interval);
    s.file_transfer.save_folder = read(store, "save_folder", s.file_transfer.save_folder);
    store.endGroup();
    store.beginGroup("rate_sweep");
    RateSweepSettings& r = s.rate_sweep;
    r.sizes = read(store, "sizes", r.sizes);
    r.data_frame = read(store, "data_frame", r.data_frame ? "1" : "0") != "0";
    r.buffer = read(store, "buffer", r.buffer);
    r.margin = read(store, "margin", r.margin);
    store.endGroup();
    // the radio settings, shared by the whole window
    s.radio.radio = RadioChoice::parse_radio_key(read(store, "radio/parameters", s.radio.radio_key()));
    if (const auto region = parse_region(read(store, "radio/region", "none").toStdString()))
        s.radio.region = *region;
    const int pairs = store.beginReadArray("calibrations");
    for (int i = 0; i < pairs; ++i) {
        store.setArrayIndex(i);
        PairCalibration c;
        c.tx = identity(store.value("tx").toString());
        c.rx = identity(store.value("rx").toString());
        bool ok_baud = false, ok_median = false;
        c.baud = store.value("baud").toInt(&ok_baud);
        c.delay.median_ms = store.value("median_ms").toDouble(&ok_median);
        c.delay.min_ms = store.value("min_ms").toDouble();
        c.delay.p95_ms = store.value("p95_ms").toDouble();
        c.delay.packets = store.value("packets").toLongLong();
        c.delay.size = store.value("size", 4).toLongLong();
        // a damaged entry is forgotten rather than taken off every delay
        if (!c.tx.isEmpty() && !c.rx.isEmpty() && ok_baud && ok_median && c.delay.median_ms >= 0)
            s.calibrations.push_back(c);
    }
    store.endArray();
    s.geometry = store.value("window/geometry").toByteArray();
    return s;
}

void write_settings(QSettings& store, const WindowSettings& s)
{
    for (auto [device, group] : {std::pair{&s.device_a, "device_a"}, std::pair{&s.device_b, "device_b"}}) {
        store.beginGroup(group);
        store.setValue("port", device->port);
        store.setValue("baud", device->baud);
        store.setValue("role", QString::fromStdString(role_text(device->role)));
        store.endGroup();
    }
    store.beginGroup("packet_test");
    store.setValue("size", s.packet_test.size);
    store.setValue("count", s.packet_test.count);
    store.setValue("interval", s.packet_test.interval);
    store.setValue("duration", s.packet_test.duration);
    store.endGroup();
    store.beginGroup("file_transfer");
    store.setValue("slice", s.file_transfer.slice);
    store.setValue("interval", s.file_transfer.interval);
    store.setValue("save_folder", s.file_transfer.save_folder);
    store.endGroup();
    store.beginGroup("rate_sweep");
    const RateSweepSettings& r = s.rate_sweep;
    store.setValue("sizes", r.sizes);
    store.setValue("data_frame", r.data_frame ? "1" : "0");
    store.setValue("buffer", r.buffer);
    store.setValue("margin", r.margin);
    store.endGroup();
    store.setValue("radio/parameters", s.radio.radio_key());
    store.setValue("radio/region", QString::fromStdString(region_key(s.radio.region)));
    store.remove("calibrations");
    store.beginWriteArray("calibrations", static_cast<int>(s.calibrations.size()));
    for (int i = 0; i < static_cast<int>(s.calibrations.size()); ++i) {
        const PairCalibration& c = s.calibrations[static_cast<std::size_t>(i)];
        store.setArrayIndex(i);
        store.setValue("tx", c.tx);
        store.setValue("rx", c.rx);
        store.setValue("baud", c.baud);
        store.setValue("min_ms", c.delay.min_ms);
        store.setValue("median_ms", c.delay.median_ms);
        store.setValue("p95_ms", c.delay.p95_ms);
        store.setValue("packets", c.delay.packets);
        store.setValue("size", c.delay.size);
    }
    store.endArray();
    store.setValue("window/geometry", s.geometry);
    store.sync();
}

}  // namespace lora::gui
