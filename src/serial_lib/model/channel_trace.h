#pragma once

// A recorded channel: what the link did to each packet of a stored run, in time, so the module
// model can do it again to other traffic. Per packet: when it was sent (from the run's first),
// whether it arrived whole, damaged or not at all, how much later it arrived than the link's own
// best, and its RSSI. A stall is in the delays: a packet held up arrives late, and those behind
// it wait for it (a module is a FIFO).

#include "serial_lib/model/air_channel.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lora {

enum class TraceFate { arrived, damaged, lost };

struct TracePacket {
    double sent_s = 0.0;  // from the start of the run's first packet
    TraceFate fate = TraceFate::arrived;
    double extra_delay_s = 0.0;     // its delay beyond the run's shortest one (the link at its best)
    std::optional<double> rssi_dbm;  // where the module reported it

    bool operator==(const TracePacket&) const = default;
};

struct ChannelTrace {
    std::string source;      // what it was recorded from, in words ("run 12 (…)")
    double interval_s = 0.0;  // the recorded run's time from one packet to the next
    std::vector<TracePacket> packets;  // by the run's packet number

    double span_s() const { return interval_s * static_cast<double>(packets.size()); }
    std::size_t lost() const;
};

// what the recorded channel does to one packet put on the air
struct ReplayedFate {
    bool lost = false;
    bool damaged = false;
    double extra_delay_s = 0.0;
    std::optional<double> rssi_dbm;
};

// The trace played in time. Its clock starts with the first packet aired, and each packet aired
// meets one recorded packet (its slot), by this rule:
// - While the traffic keeps the trace's pace (its gap, as the lower median of the last 15 gaps
//   or the mean gap since the first packet, whichever is shorter, is within 0.5 to 1.5
//   intervals), the next packet takes the next slot, however late it is: a busy sender is late,
//   never early, and its pacer then catches up by sending the packets it owes right behind the
//   late one, so lateness and such a bunch (a late first packet too) leave the packets on their
//   recorded slots. Only a sender that has clearly moved on in time leaves the sequence: a packet
//   that is, like the one before it, more than two intervals past the next slot's late edge, and
//   that comes a full gap (0.9 interval or more, longer than a catch-up's) after that one, takes
//   the slot its time holds.
// - At another pace (a longer interval, other slices for a file), a packet aired t seconds after
//   the first meets what the recorded packet sent at about t met: the one whose slot
//   [sent − 0.3 interval, sent + 0.7 interval) holds t. The traffic's first gap alone sets the
//   pace it is judged by, so a second packet more than half an interval late is taken at its
//   time; eight gaps are needed before the traffic is called faster than the trace.
// Past the trace's end it starts over; after the line has been idle for REPLAY_RESTART_S (or
// three times the trace's length, if that is longer) the next packet starts it afresh, so one
// simulator replays run after run the same.
class ChannelReplay {
public:
    static constexpr double REPLAY_RESTART_S = 30.0;

    explicit ChannelReplay(ChannelTrace trace);

    // a packet that went on the air at `air_start` (the model's clock, never going back)
    ReplayedFate aired(double air_start);

    const ChannelTrace& trace() const { return trace_; }

private:
    ChannelTrace trace_;
    std::optional<double> origin_;
    double last_ = 0.0;
    long long slot_ = 0;           // the slot the last packet took, counted on past the trace's end
    long long aired_ = 0;          // the packets aired since the clock started
    bool far_ = false;             // the last packet was clearly past the slot it took
    std::vector<double> gaps_;     // the last gaps between packets, in intervals, oldest first
};

// the channel of a replay: the packets module 0 airs meet the trace, those of module 1 the
// channel `back`
AirChannel replay_channel(ChannelTrace trace, AirChannel back);

}  // namespace lora
