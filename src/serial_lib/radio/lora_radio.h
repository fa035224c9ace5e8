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

enum class RadioParameter { spreading_factor, bandwidth, coding_rate, preamble };

// the first parameter outside its values, or absent when the radio is one a module can be
struct RadioProblem {
    RadioParameter parameter;
    std::string text;  // "SF 6 (7–12)", "preamble 3 (6–65535)": the same in every language
};
std::optional<RadioProblem> radio_problem(const LoraRadio& radio);

// The radio this tool assumes until the user enters the modules' own: SF7, 250 kHz, CR 4/5,
// preamble 8, which carries the default plans (a 4-byte packet every 100 ms, a 32-byte slice
// every 80 ms) with room to spare. The built-in simulated pair, the simulator and the command
// line's radio options start from it, and the window offers it on a first start.
LoraRadio tool_default_radio();

// LoRa time on air of one packet with `payload_bytes` bytes, in seconds (SX127x datasheet
// formula: preamble + 4.25 symbols, then 8 + max(ceil((8PL − 4SF + 28 + 16CRC − 20IH) /
// (4(SF − 2DE))) × (CR + 4), 0) payload symbols)
double lora_airtime(const LoraRadio& radio, std::size_t payload_bytes);
// the payload symbol count of that formula
long long lora_payload_symbols(const LoraRadio& radio, std::size_t payload_bytes);

}  // namespace lora
