#include "serial_lib/packet_test/packet_test_counter.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/packet_test/packet_test_texts.h"

#include <algorithm>

namespace lora {

// ---- what was sent ----

void SentPackets::begin(long long number, double start)
{
    std::lock_guard lock(mutex_);
    entries_[static_cast<std::size_t>(number) % WINDOW] = {number, start, std::nullopt};
}

void SentPackets::finish(long long number, double end)
{
    std::lock_guard lock(mutex_);
    Entry& e = entries_[static_cast<std::size_t>(number) % WINDOW];
    if (e.number == number)
        e.end = end;
    if (finished_++ == 0)
        first_end_ = end;
    last_end_ = end;
}

void SentPackets::clear()
{
    std::lock_guard lock(mutex_);
    entries_.fill(Entry{});
    finished_ = 0;
    first_end_ = last_end_ = 0.0;
}

std::optional<double> SentPackets::send_period() const
{
    std::lock_guard lock(mutex_);
    if (finished_ < 2)
        return std::nullopt;
    return (last_end_ - first_end_) / static_cast<double>(finished_ - 1);
}

bool SentPackets::was_sent(long long number) const
{
    std::lock_guard lock(mutex_);
    return number >= 0 && entries_[static_cast<std::size_t>(number) % WINDOW].number == number;
}

std::optional<SentPackets::Entry> SentPackets::match(int seq, double arrival) const
{
    std::lock_guard lock(mutex_);
    std::optional<Entry> best;
    // the two slots that can hold a packet with this byte
    for (std::size_t slot = static_cast<std::size_t>(seq & 0xFF); slot < WINDOW; slot += 256) {
        const Entry& e = entries_[slot];
        if (e.number < 0 || e.start > arrival)
            continue;
        if (!best || e.number > best->number)
            best = e;
    }
    return best;
}

// ---- counting ----

void PacketTestCounter::reset(std::size_t size)
{
    *this = PacketTestCounter(size);
}

std::vector<CountedPacket> PacketTestCounter::feed(BytesView data, Stamp arrival, const SentPackets& sent)
{
    std::vector<CountedPacket> out;
    for (TestPacketResult& r : parser_.feed(data))
        out.push_back(count(r, arrival, sent));
    return out;
}

CountedPacket PacketTestCounter::count(const TestPacketResult& result, Stamp arrival, const SentPackets& sent)
{
    CountedPacket p;
    p.result = result;
    p.arrival = arrival;
    if (result.crc_ok.value_or(false) && result.seq)
        last_seq_ = result.seq;
    if (!result.ok || !result.seq) {
        ++crc_fail_count_;
        // the packets it most likely was: the one after the newest good packet (and those behind
        // it, up to 16: a packet whose magic byte was hit vanishes, so several can be missing),
        // and the one its sequence byte names, if that byte survived
        std::vector<long long> candidates;
        const long long next = newest_good_ ? *newest_good_ + 1 : 0;
        auto consider = [&](long long n) {
            if (sent.was_sent(n) && std::find(candidates.begin(), candidates.end(), n) == candidates.end())
                candidates.push_back(n);
        };
        consider(next);
        if (result.seq) {
            if (const auto m = sent.match(*result.seq, arrival.mono))
                consider(m->number);
        }
        for (long long k = 1; k < 16; ++k)
            consider(next + k);
        if (!candidates.empty() && result.raw.size() == parser_.size()) {
            p.diagnosis = diagnose(result.raw, candidates, parser_.size());
        } else {
            p.diagnosis = Diagnosis{};
        }
        ++damage_[static_cast<std::size_t>(p.diagnosis->kind)];
        return p;
    }
    const auto match = sent.match(*result.seq, arrival.mono);
    if (!match) {
        p.verdict = PacketVerdict::foreign;
        ++foreign_count_;
        return p;
    }
    p.number = match->number;
    long long& seen = received_[static_cast<std::size_t>(match->number) % SentPackets::WINDOW];
    if (seen == match->number + 1) {
        p.verdict = PacketVerdict::duplicate;
        ++duplicate_count_;
        return p;
    }
    seen = match->number + 1;
    p.verdict = PacketVerdict::good;
    ++ok_count_;
    if (match->end) {
        p.delay = arrival.mono - *match->end;
        timing_.add(match->number, arrival.mono, *p.delay);
    }
    const long long n = match->number;
    if (!newest_good_) {
        newest_good_ = oldest_good_ = n;
    } else if (n > *newest_good_) {
        gap_lost_ += n - *newest_good_ - 1;
        newest_good_ = n;
    } else if (n > *oldest_good_) {
        gap_lost_ = std::max(0LL, gap_lost_ - 1);  // a late packet fills one of the gaps
    } else {
        oldest_good_ = n;  // before every other: it was in no gap
    }
    return p;
}

long long PacketTestCounter::lost_count(long long sent) const
{
    const long long unaccounted = std::max(0LL, sent - ok_count_ - crc_fail_count_);
    return finished() ? unaccounted : std::min(gap_lost_, unaccounted);
}

double PacketTestCounter::success_rate(long long sent) const
{
    if (sent <= 0)
        return 0.0;
    return std::min(100.0, static_cast<double>(ok_count_) / static_cast<double>(sent) * 100.0);
}

bool PacketTestCounter::all_good(long long sent) const
{
    const bool failed = outcome_.end != TestEnd::running && outcome_.end != TestEnd::completed;
    return sent > 0 && ok_count_ >= sent && crc_fail_count_ == 0 && duplicate_count_ == 0 &&
           foreign_count_ == 0 && !failed;
}

std::string PacketTestCounter::summary(long long sent) const
{
    return format_summary(sent, std::min(ok_count_, std::max(sent, 0LL)), crc_fail_count_,
                          lost_count(sent), success_rate(sent));
}

std::string PacketTestCounter::detail(long long sent) const
{
    std::string text;
    if (sent > 0) {
        // judged on the unrounded rate: 99.97 % prints as 100.0 but is still not all good
        if (static_cast<double>(ok_count_) < static_cast<double>(sent))
            text = ltr("link", "成功率未達 100%,可切換到「Debug Log」分頁查看逐包比對細節。");
        else if (all_good(sent))
            return ltr("link", "全部封包正確收到。");
        else
            text = ltr("link", "送出的封包都已正確收到。");
    }
    std::string extra;
    auto add = [&extra](const std::string& fact) { extra += (extra.empty() ? "" : ltr("link", "、")) + fact; };
    if (crc_fail_count_ > 0)
        text += fill(ltr("link", "損壞: %1。"), {format_tally(damage_)});
    if (duplicate_count_ > 0)
        add(fill(ltr("link", "重複收到 %1 包"), {std::to_string(duplicate_count_)}));
    if (foreign_count_ > 0)
        add(fill(ltr("link", "非本次測試的封包 %1 包(未計入)"), {std::to_string(foreign_count_)}));
    if (!extra.empty())
        text += fill(ltr("link", "另有%1。"), {extra});
    switch (outcome_.end) {
    case TestEnd::send_failed:
        text += fill(ltr("link", "測試提前結束: 送出失敗: %1"), {outcome_.error});
        break;
    case TestEnd::rx_stopped:
        text += fill(ltr("link", "測試提前結束: RX 裝置停止接收: %1"), {outcome_.error});
        break;
    case TestEnd::interrupted:
        text += ltr("link", "測試被中斷,結果只到中斷為止。");
        break;
    default:
        break;
    }
    return text;
}

std::string excluded_note(PacketVerdict verdict)
{
    switch (verdict) {
    case PacketVerdict::duplicate:
        return ltr("link", "重複收到(已計入過)");
    case PacketVerdict::foreign:
        return ltr("link", "非本次測試(序號尚未送出)");
    default:
        return {};
    }
}

void log_received(DebugLogger& log, const CountedPacket& p)
{
    const TestPacketResult& r = p.result;
    const bool counted = p.verdict == PacketVerdict::good || p.verdict == PacketVerdict::damaged;
    const std::string note = p.verdict == PacketVerdict::damaged ? ltr("link", "CRC或內容不符")
                                                                 : excluded_note(p.verdict);
    LogEvent e;
    e.direction = "RX";
    e.seq = r.seq.value_or(-1);
    e.size = static_cast<long long>(r.size.value_or(r.raw.size()));
    e.ok = r.ok;
    e.note = note;
    e.raw = r.raw;
    e.counted = counted;
    e.ts = p.arrival.wall;
    if (p.delay && p.verdict == PacketVerdict::good)
        e.delay_ms = *p.delay * 1000.0;
    if (p.diagnosis) {
        e.diagnosis = format_diagnosis(*p.diagnosis);
        e.expected = p.diagnosis->expected;
    }
    log.add(std::move(e));
}

int test_exit_code(const PacketTestCounter& counter, long long sent, std::optional<double> min_rate)
{
    switch (counter.outcome().end) {
    case TestEnd::interrupted:
        return 130;
    case TestEnd::send_failed:
    case TestEnd::rx_stopped:
        return 4;
    default:
        break;
    }
    if (counter.all_good(sent))
        return 0;
    if (min_rate && sent > 0 && counter.success_rate(sent) >= *min_rate)
        return 0;
    return 1;
}

}  // namespace lora
