/*
 * Turns the signal-strength byte behind a packet into a number and back, and sums up a run's bytes
 * as four figures. RssiTally counts raw bytes and converts them only when figures are asked for,
 * so one tally can be read in any mode. The figures then go out as JSON with one decimal.
 */
#include "serial_lib/protocol/rssi.h"

#include "serial_lib/base/json_writer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace lora {

std::optional<RssiByte> rssi_byte_from_key(std::string_view key)
{
    // Compares against rssi_byte_key, so reading and writing share one spelling; a mode missing
    // from this list could be written but not read back.
    for (RssiByte m : {RssiByte::off, RssiByte::dbm256, RssiByte::half, RssiByte::raw})
        if (key == rssi_byte_key(m))
            return m;
    return std::nullopt;
}

const char* rssi_byte_key(RssiByte mode)
{
    switch (mode) {
    case RssiByte::dbm256:
        return "dbm256";
    case RssiByte::half:
        return "half";
    case RssiByte::raw:
        return "raw";
    default:
        return "off";
    }
}

double rssi_value(RssiByte mode, std::uint8_t byte)
{
    switch (mode) {
    case RssiByte::dbm256:
        // Byte 156 gives -(256 - 156) = -100 dBm.
        return -(256.0 - byte);
    case RssiByte::half:
        return -byte / 2.0;
    default:
        return byte;
    }
}

std::uint8_t rssi_byte_for(RssiByte mode, double dbm)
{
    double b = 0.0;
    switch (mode) {
    case RssiByte::dbm256:
        b = 256.0 + std::round(dbm);
        break;
    case RssiByte::half:
        b = std::round(-2.0 * dbm);
        break;
    default:
        b = std::round(dbm);
        break;
    }
    // Clamped before the cast, as converting a double outside the type's range is undefined: +3
    // dBm as dbm256 makes 259 and is sent as 255.
    return static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0));
}

std::optional<RssiTally::Figures> RssiTally::figures(RssiByte mode) const
{
    if (total_ == 0)
        return std::nullopt;
    std::vector<std::pair<double, long long>> values;
    for (int b = 0; b < 256; ++b)
        if (counts_[static_cast<std::size_t>(b)] > 0)
            values.emplace_back(rssi_value(mode, static_cast<std::uint8_t>(b)), counts_[static_cast<std::size_t>(b)]);
    // Needed for `half`, where a larger byte is a lower value; front and back must be the minimum
    // and maximum.
    std::sort(values.begin(), values.end());
    // nearest rank: the smallest value with at least q of the values at or below it
    auto rank = [&](double q) {
        // Of 10 values, q 0.05 needs ceil(0.5) = 1, the smallest, and q 0.5 needs the 5th.
        const auto need = static_cast<long long>(std::max(1.0, std::ceil(q * static_cast<double>(total_))));
        long long seen = 0;
        for (const auto& [v, c] : values) {
            seen += c;
            if (seen >= need)
                return v;
        }
        return values.back().first;
    };
    return Figures{values.front().first, rank(0.05), rank(0.5), values.back().first};
}

std::string rssi_json(const RssiTally::Figures& f)
{
    return JsonObject().fixed("min", f.min, 1).fixed("p5", f.p5, 1).fixed("median", f.median, 1).fixed("max", f.max, 1).str();
}

}  // namespace lora
