/*
 * Turns the packet records of a packet test into a burst loss model, stores and reads that model
 * as JSON, and sets it as the channel of a simulator config. On the way in, records are reduced to
 * one observation per packet number, in order, before fit_burst_model() sees them. On the way
 * back, a model must pass the format, version, field and bounds checks before a caller gets it.
 * Unfit content comes back as a Refusal, while a file that cannot be opened throws.
 */
#include "serial_lib/history/channel_model.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/history/run_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <map>

namespace lora::history {

namespace {

constexpr const char* FORMAT = "lora-uart-tester channel model";
constexpr int FORMAT_VERSION = 1;
constexpr qint64 MAX_MODEL_FILE_BYTES = 1024 * 1024;
constexpr qsizetype MAX_QUANTILES = 1001;

QJsonArray numbers_json(const std::vector<double>& v)
{
    QJsonArray a;
    for (double x : v)
        a.append(x);
    return a;
}

QJsonObject state_json(const ChannelState& s)
{
    return QJsonObject{{"loss", s.loss}, {"mean_s", s.mean_s}};
}

bool read_state(const QJsonValue& v, ChannelState* out)
{
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    if (!o.value("loss").isDouble() || !o.value("mean_s").isDouble())
        return false;
    *out = {o.value("loss").toDouble(), o.value("mean_s").toDouble()};
    return true;
}

// An absent or null list is accepted and leaves the output empty; a list that is present must hold
// numbers only, at most MAX_QUANTILES of them.
bool read_numbers(const QJsonValue& v, std::vector<double>* out)
{
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isArray() || v.toArray().size() > MAX_QUANTILES)
        return false;
    for (const QJsonValue& x : v.toArray()) {
        if (!x.isDouble())
            return false;
        out->push_back(x.toDouble());
    }
    return true;
}

QJsonObject model_object(const BurstModel& m, const RunRecord* from)
{
    // The loss rate here, and the burst figures and from_run below, are for whoever reads the
    // file: channel_model_from_json() ignores them, so editing them does not change the model.
    // Counts are stored as doubles, exact up to 2^53.
    QJsonObject o{{"format", FORMAT},
                  {"version", FORMAT_VERSION},
                  {"interval_ms", m.interval_s * 1000.0},
                  {"packets", static_cast<double>(m.packets)},
                  {"loss_rate", m.loss_rate()},
                  {"good", state_json(m.good)},
                  {"bad", m.bad ? QJsonValue(state_json(*m.bad)) : QJsonValue(QJsonValue::Null)},
                  {"extra_delay_ms", numbers_json(m.extra_delay_ms)},
                  {"rssi_dbm", numbers_json(m.rssi_dbm)}};
    if (m.bad) {
        o.insert("mean_burst_packets", m.mean_burst_packets());
        o.insert("burst_every_s", m.burst_every_s());
    }
    if (from) {
        o.insert("from_run", QJsonObject{{"id", static_cast<double>(from->id)},
                                         {"started_at", QString::fromStdString(from->started_at)},
                                         {"label", QString::fromStdString(from->label)}});
    }
    return o;
}

// the figure for a text: one decimal below 100, whole above
std::string figure(double v)
{
    // 12.34 becomes "12.3" and 250.4 becomes "250".
    return format_fixed(v, v < 100 ? 1 : 0);
}

}  // namespace

// Gives no model for a run of another kind, one without packets, or one whose settings hold no
// readable interval_ms, since the fit needs the time between packets. The setting is in
// milliseconds, the fit takes seconds.
std::optional<BurstModel> run_channel_model(const RunRecord& run)
{
    if (run.kind != KIND_PACKET_TEST || run.packets.empty())
        return std::nullopt;
    std::optional<double> interval_ms;
    for (const auto& [name, value] : run.settings)
        if (name == "interval_ms")
            interval_ms = parse_number(value);
    if (!interval_ms)
        return std::nullopt;
    return packets_channel_model(run.packets, *interval_ms / 1000.0);
}

std::optional<BurstModel> packets_channel_model(const std::vector<PacketRecord>& packets, double interval_s)
{
    if (!std::isfinite(interval_s) || interval_s <= 0)
        return std::nullopt;
    // by packet number: the first arrival of each, lost where none came
    std::map<long long, PacketObservation> by_number;
    for (const PacketRecord& p : packets) {
        // an arrival that was none of the run's packets says nothing of the channel; a packet
        // that came twice came
        if (p.number < 0 || p.fate == "foreign" || p.fate == "noise")
            continue;
        const bool lost = p.fate == "lost";
        // try_emplace leaves an existing entry alone, so "added" tells the first record of a
        // number from a repeat.
        auto [it, added] = by_number.try_emplace(p.number, PacketObservation{lost, std::nullopt, std::nullopt});
        // A repeat matters only when it is an arrival and the number has counted as lost so far.
        // Records lost, good, good for one number thus end as arrived, with the delay and RSSI of
        // the first good one.
        if (!added && (lost || !it->second.lost))
            continue;
        it->second.lost = lost;
        // Any other fate that is not lost still counts as arrived, but adds no delay or RSSI to
        // the observations.
        if (p.fate == "good" || p.fate == "late" || p.fate == "duplicate") {
            it->second.delay_ms = p.delay_ms;
            it->second.rssi_dbm = p.rssi_dbm;
        }
    }
    if (by_number.empty())
        return std::nullopt;
    // every number up to the last was sent: one with no record never arrived
    const long long first = by_number.begin()->first, last = by_number.rbegin()->first;
    // Starts with everything lost, then fills in what was observed: records for 3, 4 and 7 give
    // five entries, with 5 and 6 lost. Numbers before the first record are not counted. The order
    // matters, as bursts show only in consecutive packets.
    std::vector<PacketObservation> sent(static_cast<std::size_t>(last - first + 1), PacketObservation{true, {}, {}});
    for (const auto& [number, observed] : by_number)
        sent[static_cast<std::size_t>(number - first)] = observed;
    return fit_burst_model(sent, interval_s);
}

std::string burst_text(const BurstModel& m)
{
    // Without a bad state there are no bursts to describe, and the text is empty.
    if (!m.bad)
        return {};
    return fill(ltr("link", "突發遺失: 平均每次 %1 包, 每 %2 s 一次"), {figure(m.mean_burst_packets()), figure(m.burst_every_s())});
}

std::string channel_model_to_json(const BurstModel& model, const RunRecord* from)
{
    return QJsonDocument(model_object(model, from)).toJson(QJsonDocument::Indented).toStdString();
}

Parsed<BurstModel> channel_model_from_json(std::string_view text)
{
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (doc.isNull())
        return Refusal{"not JSON: " + error.errorString().toStdString()};
    // A document whose top level is an array gives an empty object here, and so fails the format
    // check.
    const QJsonObject o = doc.object();
    if (o.value("format").toString() != QLatin1String(FORMAT))
        return Refusal{"not a channel model file"};
    // A missing version reads as 0 and is refused like any other mismatch.
    if (o.value("version").toInt() != FORMAT_VERSION)
        return Refusal{"a channel model of another version (" + std::to_string(o.value("version").toInt()) + ")"};
    BurstModel m;
    // A missing interval becomes -0.001 s, not a plausible value, and goes on to the bounds check
    // below.
    m.interval_s = o.value("interval_ms").toDouble(-1.0) / 1000.0;
    m.packets = static_cast<long long>(o.value("packets").toDouble(0.0));
    ChannelState bad;
    // "bad" must be present: null means a model with no bad state, while a missing key is
    // undefined, not null, and fails in read_state(). The comma expression sets m.bad only after
    // both its numbers were read.
    const bool states = read_state(o.value("good"), &m.good) &&
                        (o.value("bad").isNull() || (read_state(o.value("bad"), &bad) && (m.bad = bad, true)));
    if (!states || !read_numbers(o.value("extra_delay_ms"), &m.extra_delay_ms) ||
        !read_numbers(o.value("rssi_dbm"), &m.rssi_dbm))
        return Refusal{"a field of the model is missing or not a number"};
    // The fields have the right types by now; this checks their values, so a file edited by hand
    // passes the same bounds as a written one.
    if (const auto problem = burst_model_problem(m))
        return Refusal{"the model's " + *problem + " is out of bounds"};
    return m;
}

void write_channel_model(const BurstModel& model, const RunRecord& from, const std::string& path)
{
    write_whole_file(path, channel_model_to_json(model, &from));
}

Parsed<BurstModel> read_channel_model(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw LinkLibraryError(LinkFault::not_readable, FaultPlace::file, path, file.errorString().toStdString());
    // Asks for one byte more than allowed: a file of exactly 1048576 bytes passes, a longer one
    // shows itself by the extra byte without being read whole.
    const QByteArray bytes = file.read(MAX_MODEL_FILE_BYTES + 1);
    if (bytes.size() > MAX_MODEL_FILE_BYTES)
        return Refusal{"the file is larger than a channel model can be"};
    return channel_model_from_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Adds the fitted model to the run's own JSON under "channel_model"; a run that gives no model
// keeps its plain text unchanged. from is null because the surrounding object already is that run.
std::string run_to_json_with_channel(const RunRecord& run)
{
    const std::string plain = run_to_json(run);
    const auto model = run_channel_model(run);
    if (!model)
        return plain;
    QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(plain)).object();
    o.insert("channel_model", model_object(*model, nullptr));
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

Parsed<BurstModel> run_on_channel_model(LoraSimConfig& config, const std::string& path)
{
    auto model = read_channel_model(path);
    // The config changes only when a model was read; after a refusal or a throw its channel stays
    // as it was.
    if (model)
        config.channel = burst_channel(*model);
    return model;
}

}  // namespace lora::history
