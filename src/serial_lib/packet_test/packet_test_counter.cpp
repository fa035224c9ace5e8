#include "serial_lib/packet_test/packet_test_counter.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/quantile.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/uart_time.h"
#include "serial_lib/link/settle.h"
#include "serial_lib/packet_test/packet_test_texts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace lora {

namespace {

// a byte at most this far ahead of the newest packet is taken for the next packet carrying it
// without asking the clock: ambiguity needs 256 lost in a row
constexpr long long NEAR_AHEAD = 32;
// how many packets behind the newest a late packet or a duplicate is looked for
constexpr long long LOOKBACK = 1024;
// the good packets the pace of arrivals is taken over
constexpr std::size_t PACE_PACKETS = 64;
// a damaged packet is taken for one of the packets after the newest, up to this many
constexpr long long DAMAGE_REACH = 16;

// The bytes a damaged packet leaves behind for the parser to skip: a packet that lost bytes took
// the next packet's head, and the rest of that packet follows; one cut short and merged with the
// next left that packet's tail; one with bytes added left its own tail.
long long remnant_after(const Diagnosis& d, std::size_t size)
{
    switch (d.kind) {
    case DamageKind::lost_bytes:
        return static_cast<long long>(size) - d.count;
    case DamageKind::merged:
    case DamageKind::split:
        return d.positions.empty() ? 0 : d.positions.front();
    case DamageKind::extra_bytes:
        return d.count;
    default:
        return 0;
    }
}

// beyond a packet's own UART time, a pause this long ends a packet: more than an adapter's
// latency timer (16 ms at its default) holds bytes back, and than a busy PC stamps late
constexpr double PAUSE_MARGIN = 0.020;
// the baud rate a pause is judged at when the link does not say: the slowest in common use
constexpr int SLOWEST_BAUD = 9600;
// the baud rate the least time a packet takes on the line is judged at when the link does not
// say: the one the tool opens its ports at unless told otherwise, the fastest of its list
constexpr int DEFAULT_BAUD = 115200;
// intact packets in a row that must have come before one byte behind each says anything
constexpr long long EXTRA_BYTE_PAIRS = 10;

}  // namespace

double packet_pause_seconds(std::size_t size, int baud)
{
    return PAUSE_MARGIN + uart_seconds(static_cast<double>(size + 1), baud > 0 ? baud : SLOWEST_BAUD);
}

void PacketTestCounter::reset(std::size_t size)
{
    *this = PacketTestCounter(size, options_);
}

PacketTestCounter::Mark PacketTestCounter::mark(long long number) const
{
    if (number < marks_base_ || number - marks_base_ >= static_cast<long long>(marks_.size()))
        return none;
    return static_cast<Mark>(marks_[static_cast<std::size_t>(number - marks_base_)]);
}

void PacketTestCounter::set_mark(long long number, Mark m)
{
    if (number < marks_base_)
        return;
    const auto at = static_cast<std::size_t>(number - marks_base_);
    if (at >= marks_.size())
        marks_.resize(at + 1, none);
    marks_[at] = m;
}

void PacketTestCounter::forget_behind(SentPackets& sent)
{
    if (!newest_)
        return;
    const long long keep_from = *newest_ - LOOKBACK;
    while (marks_base_ < keep_from && !marks_.empty()) {
        marks_.pop_front();
        ++marks_base_;
    }
    if (marks_.empty())
        marks_base_ = std::max(marks_base_, keep_from);
    if (sent.first_kept() < keep_from)
        sent.forget_before(keep_from);
}

double PacketTestCounter::pace(const SentPackets& sent) const
{
    const double send_period = sent.send_period().value_or(0.0);
    double p = 0.0;
    if (recent_.size() >= 2) {
        const auto& [n0, t0] = recent_.front();
        const auto& [n1, t1] = recent_.back();
        if (n1 > n0)
            p = (t1 - t0) / static_cast<double>(n1 - n0);
    }
    // packets leave no faster than they are sent, over any stretch of a run, nor faster than
    // the line carries them
    return std::max({p, send_period, line_time_per_packet()});
}

double PacketTestCounter::bytes_per_packet() const
{
    return static_cast<double>(parser_.size() + (options_.rssi_byte != RssiByte::off ? 1 : 0));
}

double PacketTestCounter::line_time_per_packet() const
{
    return uart_seconds(bytes_per_packet(), options_.baud > 0 ? options_.baud : DEFAULT_BAUD);
}

std::optional<double> PacketTestCounter::arrival_pace(const SentPackets& sent) const
{
    if (recent_.size() < 2 || recent_.back().first <= recent_.front().first)
        return std::nullopt;
    double whole = 0.0;
    if (first_good_ && *newest_ > first_good_->first)
        whole = (newest_arrival_ - first_good_->second) / static_cast<double>(*newest_ - first_good_->first);
    return std::max(pace(sent), whole);
}

PacketTestCounter::Match PacketTestCounter::match(int seq, double stamp, OnLine line, const SentPackets& sent) const
{
    const double arrival = line.at;
    // a packet handed over at `stamp` had begun its send by then, whenever it came on the line
    const long long begun = sent.begun_by(stamp);
    const long long next = newest_ ? *newest_ + 1 : 0;
    const long long first = next + (((seq - next) % 256) + 256) % 256;

    // ahead of the newest: the FIFO's next packet with this byte, or further on where time says so
    if (first < begun) {
        if (!newest_) {
            // the first packet of the run: the module sends its oldest first
            for (long long c = first; c < begun; c += 256)
                if (mark(c) == none)
                    return {PacketVerdict::good, c};
        } else if (first - next < NEAR_AHEAD && first + 256 >= begun && mark(first) == none) {
            return {PacketVerdict::good, first};
        } else {
            // the number whose expected arrival (at the pace of the arrivals so far) is nearest:
            // the misfit falls, then rises with the number, so only the two aliases around the
            // number arriving now can be nearest
            const double p = line.pace;
            const double at = static_cast<double>(*newest_) + (arrival - newest_arrival_) / p;
            const long long below = at <= static_cast<double>(first)
                                        ? first
                                        : first + static_cast<long long>((at - static_cast<double>(first)) / 256.0) * 256;
            long long best = -1;
            double best_misfit = 0.0;
            for (long long c : {below, below + 256}) {
                if (c < first || c >= begun || mark(c) != none)
                    continue;
                const double expected = newest_arrival_ + static_cast<double>(c - *newest_) * p;
                const double misfit = std::fabs(arrival - expected);
                if (best < 0 || misfit < best_misfit) {
                    best = c;
                    best_misfit = misfit;
                }
            }
            // nearer to this number's time than to its neighbours' with the same byte
            if (best >= 0 && (best_misfit <= 128.0 * p || best - next < NEAR_AHEAD))
                return {PacketVerdict::good, best};
        }
    }
    // behind the newest: a packet that was overtaken fills its gap; else one received already
    const long long oldest = std::max({marks_base_, sent.first_kept(), 0LL});
    for (long long c = first - 256; c >= oldest; c -= 256)
        if (mark(c) == none && sent.was_sent(c))
            return {PacketVerdict::good, c, true};
    for (long long c = first - 256; c >= oldest; c -= 256)
        if (mark(c) == received_good)
            return {PacketVerdict::duplicate, c};
    return {PacketVerdict::foreign};
}

std::vector<CountedPacket> PacketTestCounter::feed(BytesView data, Stamp arrival, SentPackets& sent)
{
    fed_bytes_ += static_cast<long long>(data.size());
    if (!data.empty())
        last_fed_arrival_ = std::max(last_fed_arrival_, arrival.mono);
    std::vector<CountedPacket> out;
    if (!data.empty())
        last_arrival_ = arrival;
    // the bytes in play: what the parser held and this chunk
    double behind = static_cast<double>(parser_.buffered() + data.size());
    const std::span<TestPacketResult> results = parser_.feed_in_place(data, arrival.mono);
    if (results.empty())
        return out;
    // The bytes behind a packet in this chunk came after it: one at a time on the line, at the
    // run's pace (never faster than the line carries them). A chunk that holds a backlog, taken
    // late by a busy reader, so dates its packets back from the stamp to when they came; never
    // before what came earlier, never after the stamp.
    const double at_pace = pace(sent);
    const double per_byte = at_pace / bytes_per_packet();
    for (const TestPacketResult& r : results) {
        behind -= static_cast<double>(r.raw.size() + (r.rssi_byte ? 1 : 0));
        const double on_line = std::min(arrival.mono, std::max(last_on_line_, arrival.mono - behind * per_byte));
        out.push_back(count(r, arrival, {on_line, at_pace}, sent));
    }
    forget_behind(sent);
    return out;
}

void PacketTestCounter::skip(std::uint64_t bytes)
{
    if (bytes == 0)
        return;
    // the packet cut short at the gap: its head is not joined to whatever follows the gap
    const auto cut = static_cast<long long>(parser_.buffered());
    fed_bytes_ -= cut;
    unevaluated_bytes_ += static_cast<long long>(bytes) + cut;
    parser_ = TestStreamParser(parser_.size(), stream_options(options_));
}

long long PacketTestCounter::unevaluated_packets(long long sent, long long in_flight) const
{
    if (unevaluated_bytes_ == 0)
        return 0;
    const auto size = static_cast<long long>(parser_.size());
    const long long fit = (unevaluated_bytes_ + size - 1) / size;
    const long long missing = lost_packets(sent, ok_count_, crc_fail_count_, finished() ? 0 : in_flight);
    return std::min(fit, missing);
}

std::vector<CountedPacket> PacketTestCounter::quiet_until(double now, SentPackets& sent)
{
    std::vector<CountedPacket> out;
    for (TestPacketResult& r : parser_.quiet_until(now))
        out.push_back(count(r, last_arrival_, {std::max(last_on_line_, last_arrival_.mono), pace(sent)}, sent));
    forget_behind(sent);
    return out;
}

bool PacketTestCounter::extra_byte_each_packet() const
{
    if (options_.rssi_byte != RssiByte::off || parser_.intact_pairs() < EXTRA_BYTE_PAIRS)
        return false;
    // nearly every packet: of the intact packets, all but one in ten
    return parser_.one_byte_between() * 10 >= std::max(0LL, ok_count_ - 1) * 9;
}

CountedPacket PacketTestCounter::count(const TestPacketResult& result, Stamp arrival, OnLine line, SentPackets& sent)
{
    const double on_line = line.at;
    last_on_line_ = on_line;
    CountedPacket p;
    p.result = result;
    p.arrival = arrival;
    if (result.rssi_byte)
        p.rssi = rssi_value(options_.rssi_byte, *result.rssi_byte);
    const long long with_trailer = static_cast<long long>(result.raw.size()) + (result.rssi_byte ? 1 : 0);
    if (result.crc_ok.value_or(false) && result.seq)
        last_seq_ = result.seq;
    if (!result.ok || !result.seq) {
        // the packets it most likely was: the one after the newest good packet (and those behind
        // it: a packet whose magic byte was hit vanishes, so several can be missing), and the
        // one its sequence byte names, if that byte survived; only packets sent and not received
        const long long begun = sent.begun_by(arrival.mono);
        std::vector<long long> candidates;
        const long long next = newest_ ? *newest_ + 1 : 0;
        auto consider = [&](long long n) {
            if (n < begun && mark(n) == none && sent.was_sent(n) &&
                std::find(candidates.begin(), candidates.end(), n) == candidates.end())
                candidates.push_back(n);
        };
        consider(next);
        if (result.seq)
            consider(next + (((*result.seq - next) % 256) + 256) % 256);
        for (long long k = 1; k < DAMAGE_REACH; ++k)
            consider(next + k);
        if (!candidates.empty() && result.raw.size() <= parser_.size()) {
            Diagnosis d = diagnose(result.raw, candidates, parser_.size());
            if (d.kind != DamageKind::unknown) {
                p.verdict = PacketVerdict::damaged;
                p.number = d.number;
                ++crc_fail_count_;
                ++damage_[static_cast<std::size_t>(d.kind)];
                set_mark(d.number, received_damaged);
                if (d.number >= newest_received_)
                    newest_received_arrival_ = arrival.mono;
                newest_received_ = std::max(newest_received_, d.number);
                counted_bytes_ += with_trailer;
                if (result.rssi_byte)
                    rssi_.add(*result.rssi_byte);
                if (d.cut_short)
                    ++cut_short_count_;
                else
                    remnant_bytes_ += remnant_after(d, parser_.size());
                p.diagnosis = std::move(d);
                return p;
            }
        }
        p.verdict = PacketVerdict::noise;
        return p;
    }
    counted_bytes_ += with_trailer;
    const Match m = match(*result.seq, arrival.mono, line, sent);
    p.verdict = m.verdict;
    if (m.verdict == PacketVerdict::foreign) {
        ++foreign_count_;
        return p;
    }
    p.number = m.number;
    if (m.verdict == PacketVerdict::duplicate) {
        ++duplicate_count_;
        return p;
    }
    p.late = m.late;
    if (result.rssi_byte)
        rssi_.add(*result.rssi_byte);
    set_mark(m.number, received_good);
    ++ok_count_;
    if (m.late)
        ++late_count_;
    if (const auto e = sent.entry(m.number); e && e->end) {
        // a packet that arrived before its send call returned: below what the clock resolves
        p.delay = std::max(0.0, arrival.mono - *e->end);
        timing_.add(m.number, arrival.mono, *p.delay);
        max_delay_ = std::max(max_delay_, *p.delay);
    }
    if (!m.late) {
        newest_ = m.number;
        newest_arrival_ = on_line;
        recent_.emplace_back(m.number, on_line);
        if (!first_good_)
            first_good_.emplace(m.number, on_line);
        if (recent_.size() > PACE_PACKETS)
            recent_.pop_front();
    }
    if (m.number >= newest_received_)
        newest_received_arrival_ = arrival.mono;
    newest_received_ = std::max(newest_received_, m.number);
    return p;
}

long long PacketTestCounter::noise_bytes() const
{
    // what the parser still holds may be the start of a packet on its way, until the run is over
    const long long held = finished() ? 0 : static_cast<long long>(parser_.buffered());
    return std::max(0LL, fed_bytes_ - counted_bytes_ - remnant_bytes_ - held);
}

long long PacketTestCounter::in_flight(const SentPackets& sent, double now) const
{
    if (finished())
        return 0;
    // on their way: sent after the newest packet received, within the expected delay (before
    // the first packet arrived, within what a slow radio or a collecting module can take)
    // a stall: nothing at all came after the newest packet received, so nothing says the
    // packets behind it are lost; they are on their way until something newer arrives (or the
    // test is over)
    if (newest_received_ >= 0 && last_fed_arrival_ <= newest_received_arrival_)
        return sent.ended_after(newest_received_ + 1, -std::numeric_limits<double>::infinity());
    const double period = sent.send_period().value_or(0.0);
    const double expected = ok_count_ == 0 ? std::max(FIRST_ARRIVAL_SECONDS, 3.0 * period) : std::max({0.3, 3.0 * period, 2.0 * max_delay_});
    return sent.ended_after(newest_received_ + 1, now - expected);
}

long long PacketTestCounter::lost_count(long long sent, long long in_flight) const
{
    const long long on_way = finished() ? 0 : in_flight;
    return lost_packets(sent, ok_count_, crc_fail_count_, on_way + unevaluated_packets(sent, on_way));
}

double PacketTestCounter::success_rate(long long sent, long long in_flight) const
{
    const long long on_way = finished() ? 0 : in_flight;
    return success_pct(ok_count_, sent - on_way - unevaluated_packets(sent, on_way)).value_or(0.0);
}

bool PacketTestCounter::all_good(long long sent) const
{
    const bool failed = outcome_.end != RunEnd::running && outcome_.end != RunEnd::finished;
    return sent > 0 && ok_count_ >= sent && crc_fail_count_ == 0 && duplicate_count_ == 0 &&
           foreign_count_ == 0 && late_count_ == 0 && noise_bytes() == 0 && !unsettled_ && !failed &&
           unevaluated_bytes_ == 0;
}

TimingSummary PacketTestCounter::timing(const SentPackets& sent, long long in_flight) const
{
    // a packet that came short lost its bytes where a full buffer drops them, as a lost one did
    TimingSummary t = timing_.summary({sent.send_period(), lost_count(sent.finished(), in_flight) + cut_short_count_,
                                       static_cast<long long>(size())});
    t.unsettled = unsettled_.has_value();
    return t;
}

std::string PacketTestCounter::summary(long long sent, long long in_flight) const
{
    if (finished())
        in_flight = 0;
    const long long ok = std::min(ok_count_, std::max(sent, 0LL));
    std::string line = in_flight <= 0 ? format_summary(sent, ok, crc_fail_count_, lost_count(sent), success_rate(sent))
                                      : format_running_summary(sent, ok, crc_fail_count_, lost_count(sent, in_flight),
                                                               in_flight, success_rate(sent, in_flight));
    if (unevaluated_bytes_ > 0)
        line += "  |  " + format_unevaluated(static_cast<std::uint64_t>(unevaluated_bytes_));
    return line;
}

PacketAdvice PacketTestCounter::advice(long long sent, long long in_flight) const
{
    if (finished())
        in_flight = 0;
    if (sent <= 0)
        return PacketAdvice::none;
    // judged on the unrounded rate: 99.97 % prints as 100.0 but is still not all good
    if (static_cast<double>(ok_count_) < static_cast<double>(sent - in_flight))
        return PacketAdvice::look_at_each_packet;
    if (in_flight > 0)
        return PacketAdvice::none;  // nothing to say of packets still on their way
    return all_good(sent) ? PacketAdvice::all_good : PacketAdvice::sent_all_good;
}

std::string PacketTestCounter::detail(long long sent, long long in_flight) const
{
    if (advice(sent, in_flight) == PacketAdvice::all_good)
        return {};
    std::string text;
    std::string extra;
    auto add = [&extra](const std::string& fact) { extra += (extra.empty() ? "" : ltr("link", "、")) + fact; };
    if (crc_fail_count_ > 0)
        text += fill(ltr("link", "損壞: %1。"), {format_tally(damage_)});
    if (late_count_ > 0)
        add(fill(ltr("link", "晚到 %1 包(已計入)"), {std::to_string(late_count_)}));
    if (duplicate_count_ > 0)
        add(fill(ltr("link", "重複收到 %1 包"), {std::to_string(duplicate_count_)}));
    if (foreign_count_ > 0)
        add(fill(ltr("link", "非本次測試的封包 %1 包(未計入)"), {std::to_string(foreign_count_)}));
    if (extra_byte_each_packet())
        add(ltr("link", "每包後都多 1 byte: RX 模組可能開了 RSSI 附加"));
    else if (const long long noise = noise_bytes(); noise > 0)
        add(fill(ltr("link", "雜訊 %1 bytes(不屬於任何送出的封包)"), {std::to_string(noise)}));
    if (!extra.empty())
        text += fill(ltr("link", "另有%1。"), {extra});
    if (unsettled_)
        text += fill(ltr("link", "測試開始前 RX 線路一直沒有安靜下來(等了 %1 s),結果可能混入先前的封包。"),
                     {format_fixed(*unsettled_, 1)});
    switch (outcome_.end) {
    case RunEnd::send_failed:
        text += fill(ltr("link", "測試提前結束: 送出失敗: %1。"), {outcome_.fault});
        break;
    case RunEnd::rx_failed:
        text += fill(ltr("link", "測試提前結束: RX 裝置停止接收: %1。"), {outcome_.fault});
        break;
    case RunEnd::stopped:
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
    case PacketVerdict::noise:
        return ltr("link", "雜訊(不像任何送出的封包)");
    default:
        return {};
    }
}

void log_received(DebugLogger& log, const CountedPacket& p)
{
    const TestPacketResult& r = p.result;
    const bool counted = p.verdict == PacketVerdict::good || p.verdict == PacketVerdict::damaged;
    std::string note;
    if (p.verdict == PacketVerdict::damaged)
        note = ltr("link", "CRC或內容不符");
    else if (p.late)
        note = ltr("link", "晚到(比後送的封包晚)");
    else
        note = excluded_note(p.verdict);
    LogEvent e;
    e.direction = Direction::rx;
    // the packet number it was matched to, so that TX and RX rows join past 255; the sequence byte
    // itself stays in the bytes. A packet matched to none has no number.
    e.seq = p.number.value_or(-1);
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
    log.append(std::move(e));
}

}  // namespace lora
