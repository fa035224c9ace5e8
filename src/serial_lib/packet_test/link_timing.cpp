#include "serial_lib/packet_test/link_timing.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"

#include <algorithm>
#include <cmath>

namespace lora {

void LinkTiming::add(long long number, double arrival, double delay)
{
    ++count_;
    if (count_ == 1) {
        first_arrival_ = last_arrival_ = arrival;
        min_ = max_ = delay;
        first_number_ = last_number_ = number;
    }
    first_arrival_ = std::min(first_arrival_, arrival);
    last_arrival_ = std::max(last_arrival_, arrival);
    first_number_ = std::min(first_number_, number);
    last_number_ = std::max(last_number_, number);
    min_ = std::min(min_, delay);
    max_ = std::max(max_, delay);

    const double x = static_cast<double>(number);
    const double dx = x - mean_x_;
    mean_x_ += dx / static_cast<double>(count_);
    mean_y_ += (delay - mean_y_) / static_cast<double>(count_);
    m2_x_ += dx * (x - mean_x_);
    c_xy_ += dx * (delay - mean_y_);

    if (kept_.size() < KEEP) {
        kept_.push_back(delay);
    } else {
        // reservoir: every delay so far is kept with the same chance
        std::uniform_int_distribution<long long> pick(0, count_ - 1);
        const long long slot = pick(rng_);
        if (slot < static_cast<long long>(KEEP))
            kept_[static_cast<std::size_t>(slot)] = delay;
    }
}

namespace {

// nearest rank: the smallest value with at least q of the values at or below it. Selecting the
// higher rank first leaves the lower ranks in front of it, so the next selection searches less.
double quantile(std::vector<double>& v, std::size_t end, double q)
{
    const std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    const std::size_t i = std::min(v.size() - 1, rank == 0 ? 0 : rank - 1);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i),
                     v.begin() + static_cast<std::ptrdiff_t>(std::max(end, i + 1)));
    return v[i];
}

}  // namespace

TimingSummary LinkTiming::summary(std::optional<double> send_period) const
{
    TimingSummary t;
    t.samples = count_;
    if (send_period)
        t.send_period_ms = *send_period * 1000.0;
    if (count_ == 0)
        return t;
    t.delay_min_ms = min_ * 1000.0;
    t.delay_max_ms = max_ * 1000.0;
    std::vector<double> sorted = kept_;
    t.delay_p95_ms = quantile(sorted, sorted.size(), 0.95) * 1000.0;
    const std::size_t p95_rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size())));
    t.delay_median_ms = quantile(sorted, std::max<std::size_t>(p95_rank, 1), 0.5) * 1000.0;
    if (count_ >= 2) {
        t.receive_period_ms = (last_arrival_ - first_arrival_) / static_cast<double>(count_ - 1) * 1000.0;
        if (m2_x_ > 0) {
            t.trend_ms_per_packet = c_xy_ / m2_x_ * 1000.0;
            const long long span = last_number_ - first_number_;
            t.saturated = is_saturated(*t.trend_ms_per_packet, t.send_period_ms, span);
            t.conclusive = t.saturated || can_show_saturation(t.send_period_ms, span);
        }
    }
    return t;
}

namespace {

constexpr double BACKLOG_MS = 3.0;  // growth over a run that counts as a backlog

double trend_floor_ms(std::optional<double> send_period_ms)
{
    return std::max(0.05, send_period_ms ? 0.01 * *send_period_ms : 0.0);
}

}  // namespace

bool is_saturated(double trend_ms, std::optional<double> send_period_ms, long long span_packets)
{
    return trend_ms >= trend_floor_ms(send_period_ms) &&
           trend_ms * static_cast<double>(span_packets) >= BACKLOG_MS;
}

bool can_show_saturation(std::optional<double> send_period_ms, long long span_packets)
{
    return trend_floor_ms(send_period_ms) * static_cast<double>(span_packets) >= BACKLOG_MS;
}

std::string format_timing(const TimingSummary& t)
{
    auto ms = [](std::optional<double> v) { return v ? format_fixed(*v, 1) : std::string("—"); };
    std::string line =
        fill(ltr("link", "傳送週期 %1 ms  |  接收週期 %2 ms"), {ms(t.send_period_ms), ms(t.receive_period_ms)});
    if (t.samples == 0)
        return line + ltr("link", "  |  沒有可量測延遲的封包");
    line += fill(ltr("link", "  |  延遲 最小 %1 / 中位 %2 / p95 %3 / 最大 %4 ms"),
                 {ms(t.delay_min_ms), ms(t.delay_median_ms), ms(t.delay_p95_ms), ms(t.delay_max_ms)});
    if (!t.trend_ms_per_packet)
        return line;
    // a trend that rounds to zero is shown as +0.00, not -0.00
    const double trend = std::fabs(*t.trend_ms_per_packet) < 0.005 ? 0.0 : *t.trend_ms_per_packet;
    std::string signed_trend = trend >= 0 ? "+" : "";
    signed_trend += format_fixed(trend, 2);
    line += fill(ltr("link", "  |  趨勢 %1 ms/包"), {signed_trend});
    if (t.saturated)
        line += fill(ltr("link", "  →  已飽和: 模組積壓每包增加 %1 ms,這個間隔撐不久;連線每包實際成本約 %2 ms。"),
                     {format_fixed(trend, 2), ms(t.receive_period_ms)});
    else if (t.conclusive)
        line += ltr("link", "  →  連線跟得上這個間隔。");
    else
        line += ltr("link", "  →  封包還太少,看不出連線是否跟得上這個間隔。");
    return line;
}

}  // namespace lora
