#include "serial_lib/packet_test/link_timing.h"

#include "serial_lib/base/quantile.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lora {

namespace {

// a run long enough for a link this share of the period too slow to show its backlog can say
// the link keeps up
constexpr double SHOWN_FRACTION = 0.01;
constexpr double CONFIDENCE_Z = 2.576;  // the ranges of the robust slopes: 99 %, both sides
// a backlog lifts the least delays with it: by at least this share of the growth
constexpr double FLOOR_SHARE = 0.5;
constexpr double PLATEAU_FLOOR_MS = 10.0;
constexpr double PLATEAU_FRACTION = 0.25;  // of the send period
constexpr double SLOWER_THAN_SENT = 1.03;  // arrivals this much further apart than the sends
constexpr std::size_t SLOPE_POINTS = 256;  // points of the series the robust slopes use
constexpr std::size_t MIN_RECENT_POINTS = 10;  // the last third has a slope of its own from 10 points
constexpr std::size_t MIN_NEXT_GAPS = 5;  // gaps between successive packets enough to go by
constexpr double MERGED_MS = 0.1;  // successive packets closer than this came in one radio packet
// packets sent less than this share of the send period apart: the sender caught up after it had
// fallen behind; arrivals this close (a share of MERGED_MS) of packets sent apart came in one read
constexpr double CAUGHT_UP_SHARE = 0.5;
constexpr std::size_t FLOOR_WINDOWS = 8;  // stretches of the run whose least delays make its floor

double median(std::vector<double> v)
{
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    if (v.size() % 2 == 1)
        return v[mid];
    const double upper = v[mid];
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2.0;
}

struct XY {
    double x, y;
};

struct Fit {
    double slope, low, high;
};

// Theil–Sen: the median of the slopes between every pair of points with different x, and Sen's
// range for it: the slopes ranked C either side of the middle, C from the spread Kendall's
// statistic has over n points (ties only narrow it, so the range is if anything wide)
std::optional<Fit> theil_sen(const std::vector<XY>& points)
{
    std::vector<double> slopes;
    slopes.reserve(points.size() * (points.size() - 1) / 2);
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = i + 1; j < points.size(); ++j)
            if (points[j].x != points[i].x)
                slopes.push_back((points[j].y - points[i].y) / (points[j].x - points[i].x));
    if (slopes.empty())
        return std::nullopt;
    const double n = static_cast<double>(points.size());
    const double c = CONFIDENCE_Z * std::sqrt(n * (n - 1.0) * (2.0 * n + 5.0) / 18.0);
    const double all = static_cast<double>(slopes.size());
    const auto ranked = [&](double rank) {
        const auto at = static_cast<std::size_t>(std::clamp(rank, 0.0, all - 1.0));
        std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(at), slopes.end());
        return slopes[at];
    };
    Fit fit{median(slopes), 0.0, 0.0};
    fit.low = ranked(std::floor((all - c) / 2.0) - 1.0);
    fit.high = ranked(std::ceil((all + c) / 2.0));
    return fit;
}

// the growth a fit found, and how far the points scatter about it
Growth growth_of(const Fit& fit, long long span, const std::vector<XY>& points)
{
    std::vector<double> rest;
    rest.reserve(points.size());
    for (const XY& p : points)
        rest.push_back(p.y - fit.slope * p.x);
    double scatter = 0.0;
    if (rest.size() >= 4) {
        std::sort(rest.begin(), rest.end());
        const auto at = [&](double q) { return rest[static_cast<std::size_t>(q * static_cast<double>(rest.size() - 1))]; };
        scatter = 2.0 * (at(0.75) - at(0.25));
    }
    return {fit.slope, fit.low, fit.high, span, scatter};
}

}  // namespace

const FigureTable<TimingSummary>& timing_figure_table()
{
    using T = TimingSummary;
    static const FigureTable<TimingSummary> table = {
        // named in the JSON summary, (no CSV), the stored run
        {"send_period_ms", nullptr, "send_period_ms", &T::send_period_ms, 3},
        {"receive_period_ms", nullptr, "receive_period_ms", &T::receive_period_ms, 3},
        {"delay_min_ms", nullptr, "delay_min_ms", &T::delay_min_ms, 3},
        {"delay_median_ms", nullptr, "delay_median_ms", &T::delay_median_ms, 3},
        {"delay_p95_ms", nullptr, "delay_p95_ms", &T::delay_p95_ms, 3},
        {"delay_max_ms", nullptr, "delay_max_ms", &T::delay_max_ms, 3},
        {"delay_trend_ms_per_packet", nullptr, "delay_trend_ms_per_packet", &T::trend_ms_per_packet, 3},
        {"delay_plateau_ms", nullptr, "delay_plateau_ms", &T::plateau_ms, 3},
        {"cost_ms", nullptr, "cost_ms", &T::cost_ms, 3},
        {"merged_share", nullptr, "merged_share", &T::merged_share, 3},
    };
    return table;
}

const char* verdict_key(LinkVerdict verdict)
{
    switch (verdict) {
    case LinkVerdict::keeps_up: return "keeps_up";
    case LinkVerdict::backlog_grows: return "backlog_grows";
    case LinkVerdict::drops_at_module: return "drops_at_module";
    case LinkVerdict::too_few: break;
    }
    return "too_few";
}

double stall_threshold_ms(double min_delay_ms)
{
    return std::max(25.0, 0.2 * min_delay_ms);
}

void LinkTiming::add(long long number, double arrival, double delay)
{
    const double send_end = arrival - delay;
    delay = std::max(0.0, delay);
    ++count_;
    if (count_ == 1) {
        min_ = max_ = delay;
        first_number_ = last_number_ = number;
    }
    first_number_ = std::min(first_number_, number);
    last_number_ = std::max(last_number_, number);
    min_ = std::min(min_, delay);
    max_ = std::max(max_, delay);

    if (kept_.size() < KEEP) {
        kept_.push_back(delay);
    } else {
        // reservoir: every delay so far is kept with the same chance
        std::uniform_int_distribution<long long> pick(0, count_ - 1);
        const long long slot = pick(rng_);
        if (slot < static_cast<long long>(KEEP))
            kept_[static_cast<std::size_t>(slot)] = delay;
    }
    Point point{number, arrival, delay, send_end};
    if (last_arrival_) {
        const double gap = std::max(0.0, arrival - *last_arrival_);
        sample(gaps_, gap_count_, gap);
        if (number == last_arrived_number_ + 1) {
            sample(next_gaps_, next_gap_count_, gap);
            point.send_gap = std::max(0.0, send_end - last_send_end_);
            point.arrival_gap = gap;
        }
    }
    keep_point(point);
    last_arrival_ = arrival;
    last_send_end_ = send_end;
    last_arrived_number_ = number;

    // a rise far above the least delay is a stall once it has come back down
    const double late_ms = (delay - min_) * 1000.0;
    if (late_ms > stall_threshold_ms(min_ * 1000.0)) {
        if (!in_stall_)
            rising_ = {1, 0.0, -1};
        in_stall_ = true;
        if (late_ms > rising_.longest_ms) {
            rising_.longest_ms = late_ms;
            rising_.longest_packet = number;
        }
    } else if (in_stall_) {
        in_stall_ = false;
        ++stalls_.count;
        if (rising_.longest_ms > stalls_.longest_ms) {
            stalls_.longest_ms = rising_.longest_ms;
            stalls_.longest_packet = rising_.longest_packet;
        }
    }
}

void LinkTiming::sample(std::vector<double>& kept, long long& seen, double value)
{
    ++seen;
    if (kept.size() < SERIES) {
        kept.push_back(value);
        return;
    }
    std::uniform_int_distribution<long long> pick(0, seen - 1);
    const long long slot = pick(rng_);
    if (slot < static_cast<long long>(SERIES))
        kept[static_cast<std::size_t>(slot)] = value;
}

void LinkTiming::keep_point(const Point& p)
{
    if ((count_ - 1) % stride_ != 0)
        return;
    if (series_.size() == SERIES) {
        // every other point goes: the series still spans the whole run, evenly
        std::size_t out = 0;
        for (std::size_t i = 0; i < series_.size(); i += 2)
            series_[out++] = series_[i];
        series_.resize(out);
        stride_ *= 2;
        if ((count_ - 1) % stride_ != 0)
            return;
    }
    series_.push_back(p);
}

TimingSummary LinkTiming::summary(const TimingContext& context) const
{
    TimingSummary t;
    t.samples = count_;
    if (context.send_period)
        t.send_period_ms = *context.send_period * 1000.0;
    if (count_ == 0)
        return t;
    t.delay_min_ms = min_ * 1000.0;
    t.delay_max_ms = max_ * 1000.0;
    std::vector<double> sorted = kept_;
    t.delay_p95_ms = nearest_rank(sorted, 0.95) * 1000.0;
    t.delay_p5_ms = nearest_rank(sorted, 0.05) * 1000.0;
    const std::size_t p95_rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size())));
    t.delay_median_ms = nearest_rank(sorted, 0.5, std::max<std::size_t>(p95_rank, 1)) * 1000.0;
    t.plateau_ms = *t.delay_median_ms - *t.delay_min_ms;
    if (next_gaps_.size() >= MIN_NEXT_GAPS)
        t.gap_ms = median(next_gaps_) * 1000.0;
    else if (!gaps_.empty())
        t.gap_ms = median(gaps_) * 1000.0;
    const double together = std::max(MERGED_MS / 1000.0, 0.5 * context.send_period.value_or(0.0));
    if (!next_gaps_.empty() && context.send_period) {
        const auto merged = std::count_if(next_gaps_.begin(), next_gaps_.end(), [&](double g) { return g < together; });
        t.merged_share = static_cast<double>(merged) / static_cast<double>(next_gaps_.size());
    }
    std::vector<double> apart;
    std::copy_if(gaps_.begin(), gaps_.end(), std::back_inserter(apart), [&](double g) { return g >= together; });
    if (!apart.empty())
        t.arrival_gap_ms = median(std::move(apart)) * 1000.0;
    if (count_ < 2)
        return t;

    // an even pick of the series for the slopes, and its last third for what happens lately
    std::vector<XY> delays, arrivals, sends;
    const std::size_t step = std::max<std::size_t>(1, (series_.size() + SLOPE_POINTS - 1) / SLOPE_POINTS);
    for (std::size_t i = 0; i < series_.size(); i += step) {
        const Point& p = series_[i];
        const double x = static_cast<double>(p.number);
        delays.push_back({x, p.delay * 1000.0});
        arrivals.push_back({x, p.arrival * 1000.0});
        sends.push_back({x, p.send_end * 1000.0});
    }
    const auto delay_fit = theil_sen(delays);
    const auto arrival_fit = theil_sen(arrivals);
    const auto send_fit = theil_sen(sends);
    if (arrival_fit) {
        t.receive_period_ms = arrival_fit->slope;
        t.receive_period_low_ms = arrival_fit->low;
        t.receive_period_high_ms = arrival_fit->high;
    }
    if (!delay_fit)
        return t;
    const long long span = last_number_ - first_number_;
    t.trend_ms_per_packet = delay_fit->slope;
    t.trend_low_ms = delay_fit->low;
    t.trend_high_ms = delay_fit->high;
    t.span_packets = span;
    t.growth_ms = delay_fit->slope * static_cast<double>(span);
    Growth recent = growth_of(*delay_fit, span, delays);
    t.recent_trend_ms_per_packet = t.trend_ms_per_packet;
    bool pc_behind_lately = false;
    if (delays.size() >= 3 * MIN_RECENT_POINTS) {
        std::vector<XY> last(delays.end() - static_cast<std::ptrdiff_t>(delays.size() / 3), delays.end());
        std::sort(last.begin(), last.end(), [](const XY& a, const XY& b) { return a.x < b.x; });
        if (const auto fit = theil_sen(last)) {
            t.recent_trend_ms_per_packet = fit->slope;
            recent = growth_of(*fit, static_cast<long long>(last.back().x - last.front().x), last);
            pc_behind_lately = pc_behind_among(last.front().x, context.send_period);
            t.recent_span_packets = recent.span_packets;
            t.recent_growth_ms = fit->slope * static_cast<double>(recent.span_packets);
            std::vector<XY> last_arrivals;
            for (const XY& a : arrivals)
                if (a.x >= last.front().x)
                    last_arrivals.push_back(a);
            if (const auto period = theil_sen(last_arrivals)) {
                t.recent_receive_period_ms = period->slope;
                t.recent_receive_period_low_ms = period->low;
                t.recent_receive_period_high_ms = period->high;
            }
        }
    }

    const double sp = t.send_period_ms.value_or(0.0);
    // what a packet costs: the time between successive packets while the module is busy, or,
    // where a module sends several in one radio packet (they arrive together), the receive period
    const std::optional<double> cost =
        t.gap_ms && *t.gap_ms >= MERGED_MS ? t.gap_ms : t.receive_period_ms;
    // a growth seen only in the last third, where the PC itself was behind, is the PC's; so is
    // one over the whole run where the PC was behind and the least delays did not rise with it (a
    // backlog delays every packet behind it, a late read only those it held)
    bool growing_lately = backlog_grows(recent);
    bool set_aside = false;
    // (a rise of the last packets' delays that the PC made need not be sure to be set aside)
    const bool rose_lately = recent.per_packet_ms * static_cast<double>(recent.span_packets) >= BACKLOG_MS;
    if ((growing_lately || rose_lately) && pc_behind_lately) {
        growing_lately = false;
        set_aside = true;
    }
    // over the whole run: the delay grew, the link delivered slower than it was sent to (each
    // period at the end of its range that speaks against it), and the least delays rose with it
    const Growth whole = growth_of(*delay_fit, span, delays);
    const double floor_rise = floor_rise_ms();
    bool growing = backlog_grows(whole) && arrival_fit && send_fit && arrival_fit->low > send_fit->high &&
                   floor_rise >= FLOOR_SHARE * whole.low_ms * static_cast<double>(span);
    if (growing && pc_behind_among(static_cast<double>(first_number_), context.send_period) &&
        floor_rise < BACKLOG_MS) {
        growing = false;
        set_aside = true;
    }
    const bool full_buffer = context.lost > 0 && t.send_period_ms && cost &&
                             *t.plateau_ms >= std::max(PLATEAU_FLOOR_MS, PLATEAU_FRACTION * sp) &&
                             *cost >= SLOWER_THAN_SENT * sp;
    if (growing_lately || (growing && !full_buffer)) {
        t.verdict = LinkVerdict::backlog_grows;
        t.grows_lately_only = !growing;
        // a growth of the last stretch alone: what a packet costs there, where the link fell behind
        t.cost_ms = t.grows_lately_only && t.recent_receive_period_ms ? t.recent_receive_period_ms : cost;
    } else if (full_buffer) {
        t.verdict = LinkVerdict::drops_at_module;
        t.cost_ms = cost;
    } else if (can_show_growth(t.send_period_ms, span)) {
        t.verdict = LinkVerdict::keeps_up;
        t.pc_behind = set_aside;
    }
    if (t.verdict == LinkVerdict::backlog_grows && context.packet_size > 0 && t.cost_ms && sp > 0.0 &&
        *t.cost_ms > sp) {
        // the module takes a packet in every send period and airs one every cost
        t.backlog_bytes_per_s = static_cast<double>(context.packet_size) * (1000.0 / sp - 1000.0 / *t.cost_ms);
        t.buffer_lasts_s = MODULE_BUFFER / *t.backlog_bytes_per_s;
    }
    if (t.verdict == LinkVerdict::keeps_up || t.verdict == LinkVerdict::too_few)
        t.stalls = stalls_;
    return t;
}

double LinkTiming::floor_rise_ms() const
{
    // the least delay of each of FLOOR_WINDOWS stretches of packet numbers, and its robust slope
    const long long span = last_number_ - first_number_;
    if (span <= 0)
        return 0.0;
    std::vector<std::optional<double>> least(FLOOR_WINDOWS);
    for (const Point& p : series_) {
        const auto w = std::min<std::size_t>(FLOOR_WINDOWS - 1, static_cast<std::size_t>((p.number - first_number_) * static_cast<long long>(FLOOR_WINDOWS) / (span + 1)));
        least[w] = std::min(least[w].value_or(p.delay), p.delay);
    }
    std::vector<XY> floor;
    for (std::size_t w = 0; w < FLOOR_WINDOWS; ++w)
        if (least[w])
            floor.push_back({static_cast<double>(w), *least[w] * 1000.0});
    const auto slope = floor.size() >= 3 ? theil_sen(floor) : std::nullopt;
    return slope ? slope->slope * static_cast<double>(FLOOR_WINDOWS) : 0.0;
}

bool LinkTiming::pc_behind_among(double from_number, std::optional<double> send_period) const
{
    if (!send_period || *send_period <= 0.0)
        return false;
    const double apart = CAUGHT_UP_SHARE * *send_period;
    return std::any_of(series_.begin(), series_.end(), [&](const Point& p) {
        if (static_cast<double>(p.number) < from_number || p.send_gap < 0.0)
            return false;
        const bool caught_up = p.send_gap < apart;
        const bool read_together = p.arrival_gap < MERGED_MS / 1000.0 && p.send_gap >= apart;
        return caught_up || read_together;
    });
}

bool backlog_grows(const Growth& g)
{
    const double grew = g.low_ms * static_cast<double>(g.span_packets);
    return g.low_ms > 0.0 && grew >= BACKLOG_MS && grew > g.scatter_ms;
}

bool can_show_growth(std::optional<double> send_period_ms, long long span_packets)
{
    return send_period_ms && SHOWN_FRACTION * *send_period_ms * static_cast<double>(span_packets) >= BACKLOG_MS;
}

std::string format_trend(double ms_per_packet)
{
    // a trend that rounds to zero is shown as +0.00, not -0.00
    const double trend = std::fabs(ms_per_packet) < 0.005 ? 0.0 : ms_per_packet;
    std::string text = format_fixed(trend, 2);
    if (trend >= 0)
        text.insert(text.begin(), '+');
    return text;
}

bool module_joins_packets(const TimingSummary& t)
{
    return t.merged_share && *t.merged_share >= 0.5;
}

std::string format_timing(const TimingSummary& t, const std::optional<AdapterDelay>& adapters)
{
    auto ms = [](std::optional<double> v) { return v ? format_fixed(*v, 1) : std::string("—"); };
    std::string line =
        fill(ltr("link", "傳送週期 %1 ms  |  接收週期 %2 ms"), {ms(t.send_period_ms), ms(t.receive_period_ms)});
    if (t.samples == 0)
        return line + ltr("link", "  |  沒有可量測延遲的封包");
    if (adapters) {
        const auto radio = [&](std::optional<double> v) -> std::optional<double> {
            if (!v)
                return v;
            return std::max(0.0, *v - adapters->median_ms);
        };
        line += fill(ltr("link", "  |  無線延遲 (已扣除轉接器校正的 %5 ms) 最小 %1 / 中位 %2 / p95 %3 / 最大 %4 ms"),
                     {ms(radio(t.delay_min_ms)), ms(radio(t.delay_median_ms)), ms(radio(t.delay_p95_ms)),
                      ms(radio(t.delay_max_ms)), format_fixed(adapters->median_ms, 1)});
    } else {
        line += fill(ltr("link", "  |  延遲 最小 %1 / 中位 %2 / p95 %3 / 最大 %4 ms"),
                     {ms(t.delay_min_ms), ms(t.delay_median_ms), ms(t.delay_p95_ms), ms(t.delay_max_ms)});
    }
    if (!t.trend_ms_per_packet)
        return line;
    const double trend = std::fabs(*t.trend_ms_per_packet) < 0.005 ? 0.0 : *t.trend_ms_per_packet;
    line += fill(ltr("link", "  |  趨勢 %1 ms/包"), {format_trend(trend)});
    switch (t.verdict) {
    case LinkVerdict::backlog_grows: {
        const double growth = std::max(trend, t.recent_trend_ms_per_packet.value_or(trend));
        const auto ms2 = [](std::optional<double> v) { return v ? format_fixed(*v, 2) : std::string("—"); };
        line += fill(ltr("link", "  →  已飽和,積壓持續增加: 模組積壓每包增加 %1 ms,這個間隔撐不久;連線每包實際成本約 %2 ms。"),
                     {format_fixed(growth, 2), ms(t.cost_ms)});
        // the figures of the stretch that grows: the whole run's, or the last third's alone
        const auto period = t.grows_lately_only ? t.recent_receive_period_ms : t.receive_period_ms;
        const auto low = t.grows_lately_only ? t.recent_receive_period_low_ms : t.receive_period_low_ms;
        const auto high = t.grows_lately_only ? t.recent_receive_period_high_ms : t.receive_period_high_ms;
        const auto grew = t.grows_lately_only ? t.recent_growth_ms : t.growth_ms;
        const long long spanned = t.grows_lately_only ? t.recent_span_packets : t.span_packets;
        const std::string grew_text =
            grew ? fill(t.grows_lately_only ? ltr("link", "延遲在最後 %1 包內增加了 %2 ms (之前沒有增加)。")
                                            : ltr("link", "延遲在 %1 包內增加了 %2 ms。"),
                        {std::to_string(spanned), format_fixed(*grew, 1)})
                 : std::string();
        if (period && low && high && t.send_period_ms && *t.send_period_ms > 0.0 && *period > *t.send_period_ms)
            line += fill(t.grows_lately_only ? ltr("link", "最後這段的接收週期 %1 ms (%2–%3) 比傳送週期 %4 ms 長 %5 %,")
                                             : ltr("link", "接收週期 %1 ms (%2–%3) 比傳送週期 %4 ms 長 %5 %,"),
                         {ms2(period), ms2(low), ms2(high), ms2(t.send_period_ms),
                          format_fixed((*period / *t.send_period_ms - 1.0) * 100.0, 1)});
        line += grew_text;
        if (t.backlog_bytes_per_s && t.buffer_lasts_s)
            line += fill(ltr("link", "模組每秒多積壓 %1 bytes: 以這個間隔,%2 bytes 的 TX 緩衝從空的開始約 %3 秒就滿,之後模組開始丟包。"),
                         {format_fixed(*t.backlog_bytes_per_s, 1), format_fixed(MODULE_BUFFER, 0),
                          format_fixed(*t.buffer_lasts_s, *t.buffer_lasts_s < 10.0 ? 1 : 0)});
        break;
    }
    case LinkVerdict::drops_at_module:
        line += fill(ltr("link", "  →  跟不上: 模組緩衝已滿,來不及送上空中的封包被模組丟掉(延遲停在比最小值高 %1 ms);"
                                 "連線每包實際成本約 %2 ms,間隔至少要這麼長才不會丟包。"),
                     {ms(t.plateau_ms), ms(t.cost_ms)});
        break;
    case LinkVerdict::keeps_up:
        line += t.unsettled ? ltr("link", "  →  測試開始前線路沒有安靜下來,這些延遲可能是先前的封包,看不出連線是否跟得上這個間隔。")
                            : ltr("link", "  →  連線跟得上這個間隔。");
        break;
    case LinkVerdict::too_few:
        line += ltr("link", "  →  封包還太少,看不出連線是否跟得上這個間隔。");
        break;
    }
    if (module_joins_packets(t))
        line += fill(ltr("link", "%1 % 的封包與前一包同時抵達: 模組把間隔這麼近的封包合成一個無線封包送出。"),
                     {format_fixed(*t.merged_share * 100.0, 0)});
    if (t.pc_behind)
        line += ltr("link", "測試中電腦一度來不及 (晚讀到一批封包或補送封包),那些延遲的上升算在電腦上,不是模組積壓。");
    if (t.stalls.count > 0)
        line += fill(t.stalls.count == 1 ? ltr("link", "另有 1 次停頓 %2 ms (SEQ %3)。")
                                         : ltr("link", "另有 %1 次停頓,最長 %2 ms (SEQ %3)。"),
                     {std::to_string(t.stalls.count), format_fixed(t.stalls.longest_ms, 0),
                      std::to_string(t.stalls.longest_packet)});
    return line;
}

}  // namespace lora
