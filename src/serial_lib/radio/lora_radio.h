#pragma once

// A UART LoRa module's radio: its settings, the values they may take, the time one packet is on
// the air, and the radio this tool assumes when nobody entered one. The module model, the sweep,
// the window's radio dialog and the command line's radio options all take it from here.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace lora {

struct LoraRadio {
    int sf = 7;               // spreading factor, RADIO_SF_MIN–RADIO_SF_MAX
    double bw_khz = 125.0;    // one of RADIO_BANDWIDTHS_KHZ (the chip's power-on value; the tool's is 250)
    int cr = 1;               // coding rate 4/(4+cr): 1 = 4/5 … 4 = 4/8
    int preamble = 8;         // programmed preamble symbols, RADIO_PREAMBLE_MIN–RADIO_PREAMBLE_MAX
    bool explicit_header = true;
    bool crc = true;
    // low-data-rate optimisation: absent = on exactly when a symbol lasts 16 ms or more
    std::optional<bool> low_data_rate;
    // the module's sub-packet size, RADIO_SUB_PACKET_MIN–RADIO_SUB_PACKET_MAX: data longer than
    // this goes on the air as several packets, each with its own preamble and header
    int sub_packet = 240;

    double symbol_time() const;  // seconds
    bool ldro() const;
};

// The values a module's radio takes, each with why it stops there:
// SF 6 works only without a header, which a module in transparent mode always sends, and no
// module goes past SF 12;
inline constexpr int RADIO_SF_MIN = 7;
inline constexpr int RADIO_SF_MAX = 12;
// the bandwidths the modules offer (the chip's narrower ones are too slow for a UART link);
inline constexpr std::array<double, 3> RADIO_BANDWIDTHS_KHZ = {125.0, 250.0, 500.0};
// the four coding rates 4/5 … 4/8 the chip has;
inline constexpr int RADIO_CR_MIN = 1;
inline constexpr int RADIO_CR_MAX = 4;
// the chip's preamble register holds 16 bits, and a receiver needs at least 6 symbols to lock on.
inline constexpr int RADIO_PREAMBLE_MIN = 6;
inline constexpr int RADIO_PREAMBLE_MAX = 65535;
// A LoRa packet's length field is one byte, so no sub-packet carries more than 255 bytes; the
// modules offer a few sizes below that (commonly 32, 64, 128, 200, 240), and any size down to one
// byte is a split the air time can be told for.
inline constexpr int RADIO_SUB_PACKET_MIN = 1;
inline constexpr int RADIO_SUB_PACKET_MAX = 255;

enum class RadioParameter { spreading_factor, bandwidth, coding_rate, preamble, sub_packet };

// the first parameter outside its values, or absent when the radio is one a module can be
struct RadioProblem {
    RadioParameter parameter;
    std::string text;  // "SF 6 (7–12)", "preamble 3 (6–65535)": the same in every language
};
std::optional<RadioProblem> radio_problem(const LoraRadio& radio);

// The radio this tool assumes until the user enters the modules' own: SF7, 250 kHz, CR 4/5,
// preamble 8, sub-packets of 240 bytes, which carries the default plans (a 4-byte packet every 100 ms, a 32-byte slice
// every 80 ms) with room to spare. The built-in simulated pair, the simulator and the command
// line's radio options start from it, and the window offers it on a first start.
LoraRadio tool_default_radio();

// LoRa time on air of one air packet with `payload_bytes` bytes, in seconds (SX127x datasheet
// formula: preamble + 4.25 symbols, then 8 + max(ceil((8PL − 4SF + 28 + 16CRC − 20IH) /
// (4(SF − 2DE))) × (CR + 4), 0) payload symbols), however long the radio's sub-packet
double lora_packet_airtime(const LoraRadio& radio, std::size_t payload_bytes);
// the payload symbol count of that formula
long long lora_payload_symbols(const LoraRadio& radio, std::size_t payload_bytes);

// how many air packets `bytes` written to the module make: one per started sub-packet (one for
// nothing at all, as an empty packet still goes)
std::size_t lora_sub_packets(const LoraRadio& radio, std::size_t bytes);
// the longest of them, bytes: `bytes`, or the sub-packet size when it is split
std::size_t lora_largest_sub_packet(const LoraRadio& radio, std::size_t bytes);
// the time on air of `bytes` written to the module, in seconds: every sub-packet it is split into
// with its own preamble and header (300 bytes at sub-packet 240 air as 240 + 60). Air time, duty
// cycle, the interval advice and the sweep's prediction all count it so.
double lora_airtime(const LoraRadio& radio, std::size_t bytes);

}  // namespace lora
