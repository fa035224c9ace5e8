#include "serial_lib/packet_test/packet_test_run.h"

#include "serial_lib/base/fine_timer.h"
#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/link/settle.h"
#include "serial_lib/packet_test/packet_test_texts.h"
#include "serial_lib/protocol/packet.h"

#include <algorithm>

namespace lora {

namespace {

// how often the timing line (which sorts the delays) is worked out again while a run goes on
constexpr double TIMING_EVERY = 0.25;

}  // namespace

const FigureTable<PacketTestReport>& report_figure_table()
{
    using R = PacketTestReport;
    static const FigureTable<PacketTestReport> table = {
        // named in the JSON summary, (no CSV), the stored run
        {"sent", nullptr, "sent", &R::sent},
        {"received_ok", nullptr, "good", &R::ok},
        {"crc_fail", nullptr, "damaged", &R::crc_fail},
        {"lost", nullptr, "lost", &R::lost},
        {"success_rate", nullptr, "success_rate", &R::success_rate, 3},
        {"duplicates", nullptr, "duplicates", &R::duplicates},
        {"foreign", nullptr, "foreign", &R::foreign},
        {"late", nullptr, "late", &R::late},
        {"noise_bytes", nullptr, "noise_bytes", &R::noise_bytes},
        {"unevaluated_bytes", nullptr, nullptr, &R::unevaluated_bytes},
        {"all_good", nullptr, "all_good", &R::all_good},
        {"settled", nullptr, "settled", &R::settled},
        {"settle_waited_s", nullptr, "settle_waited_s", &R::settle_waited, 3},
    };
    return table;
}

PacketTestRun::PacketTestRun(Link& link, PacketTestPlan plan, DebugLogger* log)
    : loop_(link),
      plan_(plan),
      log_(log),
      counter_(static_cast<std::size_t>(std::max<long long>(plan.size, TEST_MIN_SIZE)),
               {plan.rssi_byte,
                packet_pause_seconds(static_cast<std::size_t>(std::max<long long>(plan.size, 0)), link.rx_baud()),
                link.rx_baud()}),
      pacer_(plan.interval, 0.0)
{
    loop_.evaluate = [this](const StampedChunk& chunk) { evaluate(chunk); };
}

void PacketTestRun::cancel()
{
    loop_.cancel();
}

void PacketTestRun::start_anyway()
{
    loop_.start_anyway();
}

PacketTestReport PacketTestRun::run()
{
    FineTimerScope fine_timer;
    began_ = loop_.now();
    if (on_report)
        loop_.set_reporter([this] { report_now(); }, report_every);
    settle();
    if (loop_.cancelled()) {
        outcome_ = {RunEnd::stopped, {}};
    } else {
        send_all();
        wait_for_tail();
        if (outcome_.end == RunEnd::finished) {
            if (auto why = loop_.link().rx_failure())
                outcome_ = {RunEnd::rx_failed, *why};
        }
    }
    // whatever arrived up to this moment is the run's to judge
    const double end = loop_.now();
    while (auto chunk = loop_.link().receive(end)) {
        if (chunk->arrival.mono > end)
            break;  // after the end: no longer this run's
        evaluate(*chunk);
    }
    // dropped after the last chunk kept: no chunk came to say so
    if (const std::uint64_t dropped = loop_.link().unevaluated_bytes() - unevaluated_from_; dropped > unevaluated_told_)
        counter_.skip(dropped - unevaluated_told_);
    // a packet cut short at the very end is the run's too
    for (const CountedPacket& p : counter_.quiet_until(end, sent_))
        handle(p, p.arrival.mono);
    // a run that ended early leaves the packets still on their way unjudged: nothing can tell
    // what became of them
    if (outcome_.end != RunEnd::finished)
        unjudged_ = counter_.in_flight(sent_, end);
    counter_.finish(outcome_);
    phase_ = RunPhase::finished;
    PacketTestReport report = make_report(true);
    if (on_report)
        on_report(report);
    return report;
}

void PacketTestRun::settle()
{
    phase_ = RunPhase::settling;
    const Settled s = loop_.settle(settle_seconds(plan_.interval, plan_.air_time), plan_.settle_limit, settle_waited_);
    settled_ = s.quiet;
    listen_from_ = s.from;
    unevaluated_from_ = loop_.link().unevaluated_bytes();
    if (!s.cancelled && !s.quiet)
        counter_.set_unsettled(s.waited);
}

void PacketTestRun::send_all()
{
    phase_ = RunPhase::sending;
    loop_.maybe_report(true);
    const double sending_from = loop_.now();
    pacer_ = Pacer(plan_.interval, sending_from);
    RunLoop::Sending sending;
    sending.next = [this, sending_from](double due) -> std::optional<Bytes> {
        if (sent_count_ >= plan_.count || (plan_.duration && due - sending_from >= *plan_.duration))
            return std::nullopt;  // all sent, or the packet would be due after the time asked for
        return build_test_packet(sent_count_, plan_.size);
    };
    // begun before the send: a direct wire can deliver the packet before send() returns
    sending.before = [this](double now) { sent_.begin(sent_count_, now); };
    sending.after = [this](BytesView packet, const SendStamps& stamps) {
        const long long n = sent_count_++;
        sent_.finish(n, stamps.end.mono);
        if (records_)
            records_->sent(n, stamps.end.wall);
        if (log_) {
            // the TX event carries the moment the send returned: the bytes had left the driver
            LogEvent event;
            event.ts = stamps.end.wall;
            event.direction = Direction::tx;
            event.seq = n;
            event.size = plan_.size;
            event.ok = true;
            event.raw = Bytes(packet);
            log_->append(std::move(event));
        }
    };
    outcome_ = loop_.send_paced(pacer_, sending);
    if (outcome_.end == RunEnd::send_failed && log_)
        log_->log(Direction::tx, sent_count_, plan_.size, false, send_failed_note(outcome_.fault));
}

void PacketTestRun::wait_for_tail()
{
    if (loop_.cancels() >= 2)
        return;
    phase_ = RunPhase::tail;
    loop_.maybe_report(true);
    const double since = loop_.now();
    const double final_end = since + final_wait_seconds(plan_.interval);
    const auto state = [this, since, final_end] {
        if (const double wall = loop_.now(); wall >= next_timing_) {
            timing_ = counter_.timing(sent_);
            next_timing_ = wall + TIMING_EVERY;
        }
        TailState s;
        s.heard = heard_;
        s.unaccounted = counter_.unaccounted(sent_count_);
        s.cost = counter_.arrival_pace(sent_);
        // nothing yet: a slow radio, a collecting module
        s.not_before = heard_ == 0.0 ? std::max(final_end, since + FIRST_ARRIVAL_SECONDS) : final_end;
        if (s.unaccounted == 0) {
            s.quiet = settle_seconds(plan_.interval);  // all there: only a straggler is still waited for
        } else {
            // on while the run's own packets still come, at the pace they have been coming (packets
            // that came together, joined by the module, say nothing of that pace)
            std::optional<double> gap;
            if (timing_.samples >= 2 && timing_.arrival_gap_ms)
                gap = *timing_.arrival_gap_ms / 1000.0;
            s.quiet = tail_quiet_seconds(plan_.interval, gap, counter_.max_delay());
        }
        return s;
    };
    loop_.wait_tail(state, [this] { return loop_.cancels() >= 2; }, TIMING_EVERY);
}

void PacketTestRun::evaluate(const StampedChunk& chunk)
{
    if (chunk.arrival.mono < listen_from_ || phase_ == RunPhase::settling)
        return;  // from before the line went quiet: not this run's
    if (chunk.unevaluated_before > 0) {
        counter_.skip(chunk.unevaluated_before);
        unevaluated_told_ += chunk.unevaluated_before;
    }
    // bytes the PC had to drop unread: the packets lost in them are the PC's
    if (records_ && chunk.unevaluated_before > 0)
        records_->unread_at(chunk.arrival.mono);
    const long long noise_before = records_ ? counter_.noise_bytes() : 0;
    for (const CountedPacket& p : counter_.feed(chunk.data, chunk.arrival, sent_))
        handle(p, chunk.arrival.mono);
    // bytes no packet took: where they came tells of packets cut on the UART
    if (records_ && counter_.noise_bytes() > noise_before)
        records_->noise_at(chunk.arrival.mono);
}

void PacketTestRun::handle(const CountedPacket& p, double arrival)
{
    if (log_)
        log_received(*log_, p);
    if (records_) {
        records_->received(p);
        // the RSSI byte in dBm (a raw byte has no unit, so the records keep no figure of it)
        const bool counted = p.verdict == PacketVerdict::good || p.verdict == PacketVerdict::damaged;
        if (counted && p.number && p.rssi && plan_.rssi_byte != RssiByte::raw)
            records_->set_rssi(*p.number, *p.rssi);
    }
    if (on_packet)
        on_packet(p);
    if (p.verdict == PacketVerdict::good || p.verdict == PacketVerdict::damaged)
        heard_ = std::max(heard_, arrival);
}

void PacketTestRun::report_now()
{
    const double now = loop_.now();
    const bool with_timing = now >= next_timing_;
    if (with_timing)
        next_timing_ = now + TIMING_EVERY;
    on_report(make_report(with_timing));
}

PacketTestReport PacketTestRun::make_report(bool with_timing)
{
    PacketTestReport r;
    const double now = loop_.now();
    r.phase = phase_;
    r.settle_waited = settle_waited_;
    r.settled = settled_;
    r.count = plan_.count;
    r.sent = sent_count_;
    r.backlog = loop_.backlog();
    if (r.backlog.waiting())
        r.backlog.packets = counter_.unaccounted(sent_count_);  // as of this report
    // on their way as far as the evaluation has come (a backlog is not a loss), and the packets
    // the module may still be airing
    r.in_flight = std::max(counter_.in_flight(sent_, evaluated_until(loop_.link())),
                           r.backlog.waiting() ? r.backlog.packets : 0LL);
    r.ok = counter_.ok_count();
    r.crc_fail = counter_.crc_fail_count();
    r.lost = counter_.lost_count(r.sent, r.in_flight);
    r.duplicates = counter_.duplicate_count();
    r.foreign = counter_.foreign_count();
    r.late = counter_.late_count();
    r.noise_bytes = counter_.noise_bytes();
    r.unevaluated_bytes = counter_.unevaluated_bytes();
    r.success_rate = counter_.success_rate(r.sent, r.in_flight);
    r.all_good = counter_.all_good(r.sent);
    r.damage = counter_.damage();
    r.rssi = counter_.rssi().figures(plan_.rssi_byte);
    r.extra_byte_each = counter_.extra_byte_each_packet();
    r.outcome = phase_ == RunPhase::finished ? outcome_ : RunOutcome{};
    if (with_timing)
        timing_ = counter_.timing(sent_, r.in_flight);
    r.timing = timing_;
    r.elapsed = now - began_;
    r.now = now;
    if (records_)
        settle_records(r);
    if (phase_ == RunPhase::settling) {
        r.summary = format_settling(settle_waited_);
        return r;
    }
    r.summary = counter_.summary(r.sent, r.in_flight);
    r.advice = counter_.advice(r.sent, r.in_flight);
    r.detail = counter_.detail(r.sent, r.in_flight);
    // the causes of the losses, once the run can name one of them
    long long named = 0;
    for (std::size_t k = static_cast<std::size_t>(LossCause::unknown) + 1; k < LOSS_CAUSES; ++k)
        named += r.loss_causes[k];
    if (named > 0)
        r.detail += fill(ltr("link", "遺失的可能原因: %1。"), {format_causes(r.loss_causes)});
    if (r.sent > 0 || timing_.samples > 0)
        r.timing_text = format_timing(timing_, plan_.adapters);
    // the verdict is about the pace the packets really went at: say so when the PC could not keep
    // the one asked for (a send that takes longer than the interval is the line's pace, not the PC's)
    const double asked_ms = plan_.interval * 1000.0;
    if (r.sent >= 3 && timing_.send_period_ms && pacer_.fell_behind(*timing_.send_period_ms / 1000.0))
        r.timing_text += fill(ltr("link", "  電腦來不及照設定的間隔 %1 ms 送出 (實際傳送週期 %2 ms),以上結論是就實際傳送週期而言。"),
                              {format_fixed(asked_ms, 1), format_fixed(*timing_.send_period_ms, 1)});
    return r;
}

void PacketTestRun::settle_records(PacketTestReport& r)
{
    const TimingSummary& t = timing_;
    // the least delay, not moved by a few stamps of a late read
    const std::optional<double> floor = t.delay_p5_ms ? t.delay_p5_ms : t.delay_min_ms;
    const bool final = phase_ == RunPhase::finished;
    // a loss is the module's full buffer only where the run found its buffer full: a backlog that
    // is still growing has room left, however far above the floor its delay has risen
    const std::optional<double> plateau =
        t.verdict == LinkVerdict::drops_at_module ? t.plateau_ms : std::optional<double>();
    records_->settle_before(r.sent - (final ? unjudged_ : r.in_flight), floor, plateau, sent_.send_period(), final,
                            module_joins_packets(t));
    r.loss_causes = records_->cause_counts();
}

}  // namespace lora
