#pragma once

// The byte a UART LoRa module can append behind every packet it puts out: the received signal
// strength of that packet. Modules state it in one of a few ways; which one is a setting of the
// RX module, and so of the run.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lora {

enum class RssiByte {
    off,     // the module appends nothing
    dbm256,  // −(256 − x) dBm (newer modules)
    half,    // −x/2 dBm (older modules)
    raw,     // the byte's value as it is, no unit
};

// "off", "dbm256", "half", "raw"; absent for any other name
std::optional<RssiByte> rssi_byte_from_key(std::string_view key);
const char* rssi_byte_key(RssiByte mode);

// the byte's value in the module's terms (dBm, or the raw value)
double rssi_value(RssiByte mode, std::uint8_t byte);
// the byte a module stating it so appends for `dbm` (clamped to what the byte can say)
std::uint8_t rssi_byte_for(RssiByte mode, double dbm);

// the RSSI of the packets of a run: how often each byte came
class RssiTally {
public:
    void add(std::uint8_t byte) { ++counts_[byte]; ++total_; }
    long long count() const { return total_; }

    struct Figures {
        double min = 0.0, p5 = 0.0, median = 0.0, max = 0.0;
    };
    // nearest-rank figures in `mode`'s terms; absent with no byte
    std::optional<Figures> figures(RssiByte mode) const;

private:
    std::array<long long, 256> counts_{};
    long long total_ = 0;
};

// {"min":…,"p5":…,"median":…,"max":…}
std::string rssi_json(const RssiTally::Figures& f);

}  // namespace lora
