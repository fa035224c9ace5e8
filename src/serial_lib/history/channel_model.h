#pragma once

// The channel a stored run saw, as a two-state burst-loss model: fitted from the run's packets in
// the order it sent them, kept in a small JSON file the simulator runs on.

#include "serial_lib/base/link_error.h"
#include "serial_lib/base/parsed.h"
#include "serial_lib/history/run_record.h"
#include "serial_lib/model/burst_model.h"
#include "serial_lib/model/lora_model.h"

#include <optional>
#include <string>
#include <string_view>

namespace lora::history {

// the model fitted from a packet test's packets at its interval; none for a run that is no
// packet test, has no interval or no packets
std::optional<BurstModel> run_channel_model(const RunRecord& run);
// the same from a packet test's packets and its interval, seconds
std::optional<BurstModel> packets_channel_model(const std::vector<PacketRecord>& packets, double interval_s);

// "突發遺失: 平均每次 7.2 包, 每 40 s 一次"; empty for a model without bursts
std::string burst_text(const BurstModel& model);

// the model as its file holds it (UTF-8 JSON), naming the run it came from when given
std::string channel_model_to_json(const BurstModel& model, const RunRecord* from = nullptr);
// the model a file's text holds, or why it was refused (malformed, out of bounds, not a model)
Parsed<BurstModel> channel_model_from_json(std::string_view text);

// writes the file whole (replacing it, never half); throws LinkLibraryError
void write_channel_model(const BurstModel& model, const RunRecord& from, const std::string& path);
// reads and checks a file: the model, or why its content was refused; throws LinkLibraryError
// when the file cannot be read
Parsed<BurstModel> read_channel_model(const std::string& path);

// the simulator set to run on the model in the file at `path` (sim --channel, the window's
// built-in pair): the model, or why its content was refused (`config` is then left as it was);
// throws LinkLibraryError when the file cannot be read
Parsed<BurstModel> run_on_channel_model(LoraSimConfig& config, const std::string& path);

// the run as the export file holds it, with its fitted channel under "channel_model" where it
// has one (a reader of runs passes it by)
std::string run_to_json_with_channel(const RunRecord& run);

}  // namespace lora::history
