#pragma once

// the radio's parameters as options: --sf --bw --cr --preamble

#include "options.h"

#include "serial_lib/sim/lora_model.h"

#include <set>
#include <string>

namespace lora::cli {

LoraRadio radio_from(const Options& o, long long default_bw = 125);

// the option names plus the radio's
std::set<std::string> with_radio(std::set<std::string> names);

}  // namespace lora::cli
