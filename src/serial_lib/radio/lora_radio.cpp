/*
 * Works out how long data written to a LoRa module occupies the air, and checks settings against
 * the values a module can have. The time is built up in stages: symbol time, payload symbols, one
 * air packet, then the sum over the sub-packets. The calculations do not check the radio
 * themselves and expect one that radio_problem accepts.
 */
#include "serial_lib/radio/lora_radio.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"

#include <algorithm>
#include <cmath>

namespace lora {

double LoraRadio::symbol_time() const
{
    // 2^SF over the bandwidth in Hz: SF 7 at 125 kHz gives 128 / 125000 = 1.024 ms.
    return std::ldexp(1.0, sf) / (bw_khz * 1000.0);
}

bool LoraRadio::ldro() const
{
    // At 125 kHz, SF 11 has symbols of 16.384 ms and turns it on, SF 10 with 8.192 ms does not; a
    // set value overrides both.
    return low_data_rate.value_or(symbol_time() >= 0.016);
}

std::optional<RadioProblem> radio_problem(const LoraRadio& r)
{
    auto range = [](int value, int low, int high) {
        return fill("%1 (%2–%3)", {std::to_string(value), std::to_string(low), std::to_string(high)});
    };
    if (r.sf < RADIO_SF_MIN || r.sf > RADIO_SF_MAX)
        return RadioProblem{RadioParameter::spreading_factor, "SF " + range(r.sf, RADIO_SF_MIN, RADIO_SF_MAX)};
    // Exact comparison works here because a double holds these whole numbers exactly.
    if (std::find(RADIO_BANDWIDTHS_KHZ.begin(), RADIO_BANDWIDTHS_KHZ.end(), r.bw_khz) == RADIO_BANDWIDTHS_KHZ.end())
        return RadioProblem{RadioParameter::bandwidth, "bandwidth " + format_number(r.bw_khz) + " kHz (125, 250, 500)"};
    if (r.cr < RADIO_CR_MIN || r.cr > RADIO_CR_MAX)
        return RadioProblem{RadioParameter::coding_rate, "coding rate 4/" + std::to_string(r.cr + 4) + " (4/5–4/8)"};
    if (r.preamble < RADIO_PREAMBLE_MIN || r.preamble > RADIO_PREAMBLE_MAX)
        return RadioProblem{RadioParameter::preamble,
                            "preamble " + range(r.preamble, RADIO_PREAMBLE_MIN, RADIO_PREAMBLE_MAX)};
    if (r.sub_packet < RADIO_SUB_PACKET_MIN || r.sub_packet > RADIO_SUB_PACKET_MAX)
        return RadioProblem{RadioParameter::sub_packet,
                            "sub-packet " + range(r.sub_packet, RADIO_SUB_PACKET_MIN, RADIO_SUB_PACKET_MAX)};
    return std::nullopt;
}

LoraRadio tool_default_radio()
{
    LoraRadio r;
    r.bw_khz = 250.0;
    return r;
}

long long lora_payload_symbols(const LoraRadio& radio, std::size_t payload_bytes)
{
    const long long pl = static_cast<long long>(payload_bytes);
    const long long numerator = 8 * pl - 4LL * radio.sf + 28 + (radio.crc ? 16 : 0) -
                                (radio.explicit_header ? 0 : 20);
    const long long denominator = 4LL * (radio.sf - (radio.ldro() ? 2 : 0));
    long long blocks = 0;
    // Integer division rounded up. 20 bytes at SF 7 with header and CRC: 176 / 28 gives 7 blocks,
    // so 8 + 7 * 5 = 43 symbols at 4/5. An empty packet at SF 12 has a numerator of -4 and keeps
    // just the 8 fixed symbols.
    if (numerator > 0)
        blocks = (numerator + denominator - 1) / denominator;
    return 8 + blocks * (radio.cr + 4);
}

double lora_packet_airtime(const LoraRadio& radio, std::size_t payload_bytes)
{
    const double ts = radio.symbol_time();
    return (radio.preamble + 4.25) * ts + static_cast<double>(lora_payload_symbols(radio, payload_bytes)) * ts;
}

namespace {

std::size_t sub_packet_bytes(const LoraRadio& radio)
{
    // At least 1, because callers divide by it and a negative size would become huge in the cast.
    return static_cast<std::size_t>(std::max(1, radio.sub_packet));
}

}  // namespace

std::size_t lora_sub_packets(const LoraRadio& radio, std::size_t bytes)
{
    const std::size_t sub = sub_packet_bytes(radio);
    return bytes == 0 ? 1 : (bytes + sub - 1) / sub;
}

std::size_t lora_largest_sub_packet(const LoraRadio& radio, std::size_t bytes)
{
    return std::min(bytes, sub_packet_bytes(radio));
}

double lora_airtime(const LoraRadio& radio, std::size_t bytes)
{
    const std::size_t sub = sub_packet_bytes(radio);
    const std::size_t full = bytes / sub, rest = bytes % sub;
    double seconds = static_cast<double>(full) * lora_packet_airtime(radio, sub);
    // Also taken for zero bytes, matching the one empty packet lora_sub_packets counts. An exact
    // multiple, such as 480 bytes at 240, adds no empty third packet.
    if (rest > 0 || full == 0)
        seconds += lora_packet_airtime(radio, rest);
    return seconds;
}

}  // namespace lora
