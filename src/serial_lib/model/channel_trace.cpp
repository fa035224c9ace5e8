#include "serial_lib/model/channel_trace.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lora {

std::size_t ChannelTrace::lost() const
{
    return static_cast<std::size_t>(
        std::count_if(packets.begin(), packets.end(), [](const TracePacket& p) { return p.fate == TraceFate::lost; }));
}

ChannelReplay::ChannelReplay(ChannelTrace trace) : trace_(std::move(trace))
{
    if (trace_.packets.empty() || !std::isfinite(trace_.interval_s) || trace_.interval_s <= 0)
        throw std::invalid_argument("a channel trace needs packets and an interval");
}

ReplayedFate ChannelReplay::aired(double air_start)
{
    const double restart = std::max(REPLAY_RESTART_S, 3.0 * trace_.span_s());
    if (!origin_ || air_start - last_ > restart)
        origin_ = air_start;
    last_ = air_start;
    const double slots = (air_start - *origin_) / trace_.interval_s + 0.3;
    const auto n = static_cast<long long>(std::floor(std::max(0.0, slots)));
    const TracePacket& p = trace_.packets[static_cast<std::size_t>(n % static_cast<long long>(trace_.packets.size()))];
    ReplayedFate f;
    f.lost = p.fate == TraceFate::lost;
    f.damaged = p.fate == TraceFate::damaged;
    f.extra_delay_s = p.extra_delay_s;
    f.rssi_dbm = p.rssi_dbm;
    return f;
}

AirChannel replay_channel(ChannelTrace trace, AirChannel back)
{
    return AirChannel([replay = ChannelReplay(std::move(trace)), back](const AiredPacket& p, std::mt19937_64& rng) mutable {
        if (p.side != 0)
            return back(p, rng);
        const ReplayedFate r = replay.aired(p.air_start);
        AirFate fate;
        fate.lost = r.lost;
        fate.damaged = r.damaged;
        fate.extra_delay = r.extra_delay_s;
        fate.rssi_dbm = r.rssi_dbm;
        return fate;
    });
}

}  // namespace lora
