#pragma once

// The built-in simulated module pair: two ports inside the program, joined in real time by the
// model of two UART LoRa modules (the tool's default radio, SF7 / 250 kHz), so a first test
// needs neither radios nor virtual serial ports from the operating system. Both panels' port
// lists offer them on every platform; a SerialDevice opens them by name like any port, through
// the port back end this file registers for their names.

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/device/port_backend.h"
#include "serial_lib/device/port_names.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lora {

// the pair's names, and ports as settings remember them: device/port_names.h

// both ports as the port lists show them
std::vector<PortInfo> builtin_ports();

// the model's radio and UART: the simulator's defaults, with the tool's default radio
struct LoraSimConfig;
LoraSimConfig builtin_sim_config(int baud);
// whether the pair's receiving module appends its RSSI byte, and how it states it: for the
// models made from now on (the next time the pair is opened)
enum class RssiByte;
void set_builtin_rssi_byte(RssiByte mode);
// The channel the pair's models run on from the next time the pair is opened: the radio, the
// air channel and the replayed run of `chosen` (the UART and the RSSI byte stay the pair's own);
// `model_file`: the channel model file its air channel came from, to name it.
// reset_builtin_channel: back to the link budget's channel on the tool's default radio.
void set_builtin_channel(const LoraSimConfig& chosen, const std::string& model_file = {});
void reset_builtin_channel();
// what the pair's channel is, to name it: the run it replays, or the channel model file it runs
// on (both empty: the link budget's channel)
struct BuiltinChannelName {
    std::string replay;
    std::string model_file;
};
BuiltinChannelName builtin_channel_name();
// the run the pair's running model replays (the one opened last, while it runs); empty: none
std::string builtin_running_replay();

// the back end of one side of the pair, as a SerialDevice opening it by name gets it
std::unique_ptr<PortBackend> make_builtin_port_backend(int side);

// The one pair of simulated modules of this program. A side is attached while a device has it
// open; the model runs on a thread of its own while either side is attached, and starts afresh
// (empty buffers) once both were let go.
namespace builtin_pair {

// takes a side for a device opened at `baud`; `deliver` gets what that module's UART puts out,
// on the model's thread, until detach() returns. Throws std::runtime_error when the side is open
// already, or when the other side runs at another baud rate.
std::uint64_t attach(int side, int baud, std::function<void(Bytes)> deliver);
void detach(int side, std::uint64_t attachment);

// bytes the host writes to module `side`: returns once they have crossed the UART at its baud
// rate, as a real port's send does
void write(int side, BytesView data);

}  // namespace builtin_pair

}  // namespace lora
