/*
 * Judges a send interval by the packet's air time, its UART time and a regional limit, and puts
 * the result into words. The figures from air_figures feed both the wording and interval_need,
 * which weighs their suggestion against a measured interval and names what decided. Rules go to
 * and from their stored text here as well. Radio times arrive in seconds and are turned into
 * milliseconds before any comparison.
 */
#include "serial_lib/radio/interval_advice.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/uart_time.h"
#include "serial_lib/run/pacer.h"

#include <algorithm>

namespace lora {

std::optional<RegionRule> parse_region(const std::string& text)
{
    // Empty text reads as no rule, not as an error.
    if (text == "none" || text.empty())
        return RegionRule::none_rule();
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string kind = text.substr(0, colon);
    const auto value = parse_number(std::string_view(text).substr(colon + 1));
    if (!value)
        return std::nullopt;
    // Zero is refused because air_figures divides by the duty percentage.
    if (kind == "duty" && *value > 0.0 && *value <= 100.0)
        return RegionRule::duty_cycle(*value);
    if (kind == "dwell" && *value > 0.0 && *value <= 100000.0)
        return RegionRule::dwell(*value);
    return std::nullopt;
}

std::string region_key(const RegionRule& rule)
{
    switch (rule.kind) {
    case RegionRule::Kind::none: return "none";
    case RegionRule::Kind::duty: return "duty:" + format_number(rule.duty_pct);
    case RegionRule::Kind::dwell: return "dwell:" + format_number(rule.dwell_ms);
    }
    return "none";
}

AirFigures air_figures(const LoraRadio& radio, std::size_t packet_bytes, double interval_ms, int baud,
                       const RegionRule& rule)
{
    AirFigures f;
    f.airtime_ms = lora_airtime(radio, packet_bytes) * 1000.0;
    f.sub_packets = lora_sub_packets(radio, packet_bytes);
    // A dwell rule looks at one transmission, so only the largest sub-packet counts: 300 bytes at
    // sub-packet 240 are judged by the 240-byte piece, while airtime_ms covers both.
    f.transmission_ms = lora_packet_airtime(radio, lora_largest_sub_packet(radio, packet_bytes)) * 1000.0;
    f.uart_ms = baud > 0 ? uart_seconds(static_cast<double>(packet_bytes), baud) * 1000.0 : 0.0;
    f.period_ms = period_for(interval_ms, f.uart_ms);
    f.keeps_up = f.period_ms >= f.airtime_ms;
    // Capped at 100, so an air time beyond the period shows in keeps_up and not as a share above
    // the whole. A period of 0 also reads as 100 instead of dividing by zero.
    f.duty_pct = f.period_ms > 0.0 ? std::min(100.0, 100.0 * f.airtime_ms / f.period_ms) : 100.0;
    double suggested = f.airtime_ms;
    if (rule.kind == RegionRule::Kind::duty) {
        // An air time of 18 ms under a 1 % rule needs 18 * 100 / 1 = 1800 ms.
        f.region_min_interval_ms = ceil_to_tenth(f.airtime_ms * 100.0 / rule.duty_pct);
        suggested = std::max(suggested, *f.region_min_interval_ms);
    } else if (rule.kind == RegionRule::Kind::dwell) {
        // the rule limits each transmission, and each sub-packet is one
        f.dwell_broken = f.transmission_ms > rule.dwell_ms;
    }
    // A dwell rule leaves the suggestion at the air time, since waiting longer does not shorten a
    // transmission.
    f.suggested_interval_ms = ceil_to_tenth(std::max(0.0, suggested));
    return f;
}

std::string format_region(const RegionRule& rule)
{
    switch (rule.kind) {
    case RegionRule::Kind::none: return ltr("link", "無限制");
    case RegionRule::Kind::duty: return fill(ltr("link", "工作週期 %1 %"), {format_number(rule.duty_pct)});
    case RegionRule::Kind::dwell: return fill(ltr("link", "每次發射最多 %1 ms"), {format_number(rule.dwell_ms)});
    }
    return {};
}

std::string format_air_figures(const AirFigures& f, const RegionRule& rule)
{
    std::string text = fill(ltr("link", "預估 airtime %1 ms, 工作週期 %2 % (每 %3 ms 一包)"),
                            {format_fixed(f.airtime_ms, 1), format_fixed(f.duty_pct, 1), format_fixed(f.period_ms, 1)});
    if (f.sub_packets > 1)
        text += fill(ltr("link", "; 分成 %1 個子封包在空中傳送"), {std::to_string(f.sub_packets)});
    if (f.region_min_interval_ms)
        text += fill(ltr("link", "; %1: 間隔至少 %2 ms"), {format_region(rule), format_fixed(*f.region_min_interval_ms, 1)});
    if (f.dwell_broken)
        text += fill(ltr("link", "; 一包在空中 %1 ms,超過%2,任何間隔都不合規定: 請用較小的封包或較快的 SF/頻寬"),
                     {format_fixed(f.transmission_ms, 1), format_region(rule)});
    return text;
}

}  // namespace lora

namespace lora {

std::optional<IntervalNeed> interval_need(const std::optional<AirFigures>& air, std::optional<double> measured_ms)
{
    std::optional<IntervalNeed> need;
    if (air) {
        // The suggestion already includes the rule's minimum, so this comparison tells whether the
        // rule set it; a tie names the rule.
        const bool by_rule = air->region_min_interval_ms && *air->region_min_interval_ms >= air->suggested_interval_ms;
        need = IntervalNeed{air->suggested_interval_ms,
                            by_rule ? IntervalNeed::Basis::region_rule : IntervalNeed::Basis::airtime};
    }
    // Strictly longer, so a measurement equal to the calculated interval keeps the calculated
    // basis: 38.0 calculated and 41.5 measured gives 41.5 as measured. Without air figures, a
    // measurement is taken whatever its length.
    if (measured_ms && (!need || *measured_ms > need->interval_ms))
        need = IntervalNeed{*measured_ms, IntervalNeed::Basis::measured};
    return need;
}

}  // namespace lora
