#include "serial_lib/sweep/rate_sweep.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/protocol/packet.h"

#include <algorithm>
#include <cmath>

namespace lora {

RateSweep::RateSweep(SweepSettings settings, ProbeRunner runner)
    : settings_(std::move(settings)), runner_(std::move(runner))
{
}

long long RateSweep::burst_count(long long size, std::size_t buffer)
{
    const long long fit = static_cast<long long>(0.75 * static_cast<double>(buffer)) / std::max(1LL, size);
    return std::clamp(fit, 3LL, 20LL);
}

long long RateSweep::confirm_count(double interval_ms)
{
    // twice the packets the growth rule needs to see a deficit of 1 % of the interval
    return std::clamp(static_cast<long long>(std::ceil(600.0 / std::max(0.1, interval_ms))), 30LL, 300LL);
}

bool RateSweep::confirmed(const ProbeOutcome& o)
{
    if (!o.error.empty() || !o.settled || o.sent <= 0 || o.ok < o.sent || o.damaged > 0)
        return false;
    const TimingSummary& t = o.timing;
    if (!t.trend_ms_per_packet)
        return true;
    return !backlog_grows(*t.trend_ms_per_packet, t.send_period_ms, o.sent);
}

std::vector<std::pair<long long, bool>> RateSweep::plan() const
{
    std::vector<std::pair<long long, bool>> sizes;
    for (long long s : settings_.sizes)
        sizes.emplace_back(s, false);
    if (settings_.data_slice)
        sizes.emplace_back(*settings_.data_slice + static_cast<long long>(FILE_OVERHEAD), true);
    return sizes;
}

ProbeOutcome RateSweep::probe(const ProbePlan& p)
{
    ProbeOutcome o = runner_(p);
    link_seconds_ += o.link_seconds;
    if (on_line) {
        std::string line = fill(p.burst ? ltr("link", "量測 %1 bytes: %2 包, 間隔 %3 ms → 收到 %4/%5")
                                        : ltr("link", "確認 %1 bytes: %2 包, 間隔 %3 ms → 收到 %4/%5"),
                                {std::to_string(p.size), std::to_string(p.count), format_fixed(p.interval * 1000.0, 1),
                                 std::to_string(o.ok), std::to_string(o.sent)});
        if (o.timing.receive_period_ms)
            line += fill(ltr("link", ", 接收週期 %1 ms"), {format_fixed(*o.timing.receive_period_ms, 1)});
        if (o.timing.trend_ms_per_packet)
            line += fill(ltr("link", ", 趨勢 %1 ms/包"), {format_fixed(*o.timing.trend_ms_per_packet, 2)});
        if (!o.error.empty())
            line += fill(ltr("link", ", 錯誤: %1"), {o.error});
        else if (!p.burst)
            line += confirmed(o) ? " ✓" : " ✗";
        on_line(line);
    }
    return o;
}

SizeAnswer RateSweep::find(long long size, bool data_frame, const std::function<bool()>& cancelled)
{
    SizeAnswer a;
    a.size = size;
    a.data_frame = data_frame;
    a.payload = data_frame ? size - static_cast<long long>(FILE_OVERHEAD) : size - static_cast<long long>(TEST_OVERHEAD);
    if (settings_.radio)
        a.predicted_airtime_ms = lora_airtime(*settings_.radio, static_cast<std::size_t>(size)) * 1000.0;

    // 1. the cost: a burst that cannot overflow the buffer
    long long count = burst_count(size, settings_.buffer);
    ProbeOutcome burst = probe({size, count, BURST_SPACING, true});
    if (burst.error.empty() && burst.ok < burst.sent && count > 3 && !(cancelled && cancelled())) {
        count = std::max(3LL, count / 2);  // the buffer may be smaller than entered
        burst = probe({size, count, BURST_SPACING, true});
    }
    if (!burst.error.empty()) {
        a.note = burst.error;
        a.device_failure = burst.error != ltr("link", PROBE_CANCELLED);
        return a;
    }
    if (!burst.timing.receive_period_ms) {
        a.note = ltr("link", "量測封包沒有收到(至少要收到 2 包)");
        return a;
    }
    a.cost_ms = *burst.timing.receive_period_ms;

    // 2. confirm at cost + margin; step up while it fails
    double interval_ms = std::ceil(a.cost_ms * (1.0 + settings_.margin) * 10.0) / 10.0;
    for (int step = 0; step < MAX_STEPS; ++step) {
        if (cancelled && cancelled()) {
            a.note = ltr("link", PROBE_CANCELLED);
            return a;
        }
        const ProbeOutcome c = probe({size, confirm_count(interval_ms), interval_ms / 1000.0, false});
        if (!c.error.empty()) {
            a.note = c.error;
            a.device_failure = c.error != ltr("link", PROBE_CANCELLED);
            return a;
        }
        if (confirmed(c)) {
            a.answered = true;
            a.safe_interval_ms = interval_ms;
            a.lost = c.sent - c.ok;
            a.throughput_bps = static_cast<double>(a.payload) / (interval_ms / 1000.0);
            return a;
        }
        a.lost = c.sent - c.ok;
        interval_ms = std::ceil(interval_ms * 1.10 * 10.0) / 10.0;
    }
    a.note = fill(ltr("link", "確認 %1 次都沒有通過"), {std::to_string(MAX_STEPS)});
    return a;
}

std::vector<SizeAnswer> RateSweep::run(const std::function<bool()>& cancelled)
{
    const auto sizes = plan();
    std::vector<SizeAnswer> answers;
    int done = 0;
    for (const auto& [size, data_frame] : sizes) {
        if (cancelled && cancelled())
            break;
        answers.push_back(find(size, data_frame, cancelled));
        if (on_progress)
            on_progress(++done, static_cast<int>(sizes.size()));
    }
    return answers;
}

}  // namespace lora
