#include "settings_store.h"

#include "serial_lib/base/format.h"
#include "serial_lib/packet_test/packet_test_plan.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/sim/builtin_ports.h"
#include "serial_lib/sweep/sweep_plan.h"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <functional>

namespace lora::gui {

namespace {

// no field of the window holds more: a longer stored value is damage
constexpr qsizetype MAX_TEXT = 4096;

QString read(QSettings& store, const char* key, const QString& fallback)
{
    if (!store.contains(key))
        return fallback;
    const QString text = store.value(key).toString();
    return text.size() <= MAX_TEXT ? text : fallback;
}

using Rule = std::function<bool(const std::string&)>;

// the stored value when its field's rule takes it, else the fallback, the key named in `refused`
QString checked(QSettings& store, const char* key, const QString& fallback, const Rule& rule, QStringList& refused)
{
    if (!store.contains(key))
        return fallback;
    const QString text = store.value(key).toString();
    if (text.size() <= MAX_TEXT && rule(text.trimmed().toStdString()))
        return text;
    refused << (store.group().isEmpty() ? QString() : store.group() + "/") + key;
    return fallback;
}

// a packet test's field as its plan takes it, the other fields left at their defaults
Rule packet_test_rule(std::optional<std::string> PacketTestFields::*field)
{
    return [field](const std::string& text) {
        PacketTestFields f;
        f.*field = text;
        return !packet_test_plan(f).error.has_value();
    };
}

Rule sweep_rule(std::optional<std::string> SweepFields::*field)
{
    return [field](const std::string& text) {
        SweepFields f;
        f.*field = text;
        return !sweep_settings(f).error.has_value();
    };
}

// a whole number from `lo` to `hi`
Rule whole_number(long long lo, long long hi)
{
    return [lo, hi](const std::string& text) {
        const auto v = parse_decimal(text);
        return v && *v >= lo && *v <= hi;
    };
}

// a number of ms from 0 up to a day
bool interval_ms(const std::string& text)
{
    const auto v = parse_number(text);
    return v && std::isfinite(*v) && *v >= 0.0 && *v <= 86400000.0;
}

// a baud rate: what the fields offer and any adapter takes, up to 12 Mbaud
const Rule baud_rule = whole_number(1, 12000000);

// a delay of a calibration: finite, from 0 to a minute
bool delay_ms(double v)
{
    return std::isfinite(v) && v >= 0.0 && v <= 60000.0;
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

// a sweep's answers as the settings keep them: "4:18.6;40:55.2:data" (the size, its safe interval
// in ms, and whether it is a file transfer's DATA frame)
QString answers_text(const std::vector<SizeAnswer>& answers)
{
    QStringList parts;
    for (const SizeAnswer& a : answers)
        parts << QString("%1:%2%3").arg(a.size).arg(a.safe_interval_ms, 0, 'g', 10).arg(a.data_frame ? QStringLiteral(":data") : QString());
    return parts.join(';');
}

// what answers_text wrote, each figure within what a sweep can answer; none where anything is off
std::optional<std::vector<SizeAnswer>> parse_answers(const QString& text)
{
    const QStringList parts = text.split(';');
    if (text.isEmpty() || parts.size() > 64)
        return std::nullopt;
    std::vector<SizeAnswer> answers;
    for (const QString& part : parts) {
        const QStringList f = part.split(':');
        SizeAnswer a;
        a.answered = true;
        a.data_frame = f.size() == 3 && f[2] == "data";
        const auto size = parse_decimal(f[0].toStdString());
        if ((f.size() != 2 && !a.data_frame) || !size || *size < static_cast<long long>(TEST_MIN_SIZE) || *size > 65535)
            return std::nullopt;
        const auto ms = parse_number(f[1].toStdString());
        if (!ms || !interval_ms(f[1].toStdString()) || *ms <= 0.0)
            return std::nullopt;
        a.size = *size;
        a.safe_interval_ms = *ms;
        answers.push_back(a);
    }
    return answers;
}

}  // namespace

WindowSettings read_settings(QSettings& store)
{
    WindowSettings s;
    QStringList& refused = s.refused;
    for (auto [device, group] : {std::pair{&s.device_a, "device_a"}, std::pair{&s.device_b, "device_b"}}) {
        store.beginGroup(group);
        // settings written before held the shown name, of the language shown then
        device->port = identity(read(store, "port", device->port));
        device->baud = checked(store, "baud", device->baud, baud_rule, refused);
        device->role = read_role(store, device->role);
        store.endGroup();
    }
    store.beginGroup("packet_test");
    PacketTestSettings& p = s.packet_test;
    p.size = checked(store, "size", p.size, packet_test_rule(&PacketTestFields::size), refused);
    p.count = checked(store, "count", p.count, packet_test_rule(&PacketTestFields::count), refused);
    p.interval = checked(store, "interval", p.interval, packet_test_rule(&PacketTestFields::interval_ms), refused);
    p.duration = checked(store, "duration", p.duration, packet_test_rule(&PacketTestFields::duration), refused);
    store.endGroup();
    store.beginGroup("file_transfer");
    s.file_transfer.slice = checked(store, "slice", s.file_transfer.slice,
                                    whole_number(1, static_cast<long long>(FILE_MAX_PAYLOAD)), refused);
    s.file_transfer.interval = checked(store, "interval", s.file_transfer.interval, interval_ms, refused);
    s.file_transfer.save_folder = read(store, "save_folder", s.file_transfer.save_folder);
    store.endGroup();
    store.beginGroup("rate_sweep");
    RateSweepSettings& r = s.rate_sweep;
    r.sizes = checked(store, "sizes", r.sizes, sweep_rule(&SweepFields::sizes), refused);
    r.data_frame = read(store, "data_frame", r.data_frame ? "1" : "0") != "0";
    r.buffer = checked(store, "buffer", r.buffer, sweep_rule(&SweepFields::buffer), refused);
    r.margin = checked(store, "margin", r.margin, sweep_rule(&SweepFields::margin_pct), refused);
    store.endGroup();
    // the terminal's saved commands: a line that makes no sense is skipped when they are read
    s.terminal.commands = read(store, "terminal/commands", s.terminal.commands);
    // the radio settings, shared by the whole window
    s.radio.radio = RadioChoice::parse_radio_key(read(store, "radio/parameters", s.radio.radio_key()));
    if (const auto region = parse_region(read(store, "radio/region", "none").toStdString()))
        s.radio.region = *region;
    if (const auto rssi = rssi_byte_from_key(read(store, "radio/rssi_byte", "off").toStdString()))
        s.radio.rssi_byte = *rssi;
    else
        refused << "radio/rssi_byte";
    const int stored = store.beginReadArray("calibrations");
    if (stored < 0 || stored > MAX_CALIBRATIONS)
        refused << "calibrations/size";
    const int pairs = std::clamp(stored, 0, MAX_CALIBRATIONS);
    int damaged = 0;
    for (int i = 0; i < pairs; ++i) {
        store.setArrayIndex(i);
        PairCalibration c;
        c.tx = identity(store.value("tx").toString());
        c.rx = identity(store.value("rx").toString());
        bool ok_baud = false, ok_median = false, ok_min = true, ok_p95 = true, ok_packets = true, ok_size = true;
        c.baud = store.value("baud").toInt(&ok_baud);
        c.delay.median_ms = store.value("median_ms").toDouble(&ok_median);
        c.delay.min_ms = store.value("min_ms", 0.0).toDouble(&ok_min);
        c.delay.p95_ms = store.value("p95_ms", 0.0).toDouble(&ok_p95);
        c.delay.packets = store.value("packets", 0).toLongLong(&ok_packets);
        c.delay.size = store.value("size", 4).toLongLong(&ok_size);
        const bool sound = ok_baud && c.baud > 0 && c.baud <= 12000000 && ok_median && ok_min && ok_p95 && ok_packets &&
                           ok_size && delay_ms(c.delay.median_ms) && delay_ms(c.delay.min_ms) &&
                           delay_ms(c.delay.p95_ms) && c.delay.packets >= 0 &&
                           c.delay.size >= static_cast<long long>(TEST_MIN_SIZE) && c.delay.size <= 65535;
        // a damaged entry is forgotten rather than taken off every delay
        if (!c.tx.isEmpty() && !c.rx.isEmpty() && c.tx.size() <= MAX_TEXT && c.rx.size() <= MAX_TEXT && sound)
            s.calibrations.push_back(c);
        else
            ++damaged;
    }
    store.endArray();
    if (damaged > 0)
        refused << "calibrations";
    // the sweeps' answers, each for its pair of ports and radio
    const int sets = store.beginReadArray("sweep_answers");
    if (sets < 0 || sets > MAX_ANSWER_SETS)
        refused << "sweep_answers/size";
    bool unsound = false;
    for (int i = 0; i < std::clamp(sets, 0, MAX_ANSWER_SETS); ++i) {
        store.setArrayIndex(i);
        const QString baud = read(store, "baud", {});
        PairAnswers set{{identity(read(store, "tx", {})), identity(read(store, "rx", {})), baud.toInt()},
                        read(store, "radio", {}),
                        parse_answers(read(store, "answers", {})).value_or(std::vector<SizeAnswer>{})};
        const bool radio_known = set.radio == "unknown" || RadioChoice::parse_radio_key(set.radio).has_value();
        if (set.pair.tx.isEmpty() || set.pair.rx.isEmpty() || !baud_rule(baud.toStdString()) || !radio_known ||
            set.answers.empty())
            unsound = true;  // forgotten: a damaged answer is never offered
        else
            s.sweep_answers.push_back(std::move(set));
    }
    store.endArray();
    if (unsound)
        refused << "sweep_answers";
    s.geometry = store.value("window/geometry").toByteArray();
    return s;
}

namespace {

// `items` as the array `name` in place of what it held, each written by `write` at its index
template <class Item, class Write>
void write_array(QSettings& store, const char* name, const std::vector<Item>& items, Write write)
{
    store.remove(name);
    store.beginWriteArray(name, static_cast<int>(items.size()));
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        store.setArrayIndex(i);
        write(items[static_cast<std::size_t>(i)]);
    }
    store.endArray();
}

// the pair of ports an array entry is kept for
void write_pair(QSettings& store, const PortPair& pair)
{
    store.setValue("tx", pair.tx);
    store.setValue("rx", pair.rx);
    store.setValue("baud", pair.baud);
}

}  // namespace

QString refused_note(const QStringList& refused)
{
    if (refused.isEmpty())
        return {};
    return QCoreApplication::translate("MainWindow", "設定檔裡有不合理的值,已改用預設值: %1").arg(refused.join(", "));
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
    store.setValue("terminal/commands", s.terminal.commands);
    store.setValue("radio/parameters", s.radio.radio_key());
    store.setValue("radio/region", QString::fromStdString(region_key(s.radio.region)));
    store.setValue("radio/rssi_byte", QString::fromLatin1(rssi_byte_key(s.radio.rssi_byte)));
    write_array(store, "calibrations", s.calibrations, [&store](const PairCalibration& c) {
        write_pair(store, {c.tx, c.rx, c.baud});
        store.setValue("min_ms", c.delay.min_ms);
        store.setValue("median_ms", c.delay.median_ms);
        store.setValue("p95_ms", c.delay.p95_ms);
        store.setValue("packets", c.delay.packets);
        store.setValue("size", c.delay.size);
    });
    write_array(store, "sweep_answers", s.sweep_answers, [&store](const PairAnswers& set) {
        write_pair(store, set.pair);
        store.setValue("radio", set.radio);
        store.setValue("answers", answers_text(set.answers));
    });
    store.setValue("window/geometry", s.geometry);
    store.sync();
}

}  // namespace lora::gui
