/*
 * Searches, one packet size at a time, for the shortest send interval a module pair sustains, by
 * asking the runner for probes and judging their outcomes. run() walks through plan() and hands
 * the sizes to find(), which takes a cost per packet from measure_cost() and then repeats a
 * confirmation until judge() passes it or the steps run out. The runner is called in probe()
 * alone, which also adds up the link time and reports a line. An answer is filled in along the
 * way, so one that ends early carries a note that says why.
 */
#include "serial_lib/sweep/rate_sweep.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/uart_time.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/protocol/packet.h"

#include <algorithm>
#include <cmath>

namespace lora {

namespace {

constexpr double MERGED_SHARE = 0.25;   // of a burst's successive packets arriving joined: it measured nothing
constexpr double CLOSE_ENOUGH = 1.05;   // pacings this close bound the module's merging well enough
constexpr double WIDEST_SPACING_MS = 2000.0;
constexpr double STEP_UP = 1.02;        // a failed confirmation moves up at least this much
constexpr double STEP_UP_BLIND = 1.10;  // … or this much when it could not say what the link needs
constexpr double SAME_LOSS_Z = 3.0;     // more loss than the link's own only beyond this z score

std::string ms1(double v)
{
    return format_fixed(v, 1);
}

}  // namespace

// Smaller shares get more decimals: 0.123 gives "12", 0.02 gives "2.0" cut to "2", and 0.003 gives
// "0.30" cut to "0.3".
std::string format_percent(double fraction)
{
    const double pct = fraction * 100.0;
    const int decimals = pct >= 10.0 ? 0 : pct >= 1.0 ? 1 : 2;
    std::string s = format_fixed(pct, decimals);
    // Without a decimal point the zeros belong to the number: "10" must not become "1".
    if (decimals > 0) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s;
}

RateSweep::RateSweep(SweepSettings settings, ProbeRunner runner)
    : settings_(std::move(settings)), runner_(std::move(runner))
{
}

// With a buffer of 512 the limit is 384 bytes: 32-byte packets give a burst of 12, while 4-byte
// packets would give 96 and are held at 20. A size of 0 is counted as 1, so the division is
// defined.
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

// At 20 ms this gives 200 packets, at 40 ms 100, and from 80 ms up it stays at 50.
long long RateSweep::baseline_count(double interval_ms)
{
    // about four seconds of packets, enough to tell a loss of a few per cent
    return std::clamp(static_cast<long long>(std::ceil(4000.0 / std::max(0.1, interval_ms))), 50LL, 200LL);
}

double RateSweep::uart_ms(long long size, int baud)
{
    return uart_seconds(static_cast<double>(size), baud) * 1000.0;
}

// The order of the checks matters. A run that began on a busy line is set aside before its figures
// are looked at, and the timing verdicts come before the loss count, so a growing backlog fails
// even when every packet arrived. Only a run with losses and no timing fault needs `own`.
Confirmation RateSweep::judge(const ProbeOutcome& o, const std::optional<LinkLoss>& own)
{
    if (!o.settled)
        return Confirmation::unsettled;
    if (o.ok == 0)
        return Confirmation::nothing_received;
    if (o.timing.verdict == LinkVerdict::backlog_grows)
        return Confirmation::backlog_grows;
    if (o.timing.verdict == LinkVerdict::drops_at_module)
        return Confirmation::drops_at_module;
    if (o.bad() == 0)
        return Confirmation::passed;
    if (!own)
        return Confirmation::needs_baseline;
    // one-sided test of two proportions: does it lose more than the link does anyway?
    const double n1 = static_cast<double>(o.sent), x1 = static_cast<double>(o.bad());
    const double n2 = static_cast<double>(own->sent), x2 = static_cast<double>(own->bad);
    const double p1 = x1 / n1, p2 = n2 > 0 ? x2 / n2 : 0.0;
    if (p1 <= p2)
        return Confirmation::passed;
    // With 2 bad of 200 as the link's own loss, 3 bad of 60 gives a z score of about 1.98 and
    // passes, while 6 bad of 60 gives about 3.5 and fails. A short run thus needs a clear excess
    // before its interval is blamed.
    const double pooled = (x1 + x2) / (n1 + n2);
    const double se = std::sqrt(pooled * (1.0 - pooled) * (1.0 / n1 + (n2 > 0 ? 1.0 / n2 : 0.0)));
    return se > 0 && (p1 - p2) / se < SAME_LOSS_Z ? Confirmation::passed : Confirmation::loses_more;
}

std::vector<std::pair<long long, bool>> RateSweep::plan() const
{
    std::vector<std::pair<long long, bool>> sizes;
    for (long long s : settings_.sizes)
        sizes.emplace_back(s, false);
    // The slice is user data, so the frame's overhead is added to get the size on the wire; find()
    // takes it off again for the payload. The flag tells it which overhead applies.
    if (settings_.data_slice)
        sizes.emplace_back(*settings_.data_slice + static_cast<long long>(FILE_OVERHEAD), true);
    return sizes;
}

// `own` only serves the wording of the line; the outcome goes back as the runner gave it, and
// find() calls judge() itself.
ProbeOutcome RateSweep::probe(const ProbePlan& p, const std::optional<LinkLoss>& own)
{
    ProbeOutcome o = runner_(p);
    // Added before the early return, so failed probes and runs without a listener count as link
    // time too.
    link_seconds_ += o.link_seconds;
    if (!on_line)
        return o;

    const char* head = p.kind == ProbeKind::burst     ? LORA_TEXT_NOOP("link", "量測 %1 bytes: %2 包, 間隔 %3 ms → 收到 %4/%5")
                       : p.kind == ProbeKind::confirm ? LORA_TEXT_NOOP("link", "確認 %1 bytes: %2 包, 間隔 %3 ms → 收到 %4/%5")
                                                      : LORA_TEXT_NOOP("link", "基準 %1 bytes: %2 包, 間隔 %3 ms → 收到 %4/%5");
    std::string line = fill(ltr("link", head), {std::to_string(p.size), std::to_string(p.count),
                                                ms1(p.interval * 1000.0), std::to_string(o.ok), std::to_string(o.sent)});
    const TimingSummary& t = o.timing;
    if (t.receive_period_ms)
        line += fill(ltr("link", ", 接收週期 %1 ms"), {ms1(*t.receive_period_ms)});
    if (t.trend_ms_per_packet && p.kind == ProbeKind::confirm)
        line += fill(ltr("link", ", 趨勢 %1 ms/包"), {format_trend(*t.trend_ms_per_packet)});
    if (!o.error.empty()) {
        line += fill(ltr("link", ", 錯誤: %1"), {o.error});
    } else if (p.kind == ProbeKind::baseline) {
        line += fill(ltr("link", ": 間隔寬鬆時仍有 %1 % 遺失或損壞"), {format_percent(LinkLoss{o.bad(), o.sent}.rate())});
    } else if (p.kind == ProbeKind::confirm) {
        switch (judge(o, own)) {
        case Confirmation::passed:
            line += " ✓";
            break;
        case Confirmation::unsettled:
            line += ltr("link", " ✗ 開始前線路沒有安靜下來,這次不算");
            break;
        case Confirmation::backlog_grows:
            line += fill(ltr("link", " ✗ 模組積壓持續增加,連線每包約需 %1 ms"),
                         {t.cost_ms ? ms1(*t.cost_ms) : std::string("—")});
            break;
        case Confirmation::drops_at_module:
            line += fill(ltr("link", " ✗ 模組緩衝已滿而丟包,連線每包約需 %1 ms"),
                         {t.cost_ms ? ms1(*t.cost_ms) : std::string("—")});
            break;
        case Confirmation::loses_more:
            line += fill(ltr("link", " ✗ 遺失或損壞 %1 包,多於間隔寬鬆時 (%2 %)"),
                         {std::to_string(o.bad()), format_percent(own ? own->rate() : 0.0)});
            break;
        case Confirmation::needs_baseline:
            line += fill(ltr("link", ": 遺失或損壞 %1 包,先量測間隔寬鬆時的遺失"), {std::to_string(o.bad())});
            break;
        case Confirmation::nothing_received:
            line += ltr("link", " ✗ 一包也沒有收到");
            break;
        }
    }
    on_line(line);
    return o;
}

// True means the size must be given up, with the reason already in the note. A cancel is told from
// a device failure by its text alone, so a runner has to report it as exactly this translated
// string.
bool RateSweep::stop(SizeAnswer& a, const ProbeOutcome& o) const
{
    if (o.error.empty())
        return false;
    a.note = o.error;
    a.device_failure = o.error != ltr("link", PROBE_CANCELLED);
    return true;
}

// Returns nothing when the size has to be given up, with the note already set. Otherwise the
// result may still lack cost_ms: then the link never fell behind, and the caller works from
// keeps_up_ms or, if that is absent too, reports that packets kept arriving joined.
std::optional<RateSweep::Cost> RateSweep::measure_cost(long long size, SizeAnswer& a,
                                                        const std::function<bool()>& cancelled)
{
    Cost c;
    const double uart = uart_ms(size, settings_.baud);
    // The closest pacing tried, a little above the packet's UART time: at 2.78 ms on the UART it
    // is 3.0 ms, and the pacings of a link that keeps up are 10, 5 and 3.0 ms.
    const double floor_ms = std::max(0.1, ceil_to_tenth(1.05 * uart));
    long long count = burst_count(size, settings_.buffer);
    double spacing = std::max(FIRST_SPACING_MS, floor_ms);
    bool fewer = false;
    for (int i = 0; i < MAX_BURSTS; ++i) {
        if (cancelled && cancelled()) {
            a.note = ltr("link", PROBE_CANCELLED);
            return std::nullopt;
        }
        const ProbeOutcome o = probe({size, count, spacing / 1000.0, ProbeKind::burst});
        if (stop(a, o))
            return std::nullopt;
        // A burst of 20 may miss 2 packets; with 3 missing it is repeated once with 10 packets at
        // the same pacing. The repeat uses up one of the MAX_BURSTS rounds, and later bursts keep
        // the smaller count.
        if (o.bad() > std::max(1LL, o.sent / 10) && count > 3 && !fewer) {
            // the buffer may be smaller than entered
            fewer = true;
            count = std::max(3LL, count / 2);
            continue;
        }
        const TimingSummary& t = o.timing;
        if (!t.receive_period_ms) {
            a.note = ltr("link", "量測封包沒有收到(至少要收到 2 包)");
            return std::nullopt;
        }
        // The pacing really achieved, when it was measured, is the fair yardstick: a sender slower
        // than planned would otherwise look like a link that falls behind.
        const double sent_every = t.send_period_ms.value_or(spacing);
        const double period = *t.receive_period_ms;
        // Joined packets come first, because their receive period says nothing about the cost of
        // one packet. A period clearly below the packet's UART time is taken as joining as well.
        // The widest such pacing is kept as the lower end of the range still to search.
        if (t.merged_share.value_or(0.0) >= MERGED_SHARE || period < 0.9 * uart) {
            c.merges_ms = std::max(c.merges_ms.value_or(0.0), spacing);
        } else if (period >= BEHIND * sent_every) {
            // a few joined packets shorten the receive period; the median time between successive
            // packets is still one packet's
            c.cost_ms = t.merged_share.value_or(0.0) > 0.0 && t.gap_ms ? std::max(period, *t.gap_ms) : period;
            return c;
        } else {
            c.keeps_up_ms = std::min(c.keeps_up_ms.value_or(spacing), spacing);
        }

        // the next pacing: halve while the link keeps up, widen while packets arrive joined, and
        // between the two once both were seen
        if (!c.keeps_up_ms) {
            // Only joined bursts so far: from 10 ms the pacing goes 20, 40 and so on to 1280 ms,
            // and the next doubling passes the limit.
            spacing *= 2.0;
            if (spacing > WIDEST_SPACING_MS)
                break;
        } else if (c.merges_ms) {
            if (*c.keeps_up_ms <= CLOSE_ENOUGH * *c.merges_ms)
                break;
            // The geometric mean splits the range by ratio: between 5 ms joined and 10 ms kept up
            // it gives 7.1 ms.
            const double between = ceil_to_tenth(std::sqrt(*c.keeps_up_ms * *c.merges_ms));
            // Rounding up can land on an end already tried: between 1.0 and 1.1 ms it gives 1.1
            // again, and the loop would repeat that burst.
            if (between >= *c.keeps_up_ms || between <= *c.merges_ms)
                break;
            spacing = between;
        } else {
            if (spacing <= floor_ms) {
                // The link kept up at the closest pacing allowed, so the UART is the limit and no
                // cost can be measured.
                c.at_uart_time = true;
                break;
            }
            spacing = std::max(floor_ms, ceil_to_tenth(spacing / 2.0));
        }
    }
    return c;
}

// Measures the cost, derives a first interval from it and confirms that, moving up after a
// failure. The answer counts only with `answered` set; on the other ways out the note holds the
// reason.
SizeAnswer RateSweep::find(long long size, bool data_frame, const std::function<bool()>& cancelled)
{
    SizeAnswer a;
    a.size = size;
    a.data_frame = data_frame;
    a.payload = data_frame ? size - static_cast<long long>(FILE_OVERHEAD) : size - static_cast<long long>(TEST_OVERHEAD);
    // These figures are only shown beside the answer; they do not steer the search.
    if (settings_.radio) {
        const AirFigures air =
            air_figures(*settings_.radio, static_cast<std::size_t>(size), 0.0, settings_.baud, settings_.region);
        a.predicted_airtime_ms = air.airtime_ms;
        a.region_min_interval_ms = air.region_min_interval_ms;
        a.dwell_broken = air.dwell_broken;
    }

    // 1. the cost
    const std::optional<Cost> cost = measure_cost(size, a, cancelled);
    if (!cost)
        return a;
    a.cost_ms = cost->cost_ms;
    a.merges_at_ms = cost->merges_ms;
    a.faster_than_uart = !cost->cost_ms && cost->at_uart_time;
    double interval_ms = 0;
    if (cost->cost_ms) {
        // A cost of 5.0 ms with a margin of 3 % gives 5.15, rounded up to 5.2 ms.
        interval_ms = ceil_to_tenth(*cost->cost_ms * (1.0 + settings_.margin));
    } else if (cost->keeps_up_ms) {
        // the link kept up with the closest pacing at which packets still go one by one
        interval_ms = *cost->keeps_up_ms;
    } else {
        a.note = fill(ltr("link", "封包一直合併抵達 (間隔到 %1 ms 也一樣),量不到每包成本"),
                      {ms1(cost->merges_ms.value_or(0.0))});
        return a;
    }

    // 2. confirm; move up while it fails
    std::optional<LinkLoss> own;
    for (int step = 0; step < MAX_STEPS; ++step) {
        if (cancelled && cancelled()) {
            a.note = ltr("link", PROBE_CANCELLED);
            return a;
        }
        const ProbeOutcome c = probe({size, confirm_count(interval_ms), interval_ms / 1000.0, ProbeKind::confirm}, own);
        if (stop(a, c))
            return a;
        Confirmation verdict = judge(c, own);
        // Reached only while `own` is absent; once it is set, judge() no longer gives this
        // verdict.
        if (verdict == Confirmation::needs_baseline) {
            // what does the link lose at a generous interval?
            const double generous = ceil_to_tenth(2.0 * interval_ms);
            const ProbeOutcome b = probe({size, baseline_count(generous), generous / 1000.0, ProbeKind::baseline});
            if (stop(a, b))
                return a;
            own = LinkLoss{b.bad(), b.sent, b.damaged};
            // The same confirmation is judged again with the loss now known; it is not sent a
            // second time.
            verdict = judge(c, own);
            if (on_line)
                on_line(fill(ltr("link", "確認 %1 bytes, 間隔 %2 ms: %3"),
                             {std::to_string(size), ms1(interval_ms),
                              verdict == Confirmation::passed ? ltr("link", "遺失與間隔寬鬆時相當 ✓")
                                                              : ltr("link", "遺失多於間隔寬鬆時 ✗")}));
        }
        a.lost = c.bad();
        if (verdict == Confirmation::passed) {
            a.answered = true;
            a.safe_interval_ms = interval_ms;
            a.throughput_bps = static_cast<double>(a.payload) / (interval_ms / 1000.0);
            if (own) {
                // Both runs are pooled for a better estimate: 2 bad of 200 and 3 bad of 60 give 5
                // of 260, about 1.9 %. A size whose confirmations lost nothing has no baseline and
                // so no rate.
                const LinkLoss all{own->bad + c.bad(), own->sent + c.sent, own->damaged + c.damaged};
                if (all.bad > 0) {
                    a.random_loss = all.rate();
                    a.random_damage = all.damaged > 0;
                }
            }
            return a;
        }
        switch (verdict) {
        case Confirmation::unsettled:
            break;  // the same interval again
        case Confirmation::backlog_grows:
        case Confirmation::drops_at_module: {
            const auto& need = c.timing.cost_ms;
            // A need below the packet's UART time cannot be right and is not used; the interval
            // then goes up blindly by 10 %.
            if (need && *need >= uart_ms(size, settings_.baud)) {
                // what the link took per packet while it fell behind
                a.cost_ms = std::max(a.cost_ms.value_or(0.0), *need);
                // From 5.2 ms with a measured need of 5.5 ms and a margin of 3 % the next interval
                // is 5.7 ms. The 2 % step makes sure the interval grows even when the need is
                // below what was just tried.
                interval_ms = ceil_to_tenth(std::max(interval_ms * STEP_UP, *need * (1.0 + settings_.margin)));
            } else {
                interval_ms = ceil_to_tenth(interval_ms * STEP_UP_BLIND);
            }
            break;
        }
        case Confirmation::nothing_received:
            a.note = fill(ltr("link", "間隔 %1 ms 的確認一包也沒有收到"), {ms1(interval_ms)});
            return a;
        default:
            // More loss than the link's own names no time per packet, so only a fixed step is
            // possible: 5.2 ms becomes 5.8 ms.
            interval_ms = ceil_to_tenth(interval_ms * STEP_UP_BLIND);
            break;
        }
    }
    // The count belongs to a failed confirmation, not to an answer.
    a.lost.reset();
    a.note = fill(ltr("link", "確認 %1 次都沒有通過"), {std::to_string(MAX_STEPS)});
    return a;
}

// Only `cancelled` ends the loop early, and an empty function means it is not asked. The size
// under way at a cancel is still returned with its note, while later sizes are missing, so the
// result can be shorter than plan().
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
