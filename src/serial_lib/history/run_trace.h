#pragma once

// A stored run as the channel it went through: every packet of a packet test (every frame of a
// file transfer that kept them) with its fate, its delay beyond the run's shortest one and its
// RSSI, at the run's interval; and the run's radio, for a replay at its own settings.

#include "serial_lib/base/parsed.h"
#include "serial_lib/history/run_record.h"
#include "serial_lib/model/channel_trace.h"
#include "serial_lib/model/lora_model.h"
#include "serial_lib/radio/lora_radio.h"

#include <optional>
#include <string>

namespace lora::history {

// the run's channel, or why not where it has no interval or no packets to replay
Parsed<ChannelTrace> channel_trace(const RunRecord& run);

// the radio the run had, where its record says it whole
std::optional<LoraRadio> recorded_radio(const RunRecord& run);

// the simulator set to replay `run` (sim --replay, the window's built-in pair): its channel, and
// its radio where the record says it whole (the sub-packet size stays the simulator's); or why
// the run cannot be replayed
Parsed<LoraSimConfig> replay_run(LoraSimConfig config, const RunRecord& run);

// the run in a few words, for naming what replays it: "run 12 (2026-12-19 06:40, packet_test,
// walk)"; an imported run's file name where it has no number here
std::string run_name(const RunRecord& run);

}  // namespace lora::history
