#include "radio_options.h"

#include "serial_lib/base/texts.h"

namespace lora::cli {

LoraRadio radio_from(const Options& o)
{
    LoraRadio r = air_parameters_from(o);
    r.sub_packet = static_cast<int>(sub_packet_option(o, r.sub_packet, RADIO_SUB_PACKET_MIN, RADIO_SUB_PACKET_MAX));
    return r;
}

LoraRadio air_parameters_from(const Options& o)
{
    LoraRadio r = tool_default_radio();
    r.sf = static_cast<int>(o.integer("sf", r.sf, RADIO_SF_MIN, RADIO_SF_MAX));
    r.bw_khz = static_cast<double>(o.integer("bw", static_cast<long long>(r.bw_khz),
                                             static_cast<long long>(RADIO_BANDWIDTHS_KHZ.front()),
                                             static_cast<long long>(RADIO_BANDWIDTHS_KHZ.back())));
    r.cr = static_cast<int>(o.integer("cr", r.cr + 4, RADIO_CR_MIN + 4, RADIO_CR_MAX + 4)) - 4;
    r.preamble = static_cast<int>(o.integer("preamble", r.preamble, RADIO_PREAMBLE_MIN, RADIO_PREAMBLE_MAX));
    if (const auto problem = radio_problem(r); problem && problem->parameter == RadioParameter::bandwidth)
        throw UsageError(ltr("cli", "--bw 必須是 125、250 或 500"));
    return r;
}

bool air_parameters_given(const Options& o)
{
    return o.value("sf") || o.value("bw") || o.value("cr") || o.value("preamble");
}

std::optional<LoraRadio> radio_if_given(const Options& o)
{
    if (!air_parameters_given(o) && !o.value("sub-packet") && !o.value("subpacket"))
        return std::nullopt;
    return radio_from(o);
}

long long sub_packet_option(const Options& o, long long fallback, long long min, long long max)
{
    if (o.value("sub-packet") && o.value("subpacket"))
        throw UsageError(ltr("cli", "--sub-packet 與 --subpacket 是同一個選項,只能給一次"));
    return o.integer(o.value("subpacket") ? "subpacket" : "sub-packet", fallback, min, max);
}

RegionRule region_from(const Options& o)
{
    if (o.value("duty") && o.value("dwell"))
        throw UsageError(ltr("cli", "--duty 與 --dwell 不能一起使用"));
    if (o.value("duty"))
        return RegionRule::duty_cycle(o.real("duty", 100.0, 0.001, 100.0));
    if (o.value("dwell"))
        return RegionRule::dwell(o.real("dwell", 400.0, 1.0, 100000.0));
    return RegionRule::none_rule();
}

std::set<std::string> with_radio(std::set<std::string> names)
{
    names.insert({"sf", "bw", "cr", "preamble", "sub-packet", "subpacket"});
    return names;
}

RssiByte rssi_byte_from(const Options& o)
{
    const auto given = o.value("rssi-byte");
    if (!given)
        return RssiByte::off;
    const auto mode = rssi_byte_from_key(*given);
    if (!mode)
        throw UsageError(fill(ltr("cli", "--rssi-byte 要是 dbm256、half、raw 或 off (收到 '%1')"), {*given}));
    return *mode;
}

}  // namespace lora::cli
