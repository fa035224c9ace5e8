/*
 * Turns a run record into one line of JSON and back, and moves that text to and from disk. Writing
 * goes from write_run_file through run_to_json to write_whole_file. Reading goes from
 * read_run_file to run_from_json, which checks size, syntax, format and version before it walks
 * the fields with a single Reader. The Reader holds the first reason for a failure, and
 * run_from_json hands it on in a Refusal. Bad content is thus returned, while a file that cannot
 * be opened or written throws LinkLibraryError. Writer and reader must agree on keys and on the
 * order inside each list, so change them together.
 */
#include "serial_lib/history/run_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace lora::history {

namespace {

constexpr const char* FORMAT = "lora-uart-tester run";
// The reader takes versions from 1 up to this number and refuses a higher one as newer. After
// raising it, run_from_json still has to understand the layouts of the lower numbers.
constexpr int FORMAT_VERSION = 1;
// bounds of what a run holds: beyond them a file is not one this program wrote
constexpr int MAX_TEXT = 1 << 20;  // characters of any one text
constexpr int MAX_PORTS = 8;
constexpr int MAX_NAMED = 10000;  // settings, figures, values of one interval report

QString q(const std::string& s) { return QString::fromStdString(s); }

// Each entry becomes a two-element list, not an object member: QJsonObject sorts its keys and
// holds each once, which would lose the run's order and merge entries that share a name.
QJsonArray texts_json(const Texts& texts)
{
    QJsonArray a;
    for (const auto& [name, value] : texts)
        a.append(QJsonArray{q(name), q(value)});
    return a;
}

QJsonArray figures_json(const Figures& figures)
{
    QJsonArray a;
    for (const auto& [name, value] : figures)
        a.append(QJsonArray{q(name), value});
    return a;
}

// An absent value is written as null, not left out, so a packet's list keeps its five places and
// the reader can find each value by index.
QJsonValue maybe(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

// the reader: each step checks what it takes and says where it failed
struct Reader {
    // Empty until a check fails; run_from_json passes it to its caller inside the Refusal.
    std::string why;

    // Records the reason only if none is held yet, and returns false so that a check can report
    // and give up in one statement.
    bool fail(const std::string& text)
    {
        if (why.empty())
            why = text;
        return false;
    }

    // A missing key yields an undefined value, which is not a string, so a required text that is
    // absent is refused like one of the wrong type. With `required` false, absence passes and
    // leaves *out as it was, but null is still refused.
    bool text(const QJsonObject& o, const char* key, std::string* out, bool required = true)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() && !required)
            return true;
        if (!v.isString())
            return fail(std::string("\"") + key + "\" must be a text");
        // QString counts UTF-16 units, so a character outside the basic plane counts as two here.
        if (v.toString().size() > MAX_TEXT)
            return fail(std::string("\"") + key + "\" is too long");
        *out = v.toString().toStdString();
        return true;
    }

    // *out is written only on success. The finite test also lets whole() compare and cast without
    // meeting NaN or infinity.
    bool number(const QJsonValue& v, const std::string& what, double* out)
    {
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return fail(what + " must be a number");
        *out = v.toDouble();
        return true;
    }

    // The range is tested before the cast, because converting a double beyond the range of long
    // long is undefined. Both ends are included: with 0 to 100000, the value 16 passes, while
    // 16.5, -1 and 100001 are refused.
    bool whole(const QJsonValue& v, const std::string& what, long long* out, double min, double max)
    {
        double d = 0;
        if (!number(v, what, &d))
            return false;
        if (d != std::floor(d) || d < min || d > max)
            return fail(what + " must be a whole number from " + std::to_string(static_cast<long long>(min)) +
                        " to " + std::to_string(static_cast<long long>(max)));
        *out = static_cast<long long>(d);
        return true;
    }

    // Checks only the container and its length; what the entries hold is left to the caller.
    bool array(const QJsonObject& o, const char* key, QJsonArray* out, qsizetype max)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isArray())
            return fail(std::string("\"") + key + "\" must be a list");
        if (v.toArray().size() > max)
            return fail(std::string("\"") + key + "\" holds more than " + std::to_string(max) + " entries");
        *out = v.toArray();
        return true;
    }

    bool pair(const QJsonValue& v, const std::string& what, std::string* name, QJsonValue* value)
    {
        const QJsonArray a = v.toArray();
        // toArray() gives an empty list for a value of another type, and the length is tested
        // before a[0] and a[1] are touched. The second element's type is the caller's concern:
        // texts() wants a string, figures() a number.
        if (!v.isArray() || a.size() != 2 || !a[0].isString() || a[0].toString().size() > MAX_TEXT)
            return fail(what + " must be [name, value]");
        *name = a[0].toString().toStdString();
        *value = a[1];
        return true;
    }

    // Appends in file order and keeps repeated names. After a failure *out may hold the entries
    // read so far; run_from_json then discards the whole record.
    bool texts(const QJsonObject& o, const char* key, Texts* out)
    {
        QJsonArray a;
        if (!array(o, key, &a, MAX_NAMED))
            return false;
        for (const QJsonValue& v : a) {
            std::string name;
            QJsonValue value;
            if (!pair(v, std::string("an entry of \"") + key + "\"", &name, &value))
                return false;
            if (!value.isString() || value.toString().size() > MAX_TEXT)
                return fail(std::string("the value of \"") + name + "\" in \"" + key + "\" must be a text");
            out->emplace_back(name, value.toString().toStdString());
        }
        return true;
    }

    // Takes a list, not a key, because an interval report sits without a name inside another list.
    // It tests the length itself, since array() has looked only at the outer list.
    bool figures(const QJsonArray& a, const std::string& where, Figures* out)
    {
        if (a.size() > MAX_NAMED)
            return fail(where + " holds more than " + std::to_string(MAX_NAMED) + " entries");
        for (const QJsonValue& v : a) {
            std::string name;
            QJsonValue value;
            double d = 0;
            if (!pair(v, "an entry of " + where, &name, &value) ||
                !number(value, "the value of \"" + name + "\" in " + where, &d))
                return false;
            out->emplace_back(name, d);
        }
        return true;
    }
};

// Has to accept the names outcome_name produces; a new outcome added there but not here would make
// the exported run unreadable.
bool known_outcome(const std::string& outcome)
{
    return outcome == "finished" || outcome == "stopped" || outcome == "send_failed" || outcome == "rx_failed";
}

}  // namespace

// Writes the record as it stands, without checking it. To be readable again it must be complete:
// run_from_json insists on a known kind, a known outcome and a valid start time.
std::string run_to_json(const RunRecord& r)
{
    QJsonObject run{{"kind", q(r.kind)},
                    {"started_at", q(r.started_at)},
                    {"duration_s", r.duration_s},
                    {"program_version", q(r.program_version)},
                    {"machine", q(r.machine)},
                    {"origin", q(r.origin)},
                    {"id", static_cast<double>(r.id)},
                    {"label", q(r.label)},
                    {"notes", q(r.notes)},
                    {"outcome", q(r.outcome)},
                    {"fault", q(r.fault)},
                    {"summary", q(r.summary)},
                    {"baud", r.baud}};
    QJsonArray ports;
    for (const RunPort& p : r.ports) {
        QJsonObject port{{"role", q(p.role)}, {"name", q(p.name)}, {"description", q(p.description)},
                         {"vid_pid", q(p.vid_pid)}, {"serial", q(p.serial)}};
        port.insert("latency_timer_ms", p.latency_timer_ms ? QJsonValue(*p.latency_timer_ms) : QJsonValue(QJsonValue::Null));
        ports.append(port);
    }
    run.insert("ports", ports);
    run.insert("radio", texts_json(r.radio));
    run.insert("settings", texts_json(r.settings));
    run.insert("figures", figures_json(r.figures));
    run.insert("timing", figures_json(r.timing));
    QJsonArray intervals;
    for (const Figures& f : r.intervals)
        intervals.append(figures_json(f));
    run.insert("intervals", intervals);
    // [number, slice, fate, delay_ms, rssi_dbm]: compact, a million of them
    QJsonArray packets;
    for (const PacketRecord& p : r.packets)
        packets.append(QJsonArray{static_cast<double>(p.number),
                                  p.slice ? QJsonValue(static_cast<double>(*p.slice)) : QJsonValue(QJsonValue::Null),
                                  q(p.fate), maybe(p.delay_ms), maybe(p.rssi_dbm)});
    run.insert("packets", packets);
    const QJsonObject file{{"format", FORMAT}, {"version", FORMAT_VERSION}, {"run", run}};
    // The compact form has no line breaks and those inside texts are escaped, so the newline added
    // here is the only one.
    return QJsonDocument(file).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// From the fields onward `ok` carries the state: once it is false, the later steps are skipped and
// in.why holds the reason. The record returned still has the id written in the file, which
// read_run_file needs before it sets it to 0.
Parsed<RunRecord> run_from_json(std::string_view text)
{
    if (static_cast<long long>(text.size()) > MAX_RUN_FILE_BYTES)
        return Refusal{"the file is larger than " + std::to_string(MAX_RUN_FILE_BYTES / (1024 * 1024)) + " MB"};
    QJsonParseError parse{};
    // The length is passed along because a string_view need not end in a zero byte.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &parse);
    if (parse.error != QJsonParseError::NoError)
        return Refusal{"not JSON (" + parse.errorString().toStdString() + " at byte " + std::to_string(parse.offset) + ")"};
    // toString() gives an empty text when "format" is missing or not a string, so those cases are
    // refused here as well.
    if (!doc.isObject() || doc.object().value("format").toString() != QLatin1String(FORMAT))
        return Refusal{"not a run of this program (no \"format\": \"" + std::string(FORMAT) + "\")"};
    const QJsonObject file = doc.object();
    Reader in;
    long long version = 0;
    // The upper bound lies far above FORMAT_VERSION so that a file of version 2 passes this check
    // and gets the clearer message about a newer program below.
    if (!in.whole(file.value("version"), "\"version\"", &version, 1, 1000000))
        return Refusal{in.why};
    if (version > FORMAT_VERSION)
        return Refusal{"the file was written by a newer version of this program (format " + std::to_string(version) + ")"};
    if (!file.value("run").isObject())
        return Refusal{"\"run\" must be an object"};
    const QJsonObject o = file.value("run").toObject();
    RunRecord r;
    long long baud = 0;
    // The chain stops at the first bad field, so `baud` may still be 0 at the cast below. Its
    // upper bound of 100000000 fits an int.
    bool ok = in.text(o, "kind", &r.kind) && in.text(o, "started_at", &r.started_at) &&
              in.number(o.value("duration_s"), "\"duration_s\"", &r.duration_s) &&
              in.text(o, "program_version", &r.program_version) && in.text(o, "machine", &r.machine) &&
              in.text(o, "origin", &r.origin) && in.text(o, "label", &r.label) && in.text(o, "notes", &r.notes) &&
              in.text(o, "outcome", &r.outcome) && in.text(o, "fault", &r.fault) && in.text(o, "summary", &r.summary) &&
              in.whole(o.value("baud"), "\"baud\"", &baud, 0, 100000000);
    r.baud = static_cast<int>(baud);
    if (ok && !known_kind(r.kind))
        ok = in.fail("\"kind\" '" + r.kind + "' is none of packet_test, file_transfer, sweep, calibration");
    if (ok && !known_outcome(r.outcome))
        ok = in.fail("\"outcome\" '" + r.outcome + "' is none of finished, stopped, send_failed, rx_failed");
    // The text is only tested for being a time; the record keeps it exactly as read.
    if (ok && !QDateTime::fromString(QString::fromStdString(r.started_at), Qt::ISODateWithMs).isValid())
        ok = in.fail("\"started_at\" '" + r.started_at + "' is no time");
    if (ok && r.duration_s < 0)
        ok = in.fail("\"duration_s\" must not be negative");
    // The id may be missing and then counts as 0, but a null is refused. The limit 9e15 lies below
    // 2^53 (about 9.007e15), up to which a double holds whole numbers exactly, so ids and packet
    // numbers survive the trip through JSON.
    long long original_id = 0;
    if (ok && o.contains("id"))
        ok = in.whole(o.value("id"), "\"id\"", &original_id, 0, 9e15);
    QJsonArray ports;
    // The assignment inside the condition is intended: `ok` takes the result of array(), and the
    // loop runs only if that succeeded.
    if (ok && (ok = in.array(o, "ports", &ports, MAX_PORTS))) {
        for (const QJsonValue& v : ports) {
            if (!v.isObject()) {
                ok = in.fail("a port must be an object");
                break;
            }
            const QJsonObject p = v.toObject();
            RunPort port;
            ok = in.text(p, "role", &port.role) && in.text(p, "name", &port.name) &&
                 in.text(p, "description", &port.description) && in.text(p, "vid_pid", &port.vid_pid) &&
                 in.text(p, "serial", &port.serial);
            // Null and a missing key both mean that no latency timer was known; the field then
            // stays empty, which is different from 0 ms.
            if (ok && !p.value("latency_timer_ms").isNull() && !p.value("latency_timer_ms").isUndefined()) {
                long long ms = 0;
                ok = in.whole(p.value("latency_timer_ms"), "a port's \"latency_timer_ms\"", &ms, 0, 100000);
                port.latency_timer_ms = static_cast<int>(ms);
            }
            if (!ok)
                break;
            r.ports.push_back(std::move(port));
        }
    }
    ok = ok && in.texts(o, "radio", &r.radio) && in.texts(o, "settings", &r.settings);
    QJsonArray figures, timing, intervals, packets;
    // Each array() call must precede the figures() call that reads its list. For intervals and
    // packets the limit is the byte limit: an entry takes at least one byte, so the size of the
    // text is what bounds them.
    ok = ok && in.array(o, "figures", &figures, MAX_NAMED) && in.figures(figures, "\"figures\"", &r.figures) &&
         in.array(o, "timing", &timing, MAX_NAMED) && in.figures(timing, "\"timing\"", &r.timing) &&
         in.array(o, "intervals", &intervals, MAX_RUN_FILE_BYTES) && in.array(o, "packets", &packets, MAX_RUN_FILE_BYTES);
    // `ok` in the loop condition ends the walk at the first bad report. The partly filled one may
    // have been appended by then, but it goes away with `r`.
    for (qsizetype i = 0; ok && i < intervals.size(); ++i) {
        if (!intervals[i].isArray()) {
            ok = in.fail("an interval report must be a list");
            break;
        }
        Figures f;
        ok = in.figures(intervals[i].toArray(), "an interval report", &f);
        r.intervals.push_back(std::move(f));
    }
    if (ok)
        r.packets.reserve(static_cast<std::size_t>(packets.size()));
    for (qsizetype i = 0; ok && i < packets.size(); ++i) {
        const QJsonArray p = packets[i].toArray();
        // Counts places in the list from 1, so the first entry is "packet 1" in a message whatever
        // number it carries itself.
        const std::string what = "packet " + std::to_string(i + 1);
        // The length is tested before p[2] is read. The fate may be any text of 1 to 32 units;
        // stored_fate_text shows one it does not know as it stands.
        if (!packets[i].isArray() || p.size() != 5 || !p[2].isString() || p[2].toString().isEmpty() ||
            p[2].toString().size() > 32) {
            ok = in.fail(what + " must be [number, slice, fate, delay_ms, rssi_dbm]");
            break;
        }
        PacketRecord packet;
        packet.fate = p[2].toString().toStdString();
        ok = in.whole(p[0], what + "'s number", &packet.number, -1, 9e15);
        if (ok && !p[1].isNull()) {
            long long slice = 0;
            ok = in.whole(p[1], what + "'s slice", &slice, 0, 9e15);
            packet.slice = slice;
        }
        // Handles the two optional measurements alike through a pointer to the field. For [7,
        // null, "good", 42.5, null], delay_ms becomes 42.5 while slice and rssi_dbm stay empty.
        for (const auto& [index, field, name] :
             {std::tuple{3, &packet.delay_ms, "delay"}, std::tuple{4, &packet.rssi_dbm, "RSSI"}}) {
            if (!ok || p[index].isNull())
                continue;
            double d = 0;
            ok = in.number(p[index], what + "'s " + name, &d);
            *field = d;
        }
        if (ok)
            r.packets.push_back(std::move(packet));
    }
    if (!ok)
        return Refusal{in.why};
    r.id = original_id;  // the caller decides what the file's number means here
    return r;
}

// QSaveFile writes to a temporary file that commit() moves over `path`, so a failure leaves the
// earlier file in place. The order of the conditions matters: commit() is reached only after the
// full byte count was accepted.
void write_whole_file(const std::string& path, const std::string& text)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
        throw LinkLibraryError(LinkFault::not_writable, FaultPlace::file, path, file.errorString().toStdString());
}

void write_run_file(const RunRecord& run, const std::string& path)
{
    write_whole_file(path, run_to_json(run));
}

// An unreadable file throws, whereas readable but unacceptable content comes back as a Refusal, so
// callers have two outcomes to handle.
Parsed<RunRecord> read_run_file(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw LinkLibraryError(LinkFault::not_readable, FaultPlace::file, path, file.errorString().toStdString());
    if (file.size() > MAX_RUN_FILE_BYTES)
        return Refusal{"the file is larger than " + std::to_string(MAX_RUN_FILE_BYTES / (1024 * 1024)) + " MB"};
    // Asks for one byte more than allowed: if the file grew after the size check, or reported a
    // smaller size, the surplus byte makes run_from_json refuse it instead of parsing a cut text.
    const QByteArray bytes = file.read(MAX_RUN_FILE_BYTES + 1);
    auto run = run_from_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!run)
        return run;
    // where it came from: the file, and the run it was in the history it left
    std::string came_from = "imported " + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() +
                            " from " + QFileInfo(file).fileName().toStdString();
    // Has to run before the id is cleared below. An id of 0 means the run was not numbered where
    // it came from, and then the bracket is left out, machine included.
    if (run->id > 0)
        came_from += " (run " + std::to_string(run->id) + (run->machine.empty() ? "" : " on " + run->machine) + ")";
    // An origin already present is kept in front, so a run passed on twice lists both imports,
    // oldest first, separated by "; ".
    run->origin = run->origin.empty() ? came_from : run->origin + "; " + came_from;
    run->id = 0;
    return run;
}

}  // namespace lora::history
