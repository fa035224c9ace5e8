/*
 * Fills run records from plans and reports, and turns stored values back into rows and words for
 * display. begin_record opens a record with its start, machine and ports, the add_ functions put
 * in settings, figures, summary and packets for their kind of run, and end_record sets duration
 * and outcome. What passes between them is the record itself, which some of them append to and
 * others partly overwrite, so their order can matter. The fate words written by stored_packets and
 * add_slices are read back by stored_fate and stored_fate_text; change both sides together.
 */
#include "serial_lib/history/run_records.h"

#include "serial_lib/device/adapter_latency.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/device/port_list.h"
#include "serial_lib/history/history_location.h"
#include "serial_lib/sweep/sweep_report.h"

#include <cstdio>
#include <limits>
#include <ctime>

namespace lora::history {

namespace {

// An unmeasured figure is left out altogether, so a reader can tell it from a measured 0.
void put(Figures& f, const char* name, const std::optional<double>& v)
{
    if (v)
        f.emplace_back(name, *v);
}

// the table's figures a stored run keeps, each where measured
template <class T>
void put_figures(Figures& f, const FigureTable<T>& table, const T& t)
{
    // The table decides what is stored: an entry without a `record` name is skipped, and one with
    // a name is stored under it if it has a value.
    for (const Figure<T>& figure : table)
        if (figure.record)
            put(f, figure.record, figure_value(figure, t));
}

// Ten significant digits without trailing zeros: 62.5 gives "62.5" and 250.0 gives "250". The
// rounding also hides the tiny errors of a product such as seconds times 1000. From 1e10 upward
// the text takes the exponent form.
std::string number_text(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// the history's name of a packet's fate ("good" where the per-packet CSV says "ok")
const char* fate_name(PacketFate fate)
{
    return fate == PacketFate::ok ? "good" : fate_key(fate);
}

}  // namespace

// Splits the milliseconds since the epoch into whole seconds and a rest: 1500 gives second 1 and
// 500, so "1970-01-01T00:00:01.500Z". The fixed width makes such texts sort in time order.
std::string utc_time(std::chrono::system_clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    const std::tm* utc = std::gmtime(&seconds);  // a copy at once: the one caller's buffer
    if (utc)
        parts = *utc;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// A run still marked as running is recorded as finished. The names are a stored format:
// known_outcome must accept each of them, or an exported run is refused on import. The last return
// covers a value outside the enumeration.
std::string outcome_name(RunEnd end)
{
    switch (end) {
    case RunEnd::running:
    case RunEnd::finished: return "finished";
    case RunEnd::stopped: return "stopped";
    case RunEnd::send_failed: return "send_failed";
    case RunEnd::rx_failed: return "rx_failed";
    }
    return "finished";
}

// A port that is not in the system's list still gets a record with its role and name; description,
// serial and vid_pid then stay empty. The latency timer is asked for by name in either case.
RunPort describe_port(const std::string& role, const std::string& name)
{
    RunPort port;
    port.role = role;
    port.name = name;
    for (const PortInfo& info : list_serial_ports()) {
        if (info.name != name)
            continue;
        port.description = info.description;
        port.serial = info.serial_number;
        // Both ids are needed to form the text. They are written as four lower-case hex digits
        // each, so 0x0403 and 0x6001 give "0403:6001".
        if (info.vendor_id && info.product_id) {
            char id[16];
            std::snprintf(id, sizeof id, "%04x:%04x", *info.vendor_id, *info.product_id);
            port.vid_pid = id;
        }
        break;
    }
    port.latency_timer_ms = adapter_latency_timer(name);
    return port;
}

// The coding rate is stored as a fraction: a `cr` of 1 becomes "4/5" and 4 becomes "4/8". ldro()
// is a call, so its result at this moment is what gets stored.
Texts radio_texts(const LoraRadio& radio)
{
    return {{"sf", std::to_string(radio.sf)},
            {"bw_khz", number_text(radio.bw_khz)},
            {"cr", "4/" + std::to_string(4 + radio.cr)},
            {"preamble", std::to_string(radio.preamble)},
            {"header", radio.explicit_header ? "explicit" : "implicit"},
            {"crc", radio.crc ? "on" : "off"},
            {"ldro", radio.ldro() ? "on" : "off"},
            {"sub_packet", std::to_string(radio.sub_packet)}};
}

// An empty port name means that side was not used and adds no port; otherwise tx comes before rx.
// The outcome stays empty here and must be set later by end_record or add_packet_test, because
// run_from_json refuses a run without one.
RunRecord begin_record(const std::string& kind, std::chrono::system_clock::time_point started,
                       const std::string& program_version, const std::string& tx_port, const std::string& rx_port,
                       int baud)
{
    RunRecord r;
    r.kind = kind;
    r.started_at = utc_time(started);
    r.program_version = program_version;
    r.machine = machine_name();
    r.baud = baud;
    if (!tx_port.empty())
        r.ports.push_back(describe_port("tx", tx_port));
    if (!rx_port.empty())
        r.ports.push_back(describe_port("rx", rx_port));
    return r;
}

// `started` should be the same moment that was given to begin_record, or duration and start time
// will not fit together.
void end_record(RunRecord& record, std::chrono::system_clock::time_point started, const RunOutcome& outcome)
{
    record.duration_s = std::chrono::duration<double>(std::chrono::system_clock::now() - started).count();
    // The system clock can be set back during a run, which would give a negative duration;
    // run_from_json refuses those, so it is held at 0.
    if (record.duration_s < 0)
        record.duration_s = 0;
    record.outcome = outcome_name(outcome.end);
    record.fault = outcome.fault;
}

// Lists the numbered packets first, then one row per duplicated packet, then the strays. Three
// packets of which the second arrived twice and the third was lost, plus one stray of noise, give
// five rows: 1 good, 2 good, 3 lost, 2 duplicate, -1 noise.
std::vector<PacketRecord> stored_packets(const PacketRecords& records)
{
    std::vector<PacketRecord> rows;
    const std::size_t size = records.size();
    const std::vector<bool> strays = records.foreign_strays();
    // Covers packets and strays but not the duplicate rows, whose number is known only after the
    // loop; the vector grows for them if needed.
    rows.reserve(size + strays.size());
    std::vector<long long> duplicated;
    for (std::size_t i = 0; i < size; ++i) {
        const PacketRow row = records.at(i);
        PacketRecord r;
        r.number = row.number;
        // a duplicated packet's first copy came intact: its fate stays that, and the copy is a
        // row of its own (what a replay of the run takes the packet's fate from)
        r.fate = row.fate == PacketFate::duplicate ? "good" : fate_name(row.fate);
        if (row.fate == PacketFate::duplicate)
            duplicated.push_back(row.number);
        r.delay_ms = row.delay_ms;
        r.rssi_dbm = row.rssi_dbm;
        rows.push_back(std::move(r));
    }
    // The extra row repeats the packet's number and has no delay or RSSI, since those were already
    // stored with the first copy. Counting rows by number alone would therefore count such a
    // packet twice.
    for (const long long n : duplicated)
        rows.push_back(PacketRecord{n, std::nullopt, "duplicate", std::nullopt, std::nullopt});
    for (const bool foreign : strays)
        rows.push_back(PacketRecord{-1, std::nullopt, foreign ? "foreign" : "noise", std::nullopt, std::nullopt});
    return rows;
}

// Figures and timing are emptied before they are filled, so anything put there earlier is lost.
// Settings are kept and gain the link verdict at their end.
void add_packet_test(RunRecord& record, const PacketTestReport& r)
{
    record.summary = r.summary;
    record.outcome = outcome_name(r.outcome.end);
    record.fault = r.outcome.fault;
    record.figures.clear();
    put_figures(record.figures, report_figure_table(), r);
    // Only kinds of damage that occurred are stored; a missing damage_ figure therefore means a
    // count of 0.
    for (std::size_t k = 0; k < DAMAGE_KINDS; ++k)
        if (r.damage[k])
            record.figures.emplace_back(std::string("damage_") + damage_key(static_cast<DamageKind>(k)),
                                        static_cast<double>(r.damage[k]));
    const TimingSummary& t = r.timing;
    Figures& f = record.timing;
    f.clear();
    put_figures(f, timing_figure_table(), t);
    // Unlike the damage counts, this one is stored even when it is 0.
    f.emplace_back("stalls", static_cast<double>(t.stalls.count));
    record.settings.emplace_back("link_verdict", verdict_key(t.verdict));
}

// Appends to the settings already in the record. The optional limits and the adapter delay are
// written only where the plan has them.
void add_packet_test_plan(RunRecord& record, const PacketTestPlan& plan)
{
    Texts& s = record.settings;
    s.emplace_back("size", std::to_string(plan.size));
    // The largest long long stands for a run without a packet limit and is stored as a word, not
    // as a 19-digit number.
    s.emplace_back("count", plan.count == std::numeric_limits<long long>::max() ? "unlimited" : std::to_string(plan.count));
    // The plan holds seconds and the record milliseconds: an interval of 0.05 is stored as "50".
    s.emplace_back("interval_ms", number_text(plan.interval * 1000.0));
    if (plan.duration)
        s.emplace_back("duration_s", number_text(*plan.duration));
    if (plan.settle_limit)
        s.emplace_back("settle_max_s", number_text(*plan.settle_limit));
    if (plan.adapters)
        s.emplace_back("adapter_delay_ms", number_text(plan.adapters->median_ms));
}

// Settings are appended, while summary and figures are replaced. The outcome is not touched, so
// end_record still has to set it.
void add_file_transfer(RunRecord& record, const FileTransferPlan& plan, const FileTransferReport& r,
                       std::uint64_t slices)
{
    record.settings.insert(record.settings.end(), {{"file", plan.path},
                                                   {"slice", std::to_string(plan.slice)},
                                                   {"interval_ms", number_text(plan.interval * 1000.0)},
                                                   {"save_dir", plan.save_dir},
                                                   {"md5", r.sent_md5}});
    if (!r.path.empty())
        record.settings.emplace_back("received_as", r.path);
    record.summary = format_transfer_verdict(r);
    // Figures hold only numbers, so the two yes/no results are stored as 1 and 0.
    record.figures = {{"total_bytes", static_cast<double>(r.total_bytes)},
                      {"sent_bytes", static_cast<double>(r.sent_bytes)},
                      {"received_bytes", static_cast<double>(r.received_bytes)},
                      {"slices", static_cast<double>(slices)},
                      {"complete", r.complete ? 1.0 : 0.0},
                      {"ok", r.ok ? 1.0 : 0.0}};
}

// Appends one packet row per slice, leaving rows already in the record in place.
void add_slices(RunRecord& record, const std::vector<SliceFate>& slices)
{
    record.packets.reserve(record.packets.size() + slices.size());
    for (const SliceFate& s : slices) {
        PacketRecord r;
        // There is no default branch: a fate added to the enumeration without a case here would
        // leave the text empty, and run_from_json refuses a packet with an empty fate.
        switch (s.fate) {
        case SliceFate::Fate::received: r.fate = "received"; break;
        case SliceFate::Fate::missing: r.fate = "missing"; break;
        case SliceFate::Fate::damaged: r.fate = "damaged"; break;
        }
        // A slice number of 0 or less means the frame could not be matched to a slice; the row
        // then keeps number -1 and no slice, which slice_row later turns into its own diagnosis.
        if (s.slice > 0) {
            r.number = s.slice;
            r.slice = s.slice;
        }
        // Delays arrive in seconds and are stored in milliseconds, so 0.125 becomes 125.
        if (s.delay)
            r.delay_ms = *s.delay * 1000.0;
        record.packets.push_back(std::move(r));
    }
}

// Goes the other way from add_slices: a stored slice becomes a row like those of a packet test.
// The record keeps no send time, so sent_at is NaN and must not be used in arithmetic.
PacketRow slice_row(const PacketRecord& slice)
{
    PacketRow r;
    r.number = slice.number;
    r.sent_at = std::numeric_limits<double>::quiet_NaN();
    r.delay_ms = slice.delay_ms;
    const std::optional<PacketFate> fate = stored_fate(slice.fate);
    if (fate == PacketFate::ok) {
        r.fate = PacketFate::ok;
    } else if (fate == PacketFate::lost) {
        r.fate = PacketFate::lost;
        r.cause = LossCause::unknown;
    } else {
        // Takes in whatever is neither received nor missing, including a fate word that
        // stored_fate does not know.
        r.fate = PacketFate::damaged;
        r.diagnosis = slice.slice ? ltr("link", "框的 CRC 錯誤") : ltr("link", "框的 CRC 錯誤,看不出是哪一片");
    }
    return r;
}

// A kind outside the four known ones is returned unchanged, so the caller still has something to
// show.
std::string kind_text(const std::string& kind)
{
    if (kind == KIND_PACKET_TEST)
        return ltr("report", "封包測試");
    if (kind == KIND_FILE_TRANSFER)
        return ltr("report", "檔案傳輸");
    if (kind == KIND_SWEEP)
        return ltr("report", "速率掃描");
    if (kind == KIND_CALIBRATION)
        return ltr("report", "轉接器校正");
    return kind;
}

// Tries the history's own words first, then the keys of fate_key. Words for strays, such as
// "foreign" and "noise", have no PacketFate here, and callers must expect nullopt for them. A new
// PacketFate has to be added to the list below to be recognised.
std::optional<PacketFate> stored_fate(std::string_view key)
{
    if (key == "good" || key == "received")
        return PacketFate::ok;
    if (key == "missing")
        return PacketFate::lost;
    for (const PacketFate f : {PacketFate::in_flight, PacketFate::ok, PacketFate::lost, PacketFate::damaged,
                               PacketFate::late, PacketFate::duplicate})
        if (key == fate_key(f))
            return f;
    return std::nullopt;
}

// Falls through from packet fates to the two stray words, and at last to the stored word itself,
// so an imported run with an unfamiliar fate can still be shown.
std::string stored_fate_text(const std::string& key)
{
    if (const std::optional<PacketFate> f = stored_fate(key))
        return fate_text(*f);
    if (key == "foreign")
        return ltr("link", "外來封包");
    if (key == "noise")
        return ltr("link", "雜訊");
    return key;
}

// The packet size becomes part of each figure's name: an answered size of 32 gives
// size_32_answered = 1, size_32_safe_interval_ms and size_32_throughput_bps. An unanswered size
// stores 0 for the first and omits the other two, so a missing interval is not mistaken for 0 ms.
void add_sweep(RunRecord& record, const std::vector<SizeAnswer>& answers)
{
    for (const SizeAnswer& a : answers) {
        const std::string size = "size_" + std::to_string(a.size) + "_";
        record.figures.emplace_back(size + "answered", a.answered ? 1.0 : 0.0);
        if (a.answered) {
            record.figures.emplace_back(size + "safe_interval_ms", a.safe_interval_ms);
            record.figures.emplace_back(size + "throughput_bps", a.throughput_bps);
        }
        if (a.cost_ms)
            record.figures.emplace_back(size + "cost_ms", *a.cost_ms);
        // The line break goes in front of each answer except the first text in the summary, so
        // none is left at the end.
        if (!record.summary.empty())
            record.summary += '\n';
        record.summary += format_answer(a);
    }
}

// Joins the parts with "; " and leaves out those the run lacks: a baud of 0, an empty radio, label
// or outcome. Line breaks in notes-like texts such as the label become spaces at the end, after
// all parts are in.
std::string run_identity(const RunRecord& r)
{
    std::string line = "lora-uart-tester " + r.program_version + "; " + r.kind + "; " + r.started_at;
    for (const RunPort& p : r.ports)
        line += "; " + p.role + " " + p.name;
    if (r.baud > 0)
        line += "; " + std::to_string(r.baud) + " baud";
    if (!r.radio.empty())
        line += "; " + radio_brief(r.radio);
    for (const auto& [name, value] : r.settings)
        line += "; " + name + " " + value;
    if (!r.label.empty())
        line += "; label " + r.label;
    if (!r.outcome.empty())
        line += "; outcome " + r.outcome;
    // one line, whatever the texts hold
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

// Figures the interval did not measure are missing from the result, so two reports of one run can
// differ in length; look values up by name, not by position.
Figures interval_figures(const IntervalFigures& i)
{
    Figures f;
    put_figures(f, interval_figure_table(), i);
    return f;
}

}  // namespace lora::history
