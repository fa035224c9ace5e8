#pragma once

// What an interval means on the air: the share of the time the radio transmits (its duty
// cycle) and the shortest interval that regional rules allow, from the packet's air time (and
// its UART time, which sets the period when it is longer than the interval). The window's tabs, the sweep and `airtime` all use these.

#include "serial_lib/radio/lora_radio.h"

#include <optional>
#include <string>

namespace lora {

// a regional limit on transmitting
struct RegionRule {
    enum class Kind { none, duty, dwell };
    Kind kind = Kind::none;
    double duty_pct = 100.0;      // kind duty: the largest share of time on air, % (1, 10, or custom)
    double dwell_ms = 400.0;      // kind dwell: the longest single transmission, ms

    static RegionRule none_rule() { return {}; }
    static RegionRule duty_cycle(double pct) { return {Kind::duty, pct, 400.0}; }
    static RegionRule dwell(double ms = 400.0) { return {Kind::dwell, 100.0, ms}; }
};

// the rule as the settings store it ("none", "duty:1", "duty:10", "duty:2.5", "dwell:400");
// absent for anything else
std::optional<RegionRule> parse_region(const std::string& text);
std::string region_key(const RegionRule& rule);

// an interval's figures for one packet
struct AirFigures {
    double airtime_ms = 0.0;      // of every sub-packet the packet is split into
    std::size_t sub_packets = 1;  // the air packets it makes
    double transmission_ms = 0.0; // the longest of them on the air: what a dwell rule limits
    double uart_ms = 0.0;        // the packet's time on the UART at the baud rate
    double period_ms = 0.0;      // from one send's start to the next: the interval, or the UART time if longer
    double duty_pct = 0.0;       // air time / period, %, at most 100
    bool keeps_up = true;        // the period is no shorter than the air time
    // the shortest interval the rule allows (duty), or absent (no rule, or a dwell rule, which no
    // interval can satisfy when broken)
    std::optional<double> region_min_interval_ms;
    bool dwell_broken = false;   // one transmission is on the air longer than the rule's dwell time
    // the shortest interval to use: at least the air time's worth of period, and the rule's
    double suggested_interval_ms = 0.0;
};

// `interval_ms`: from the start of one packet to the start of the next; `baud`: the UART's rate
// (10 bits a byte)
AirFigures air_figures(const LoraRadio& radio, std::size_t packet_bytes, double interval_ms, int baud,
                       const RegionRule& rule);

// "airtime 18.0 ms, 工作週期 47.4 % (每 38.0 ms 一包)…", with the rule's limit when there is one
std::string format_air_figures(const AirFigures& f, const RegionRule& rule);
// the rule in words: "無限制", "工作週期 1 %", "每次發射最多 400 ms"
std::string format_region(const RegionRule& rule);

}  // namespace lora

namespace lora {

// the interval a packet needs at the least, and what asks for it
struct IntervalNeed {
    enum class Basis { airtime, region_rule, measured };
    double interval_ms = 0.0;
    Basis basis = Basis::airtime;
};

// From the radio settings' figures (absent: none set) the air time's period, or the regional
// rule's shortest interval when that asks for as much or more; the last sweep's measured safe
// interval for the packet (absent: none) wins when it is longer. Absent when neither is known.
std::optional<IntervalNeed> interval_need(const std::optional<AirFigures>& air, std::optional<double> measured_ms);

}  // namespace lora
