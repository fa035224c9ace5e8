#include "serial_lib/history/run_trace.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/history/run_records.h"

#include <algorithm>
#include <map>

namespace lora::history {

namespace {

const std::string* text_of(const Texts& texts, const std::string& name)
{
    for (const auto& [key, value] : texts)
        if (key == name)
            return &value;
    return nullptr;
}

std::optional<TraceFate> trace_fate(const std::string& fate)
{
    // a packet test's fates, and a file transfer's per slice
    if (fate == "good" || fate == "late" || fate == "received")
        return TraceFate::arrived;
    if (fate == "damaged")
        return TraceFate::damaged;
    if (fate == "lost" || fate == "missing")
        return TraceFate::lost;
    return std::nullopt;  // duplicates, foreign packets and noise are no packet of the run's
}

}  // namespace

Parsed<ChannelTrace> channel_trace(const RunRecord& run)
{
    const std::string* interval = text_of(run.settings, "interval_ms");
    const auto interval_ms = interval ? parse_number(*interval) : std::nullopt;
    if (!interval_ms || *interval_ms <= 0)
        return Refusal{fill(ltr("link", "%1 沒有記下大於 0 的間隔,無法重播"), {run_name(run)})};
    // each packet number's first fate: a duplicate or a late copy does not change it
    std::map<long long, const PacketRecord*> by_number;
    for (const PacketRecord& p : run.packets)
        if (p.number >= 0 && trace_fate(p.fate))
            by_number.emplace(p.number, &p);
    if (by_number.empty())
        return Refusal{fill(ltr("link", "%1 沒有逐包的紀錄,無法重播"), {run_name(run)})};
    // the delays that are the packet's own: a file's damaged frame is given to a slice by the seq
    // it carried, which the damage may have changed, so its delay may be another slice's (a frame
    // seconds later named as an early slice would replay as a stall of seconds)
    const bool file = run.kind == KIND_FILE_TRANSFER;
    const auto own_delay = [file](const PacketRecord& p) -> std::optional<double> {
        if (p.fate == "lost" || (file && p.fate == "damaged"))
            return std::nullopt;
        return p.delay_ms;
    };
    std::optional<double> best_ms;
    for (const auto& [number, p] : by_number)
        if (const auto delay = own_delay(*p))
            best_ms = std::min(best_ms.value_or(*delay), *delay);
    ChannelTrace trace;
    trace.source = run_name(run);
    trace.interval_s = *interval_ms / 1000.0;
    const long long last = by_number.rbegin()->first;
    trace.packets.resize(static_cast<std::size_t>(last + 1));
    for (long long n = 0; n <= last; ++n) {
        TracePacket& t = trace.packets[static_cast<std::size_t>(n)];
        t.sent_s = static_cast<double>(n) * trace.interval_s;
        const auto found = by_number.find(n);
        if (found == by_number.end())
            continue;  // a frame the record keeps no fate of (a file's announcement) went through
        const PacketRecord& p = *found->second;
        t.fate = *trace_fate(p.fate);
        if (const auto delay = own_delay(p); delay && best_ms)
            t.extra_delay_s = std::max(0.0, *delay - *best_ms) / 1000.0;
        t.rssi_dbm = p.rssi_dbm;
    }
    return trace;
}

std::optional<LoraRadio> recorded_radio(const RunRecord& run)
{
    const auto number = [&run](const char* name) -> std::optional<double> {
        const std::string* text = text_of(run.radio, name);
        return text ? parse_number(*text) : std::nullopt;
    };
    const std::string* cr = text_of(run.radio, "cr");
    const auto sf = number("sf"), bw = number("bw_khz"), preamble = number("preamble");
    if (!sf || !bw || !preamble || !cr || cr->size() < 3 || cr->compare(0, 2, "4/") != 0)
        return std::nullopt;
    const auto denominator = parse_number(cr->substr(2));
    if (!denominator)
        return std::nullopt;
    LoraRadio radio;
    radio.sf = static_cast<int>(*sf);
    radio.bw_khz = *bw;
    radio.cr = static_cast<int>(*denominator) - 4;
    radio.preamble = static_cast<int>(*preamble);
    if (const std::string* header = text_of(run.radio, "header"))
        radio.explicit_header = *header != "implicit";
    if (const std::string* crc = text_of(run.radio, "crc"))
        radio.crc = *crc != "off";
    if (const std::string* ldro = text_of(run.radio, "ldro"))
        radio.low_data_rate = *ldro == "on";
    // runs stored before the sub-packet was kept: the tool's default
    if (const auto sub_packet = number("sub_packet"))
        radio.sub_packet = static_cast<int>(*sub_packet);
    if (radio_problem(radio))
        return std::nullopt;
    return radio;
}

Parsed<LoraSimConfig> replay_run(LoraSimConfig config, const RunRecord& run)
{
    auto trace = channel_trace(run);
    if (!trace)
        return Refusal{trace.why()};
    // the run's air; the sub-packet size stays the simulated modules' own
    const int sub_packet = config.radio.sub_packet;
    config.radio = recorded_radio(run).value_or(config.radio);
    config.radio.sub_packet = sub_packet;
    config.replay = std::make_shared<const ChannelTrace>(std::move(*trace));
    return config;
}

std::string run_name(const RunRecord& run)
{
    std::string when = run.started_at.substr(0, 16);
    std::replace(when.begin(), when.end(), 'T', ' ');
    std::string what = when + ", " + kind_text(run.kind);
    if (!run.label.empty())
        what += ", " + run.label;
    if (run.id > 0)
        return fill(ltr("link", "紀錄 %1 (%2)"), {std::to_string(run.id), what});
    return fill(ltr("link", "匯出的紀錄 (%1)"), {what});
}

}  // namespace lora::history
