/*
 * Turns the packets and reports of a running test into figures for a live view: the last minute,
 * the last packets, recent delays and losses, and a history of intervals. Before the first report
 * past settling, packets go to the interval reporter alone; after it they also fill the recent
 * series and the fates. Reports bring the running counts and set the clock by which windows are
 * cut. The public methods take the mutex, and the private helpers that touch shared state rely on
 * their caller holding it.
 */
#include "serial_lib/packet_test/live_history.h"

#include "serial_lib/base/quantile.h"

#include <algorithm>
#include <cmath>

namespace lora {

namespace {

constexpr double MINUTE = 60.0;

// two neighbouring intervals as one (a run longer than MAX_INTERVALS intervals): counts add up,
// the extremes stay, the median and p95 become the larger of the two (an upper bound)
IntervalFigures merged(const IntervalFigures& a, const IntervalFigures& b)
{
    // Starting from the later interval keeps its end and whatever is not set below; the index and
    // the start come from the earlier one.
    IntervalFigures m = b;
    m.index = a.index;
    m.from_s = a.from_s;
    m.sent = a.sent + b.sent;
    m.good = a.good + b.good;
    m.damaged = a.damaged + b.damaged;
    m.lost = a.lost + b.lost;
    // Worked out anew from the summed counts: the mean of two rates would give an interval of few
    // packets the weight of one with many.
    m.success_rate = good_share_pct(m.good, m.damaged, m.lost);
    // A figure measured in only one of the two intervals is kept as it is; it stays absent only
    // when both lack it.
    const auto pick = [](const std::optional<double>& x, const std::optional<double>& y, bool larger) {
        if (!x)
            return y;
        if (!y)
            return x;
        return std::optional<double>(larger ? std::max(*x, *y) : std::min(*x, *y));
    };
    m.delay_min_ms = pick(a.delay_min_ms, b.delay_min_ms, false);
    m.delay_max_ms = pick(a.delay_max_ms, b.delay_max_ms, true);
    m.delay_median_ms = pick(a.delay_median_ms, b.delay_median_ms, true);
    m.delay_p95_ms = pick(a.delay_p95_ms, b.delay_p95_ms, true);
    return m;
}

}  // namespace

// At least 1, so the casts of last_n_ to an unsigned size never see a negative number.
LiveHistory::LiveHistory(long long last_packets, double interval_s, RssiByte rssi_byte)
    : last_n_(std::max(1LL, last_packets)), rssi_raw_(rssi_byte == RssiByte::raw), reporter_(interval_s, rssi_byte)
{
}

// An entry goes only when it is both older than a minute and beyond the last last_n_, so one
// series serves both windows. With last_n_ at 100, ten packets a second keep about 600 entries,
// one every two seconds keeps 100.
void LiveHistory::keep_recent(std::deque<Delay>& recent, double arrival, double value) const
{
    recent.push_back({arrival, value});
    while (recent.size() > static_cast<std::size_t>(last_n_) && recent.front().arrival_s < arrival - MINUTE)
        recent.pop_front();
}

// The minute ends at the last report, not at the newest packet, and one entry may land in both
// lists.
void LiveHistory::split_recent(const std::deque<Delay>& recent, std::vector<double>& minute,
                               std::vector<double>& packets) const
{
    for (const Delay& d : recent)
        if (d.arrival_s >= now_.t_s - MINUTE)
            minute.push_back(d.delay_ms);
    const std::size_t n = std::min(recent.size(), static_cast<std::size_t>(last_n_));
    for (auto it = recent.end() - static_cast<std::ptrdiff_t>(n); it != recent.end(); ++it)
        packets.push_back(it->delay_ms);
}

void LiveHistory::packet(const CountedPacket& p)
{
    std::lock_guard lock(mutex_);
    reporter_.packet(p);
    if (!started_ || !p.number || (p.verdict != PacketVerdict::good && p.verdict != PacketVerdict::damaged))
        return;
    const double arrival = seconds(p.arrival.mono);
    const long long n = *p.number;
    // when it was sent: its own delay, or (damaged) the newest delay known
    const double delay_s = p.delay ? *p.delay : (points_.empty() ? 0.0 : points_.back().delay_ms / 1000.0);
    const double sent_s = arrival - delay_s;
    if (p.verdict == PacketVerdict::good) {
        last_good_ = arrival;
        if (p.delay) {
            // Points are placed by send time, the recent delays below by arrival.
            points_.push_back({sent_s, *p.delay * 1000.0});
            if (points_.size() > RECENT)
                points_.pop_front();
            keep_recent(recent_delays_, arrival, *p.delay * 1000.0);
        }
    }
    if (p.rssi)
        keep_recent(recent_rssi_, arrival, *p.rssi);
    // With newest_ at 7, the arrival of 10 marks 8 and 9 lost before its own fate is added, so the
    // fates follow the order of the numbers.
    if (n > newest_) {
        // a module sends in order: the numbers skipped went missing
        if (newest_ >= 0 && n > newest_ + 1)
            mark_lost(newest_ + 1, n, newest_sent_s_, sent_s);
        newest_ = n;
        newest_sent_s_ = sent_s;
        add_fate(p.verdict == PacketVerdict::good ? Fate::good : Fate::damaged);
    } else {
        // a late packet: it was not lost after all
        const auto it = std::find_if(lost_.rbegin(), lost_.rend(), [n](const Lost& l) { return l.number == n; });
        // The base of a reverse iterator lies one element past it, hence the step on before
        // erasing.
        if (it != lost_.rend())
            lost_.erase(std::next(it).base());
        // Fates carry no packet number, so the newest lost one is turned: the totals come out
        // right whichever packet it stood for.
        const auto fate = std::find(fates_.rbegin(), fates_.rend(), Fate::lost);
        if (fate != fates_.rend())
            *fate = p.verdict == PacketVerdict::good ? Fate::good : Fate::damaged;
        else
            add_fate(p.verdict == PacketVerdict::good ? Fate::good : Fate::damaged);
    }
}

void LiveHistory::add_fate(Fate fate)
{
    fates_.push_back(fate);
    if (fates_.size() > static_cast<std::size_t>(last_n_))
        fates_.pop_front();
}

void LiveHistory::mark_lost(long long from, long long to, double t_from, double t_to)
{
    // their send times, spread between the packets on either side; only the newest are kept
    const long long first = std::max(from, to - static_cast<long long>(RECENT));
    // The range excludes `to`, and the lost packets leave one gap more than their number. From 8
    // to 10 between 1.0 s and 2.5 s the step is 0.5 s: 8 falls at 1.5 s, 9 at 2.0 s.
    const double step = (t_to - t_from) / static_cast<double>(to - from + 1);
    // Fates older than the last last_n_ would be pushed out again at once, so a long gap skips
    // them.
    for (long long k = std::max(from, to - last_n_); k < to; ++k)
        add_fate(Fate::lost);
    for (long long k = first; k < to; ++k) {
        lost_.push_back({k, t_from + step * static_cast<double>(k - from + 1)});
        if (lost_.size() > RECENT)
            lost_.pop_front();
    }
}

void LiveHistory::report(const PacketTestReport& r)
{
    std::lock_guard lock(mutex_);
    if (r.phase == RunPhase::settling)
        return;
    if (!started_) {
        started_ = true;
        origin_ = r.now;
    }
    for (const IntervalFigures& f : reporter_.report(r))
        add_interval(f);
    if (r.timing.send_period_ms)
        period_s_ = *r.timing.send_period_ms / 1000.0;
    now_ = {seconds(r.now), r.sent, r.ok, r.crc_fail, r.lost};
    // At most about four entries a second, however often reports come; now_ itself follows each
    // report.
    if (counts_.empty() || now_.t_s - counts_.back().t_s >= 0.25)
        counts_.push_back(now_);
    // keep what a window of a minute and of the last packets still needs as its base
    while (counts_.size() > 2 && counts_[1].t_s <= now_.t_s - MINUTE)
        counts_.pop_front();
    if (r.phase == RunPhase::finished && newest_ + 1 < r.sent && period_s_ > 0.0) {
        // the packets after the newest that arrived never came
        const long long missing = r.sent - newest_ - 1;
        // The end time is one period past the last packet sent, which makes the step one period.
        // With newest_ at 96 and 100 sent, 97 to 99 fall one, two and three periods after 96.
        mark_lost(newest_ + 1, r.sent, newest_sent_s_, newest_sent_s_ + period_s_ * static_cast<double>(missing + 1));
        // A second finished report then finds nothing left to mark.
        newest_ = r.sent - 1;
    }
}

// Past MAX_INTERVALS, neighbours are merged in pairs and an odd last one stays alone: five become
// three. The history thus covers the whole run in bounded memory, with coarser intervals.
void LiveHistory::add_interval(const IntervalFigures& f)
{
    history_.push_back(f);
    if (history_.size() <= MAX_INTERVALS)
        return;
    std::vector<IntervalFigures> halved;
    halved.reserve(history_.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < history_.size(); i += 2)
        halved.push_back(merged(history_[i], history_[i + 1]));
    if (history_.size() % 2)
        halved.push_back(history_.back());
    // Merged intervals kept the index of their first half (1, 3, 5), so they are numbered again
    // from 1.
    for (std::size_t i = 0; i < halved.size(); ++i)
        halved[i].index = static_cast<int>(i) + 1;
    history_ = std::move(halved);
}

RollingFigures LiveHistory::rolling(const Counts& base, const Counts& now, std::vector<double> delays,
                                    std::vector<double> rssi) const
{
    RollingFigures f;
    f.sent = now.sent - base.sent;
    f.good = now.good - base.good;
    f.damaged = now.damaged - base.damaged;
    // The lost count may stand lower now than at the base, as 3 against 5; that shows as 0.
    f.lost = std::max(0LL, now.lost - base.lost);
    f.success_rate = good_share_pct(f.good, f.damaged, f.lost);
    f.delay_median_ms = nearest_rank_of(delays, 0.5);
    f.delay_p95_ms = nearest_rank_of(delays, 0.95);
    f.rssi_median = nearest_rank_of(rssi, 0.5);
    if (!rssi.empty())
        f.rssi_min = *std::min_element(rssi.begin(), rssi.end());
    f.rssi_raw = rssi_raw_;
    return f;
}

LiveSnapshot LiveHistory::snapshot() const
{
    std::lock_guard lock(mutex_);
    LiveSnapshot s;
    s.started = started_;
    // The first report that sets started_ also stores the first counts under the same lock, so
    // past this point counts_ has a front.
    if (!started_)
        return s;
    s.now_s = now_.t_s;
    // A packet may have arrived after the last report set now_, which would make its age negative.
    if (last_good_)
        s.last_good_age_s = std::max(0.0, now_.t_s - *last_good_);
    // the newest counts at least a minute old
    Counts minute_base = counts_.front();
    // Counts lie in time order, so the last match is the newest. In a run shorter than a minute
    // none matches and the first counts remain the base.
    for (const Counts& c : counts_)
        if (c.t_s <= now_.t_s - MINUTE)
            minute_base = c;
    std::vector<double> minute_delays, packet_delays, minute_rssi, packet_rssi;
    split_recent(recent_delays_, minute_delays, packet_delays);
    split_recent(recent_rssi_, minute_rssi, packet_rssi);
    s.last_minute = rolling(minute_base, now_, std::move(minute_delays), std::move(minute_rssi));
    // the last packets whose fate is known, in the order the packets were sent
    Counts fates;
    fates.sent = static_cast<long long>(fates_.size());
    fates.good = std::count(fates_.begin(), fates_.end(), Fate::good);
    fates.damaged = std::count(fates_.begin(), fates_.end(), Fate::damaged);
    fates.lost = std::count(fates_.begin(), fates_.end(), Fate::lost);
    // Against an empty base the differences are the fate counts themselves.
    s.last_packets = rolling(Counts{}, fates, std::move(packet_delays), std::move(packet_rssi));
    s.delays.assign(points_.begin(), points_.end());
    s.lost_at.reserve(lost_.size());
    for (const Lost& l : lost_)
        s.lost_at.push_back(l.t_s);
    s.history = history_;
    return s;
}

std::vector<IntervalFigures> LiveHistory::intervals() const
{
    std::lock_guard lock(mutex_);
    return history_;
}

}  // namespace lora
