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

namespace {

constexpr std::size_t PACE_GAPS = 15;         // the gaps the traffic's pace is judged over
constexpr std::size_t FASTER_AFTER_GAPS = 8;  // the gaps needed to call the traffic faster
constexpr double EARLY_EDGE = 0.3;            // a slot begins this much of an interval before its sent time
constexpr double LATE_EDGE = 0.7;             // and ends this much after it
constexpr double MOVED_ON = 2.0;              // intervals beyond the late edge that mean the sender moved on
constexpr double NO_CATCH_UP = 0.9;           // a gap this long (in intervals) is no pacer catching up

// the lower median: of two gaps, the shorter (a late packet's long gap is the one to discount)
double median(std::vector<double> v)
{
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>((v.size() - 1) / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace

ReplayedFate ChannelReplay::aired(double air_start)
{
    const double restart = std::max(REPLAY_RESTART_S, 3.0 * trace_.span_s());
    const double interval = trace_.interval_s;
    if (!origin_ || air_start - last_ > restart) {
        origin_ = air_start;
        slot_ = 0;
        aired_ = 1;
        far_ = false;
        gaps_.clear();
    } else {
        const double gap = (air_start - last_) / interval;
        gaps_.push_back(gap);
        if (gaps_.size() > PACE_GAPS)
            gaps_.erase(gaps_.begin());
        const double slots = (air_start - *origin_) / interval;
        // the median of the last gaps holds through a stall; the mean since the start holds
        // through a few late packets at the start, before the median has enough gaps
        const double pace = std::min(median(gaps_), slots / static_cast<double>(aired_));
        ++aired_;
        const bool paced = pace <= 1.5 && (pace >= 0.5 || gaps_.size() < FASTER_AFTER_GAPS);
        const auto by_time = static_cast<long long>(std::floor(std::max(0.0, slots + EARLY_EDGE)));
        const long long next = slot_ + 1;
        const bool far = slots >= static_cast<double>(next) + LATE_EDGE + MOVED_ON;
        if (!paced || (far && far_ && gap >= NO_CATCH_UP))
            slot_ = by_time;
        else
            slot_ = next;
        far_ = far && slot_ == next;
    }
    last_ = air_start;
    const long long n = slot_;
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
