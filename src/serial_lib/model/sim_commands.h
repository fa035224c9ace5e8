#pragma once

// The simulated modules' own small command set, so their settings can be read and changed from
// a terminal without radios. A command is a whole line of its own syntax, "@SIM" first:
//
//   @SIM?                      every setting: "OK SF=7 BW=250 CR=4/5 SUB=240 RSSI=off RATE=9375"
//   @SIM SF=9 BW=125 ...       sets SF (7–12), BW (125, 250, 500 kHz), CR (4/5 … 4/8),
//                              SUB (the sub-packet size, 1 to the buffer) and RSSI (off, dbm256,
//                              half, raw), all or none; the reply is the "@SIM?" line
//
// ending with CR, LF or CR LF. A module takes a line as a command only when it arrives as one
// burst while the module is idle (nothing buffered or on the air, and no data from the host for
// SIM_COMMAND_QUIET before it), so a test's packets (which begin with their magic byte) and a file's
// frames are never taken for one; anything else is aired as data. RATE is the air data rate in
// bit/s that SF, BW and CR give.

#include "serial_lib/base/bytes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lora {

struct LoraSimConfig;

inline constexpr std::string_view SIM_COMMAND_PREFIX = "@SIM";
inline constexpr std::size_t SIM_COMMAND_MAX = 96;   // bytes of a command line, its ending included
// seconds the host sent no data before a command (a command before it does not count): many
// times the idle gap that ends a sub-packet, so a line inside a stream of data is data
inline constexpr double SIM_COMMAND_QUIET = 0.05;

// whether bytes collected so far may still grow into a command line
bool may_become_sim_command(BytesView collected);

// the reply to a command line ("OK …\r\n" or "ERR …\r\n"), its change made to `config`; absent
// when the bytes are no command line at all (they are data)
std::optional<std::string> sim_command_reply(BytesView line, LoraSimConfig& config);

// the air data rate of SF, BW and CR, bit/s (SF × BW / 2^SF × 4 / (4 + CR))
double lora_data_rate_bps(int sf, double bw_khz, int cr);

}  // namespace lora
