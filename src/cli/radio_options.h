#pragma once

// the radio's parameters as options: --sf --bw --cr --preamble --sub-packet (or --subpacket)

#include "options.h"

#include "serial_lib/radio/interval_advice.h"
#include "serial_lib/protocol/rssi.h"
#include "serial_lib/radio/lora_radio.h"

#include <optional>
#include <set>
#include <string>

namespace lora::cli {

// unset parameters are the tool's default radio (tool_default_radio: SF7, 250 kHz, CR 4/5,
// preamble 8, sub-packet 240); each one given must be within a module's values (radio_problem)
LoraRadio radio_from(const Options& o);
// the same without the sub-packet (the tool's default): the simulator's modules cut at a size of
// their own, which may be longer than one air packet carries
LoraRadio air_parameters_from(const Options& o);
// any of --sf --bw --cr --preamble was given
bool air_parameters_given(const Options& o);
// the radio where any of its parameters was given (the rest the tool's default), else absent
std::optional<LoraRadio> radio_if_given(const Options& o);

// --sub-packet N, which users also type --subpacket: the value of whichever was given (both at
// once is an error), between `min` and `max`, else `fallback`
long long sub_packet_option(const Options& o, long long fallback, long long min, long long max);

// --duty PCT or --dwell MS: the regional limit (none without either)
RegionRule region_from(const Options& o);

// --rssi-byte dbm256|half|raw: the byte the RX module appends behind every packet (off without it)
RssiByte rssi_byte_from(const Options& o);

// the option names plus the radio's
std::set<std::string> with_radio(std::set<std::string> names);

}  // namespace lora::cli
