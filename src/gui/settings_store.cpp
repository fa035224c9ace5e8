#include "settings_store.h"

#include <QSettings>

namespace lora::gui {

namespace {

QString read(QSettings& store, const char* key, const QString& fallback)
{
    return store.contains(key) ? store.value(key).toString() : fallback;
}

}  // namespace

WindowSettings read_settings(QSettings& store)
{
    WindowSettings s;
    for (auto [device, group] : {std::pair{&s.device_a, "device_a"}, std::pair{&s.device_b, "device_b"}}) {
        store.beginGroup(group);
        device->port = read(store, "port", device->port);
        device->baud = read(store, "baud", device->baud);
        device->role = read(store, "role", device->role);
        store.endGroup();
    }
    store.beginGroup("packet_test");
    s.packet_test.size = read(store, "size", s.packet_test.size);
    s.packet_test.count = read(store, "count", s.packet_test.count);
    s.packet_test.interval = read(store, "interval", s.packet_test.interval);
    store.endGroup();
    store.beginGroup("file_transfer");
    s.file_transfer.slice = read(store, "slice", s.file_transfer.slice);
    s.file_transfer.interval = read(store, "interval", s.file_transfer.interval);
    s.file_transfer.save_folder = read(store, "save_folder", s.file_transfer.save_folder);
    store.endGroup();
    s.geometry = store.value("window/geometry").toByteArray();
    return s;
}

void write_settings(QSettings& store, const WindowSettings& s)
{
    for (auto [device, group] : {std::pair{&s.device_a, "device_a"}, std::pair{&s.device_b, "device_b"}}) {
        store.beginGroup(group);
        store.setValue("port", device->port);
        store.setValue("baud", device->baud);
        store.setValue("role", device->role);
        store.endGroup();
    }
    store.beginGroup("packet_test");
    store.setValue("size", s.packet_test.size);
    store.setValue("count", s.packet_test.count);
    store.setValue("interval", s.packet_test.interval);
    store.endGroup();
    store.beginGroup("file_transfer");
    store.setValue("slice", s.file_transfer.slice);
    store.setValue("interval", s.file_transfer.interval);
    store.setValue("save_folder", s.file_transfer.save_folder);
    store.endGroup();
    store.setValue("window/geometry", s.geometry);
    store.sync();
}

}  // namespace lora::gui
