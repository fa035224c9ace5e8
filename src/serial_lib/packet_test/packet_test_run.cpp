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

PacketTestRun::PacketTestRun(Link& link, PacketTestPlan plan, DebugLogger* log)
    : link_(link), plan_(plan), log_(log), counter_(static_cast<std::size_t>(std::max<long long>(plan.size, TEST_MIN_SIZE)))
{
}

void PacketTestRun::cancel()
{
    ++cancels_;
    link_.wake();
}

void PacketTestRun::start_anyway()
{
    start_anyway_ = true;
    link_.wake();
}

PacketTestReport PacketTestRun::run()
{
    FineTimerScope fine_timer;
    began_ = link_.now().mono;
    next_report_ = began_;
    settle();
    if (cancelled()) {
        outcome_ = {TestEnd::interrupted, {}};
    } else {
        send_all();
        wait_for_tail();
        if (outcome_.end == TestEnd::completed) {
            if (auto why = link_.rx_failure())
                outcome_ = {TestEnd::rx_stopped, *why};
        }
    }
    // whatever arrived up to this moment is the run's to judge
    const double end = link_.now().mono;
    while (auto chunk = link_.receive(end)) {
        if (chunk->arrival.mono > end)
            break;  // after the end: no longer this run's
        evaluate(*chunk);
    }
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
    const Settled s = settle_line(
        link_, settle_seconds(plan_.interval), plan_.settle_limit, [this] { return cancelled(); },
        [this] { return start_anyway_.load(); },
        [this](double waited) {
            settle_waited_ = waited;
            maybe_report();
        },
        report_every);
    settle_waited_ = s.waited;
    settled_ = s.quiet;
    listen_from_ = s.from;
    if (!s.cancelled && !s.quiet)
        counter_.set_unsettled(s.waited);
}

void PacketTestRun::send_all()
{
    phase_ = RunPhase::sending;
    maybe_report(true);
    double next = link_.now().mono;
    double due = next;  // when this packet is due on the schedule
    const double sending_from = next;
    for (long long n = 0; n < plan_.count; ++n) {
        if (plan_.duration && next - sending_from >= *plan_.duration)
            break;  // the packet would be due after the time asked for
        listen_until(next, 1);
        if (cancelled()) {
            outcome_ = {TestEnd::interrupted, {}};
            return;
        }
        if (auto why = link_.rx_failure()) {
            outcome_ = {TestEnd::rx_stopped, *why};
            return;
        }
        const Bytes packet = build_test_packet(n, plan_.size);
        // begun before the send: a direct wire can deliver the packet before send() returns
        sent_.begin(n, link_.now().mono);
        SendStamps stamps;
        try {
            stamps = link_.send(packet);
        } catch (const std::exception& e) {
            if (log_)
                log_->log("TX", n, plan_.size, false, send_failed_note(e.what()));
            outcome_ = {TestEnd::send_failed, e.what()};
            return;
        }
        ++sent_count_;
        sent_.finish(n, stamps.end.mono);
        if (log_) {
            // the TX event carries the moment the send returned: the bytes had left the driver
            LogEvent event;
            event.ts = stamps.end.wall;
            event.direction = "TX";
            event.seq = n;
            event.size = plan_.size;
            event.ok = true;
            event.raw = packet;
            log_->append(std::move(event));
        }
        // A period is the send plus the interval. A pause that overran (a busy PC wakes the
        // sender late) is made up on the next ones, so the link gets the rate asked for; packets
        // never go closer than half the interval, and more than an interval behind (a stall of
        // the PC) is not made up, so the sender never bursts to catch up.
        due = std::max(due, stamps.begin - plan_.interval) + plan_.interval + (stamps.end.mono - stamps.begin);
        next = std::max(due, stamps.end.mono + 0.5 * plan_.interval);
        maybe_report();
    }
    outcome_ = {TestEnd::completed, {}};
}

void PacketTestRun::wait_for_tail()
{
    if (cancels_.load() >= 2)
        return;
    phase_ = RunPhase::tail;
    maybe_report(true);
    const double since = link_.now().mono;
    const double final_end = since + final_wait_seconds(plan_.interval);
    while (cancels_.load() < 2) {
        const double now = link_.now().mono;
        if (now >= next_timing_) {
            timing_ = counter_.timing(sent_);
            next_timing_ = now + TIMING_EVERY;
        }
        // on while the run's own packets still come, at the pace they have been coming (packets
        // that came together, joined by the module, say nothing of that pace)
        std::optional<double> gap;
        if (timing_.samples >= 2 && timing_.arrival_gap_ms)
            gap = *timing_.arrival_gap_ms / 1000.0;
        double end = std::max(final_end, std::max(heard_, since) +
                                             tail_quiet_seconds(plan_.interval, gap, counter_.max_delay()));
        if (heard_ == 0.0)
            end = std::max(end, since + FIRST_ARRIVAL_SECONDS);  // nothing yet: a slow radio, a collecting module
        if (now >= end)
            return;
        listen_until(std::min(end, now + TIMING_EVERY), 2);
    }
}

void PacketTestRun::listen_until(double deadline, int stop_at)
{
    while (true) {
        // wakes for the next report too, when anyone listens
        if (auto chunk = link_.receive(on_report ? std::min(deadline, next_report_) : deadline))
            evaluate(*chunk);
        maybe_report();
        // checked after every chunk too: a line that never stops talking must not hold a send
        if (cancels_.load() >= stop_at)
            return;
        if (link_.now().mono >= deadline)
            return;
    }
}

void PacketTestRun::evaluate(const StampedChunk& chunk)
{
    if (chunk.arrival.mono < listen_from_ || phase_ == RunPhase::settling)
        return;  // from before the line went quiet: not this run's
    for (const CountedPacket& p : counter_.feed(chunk.data, chunk.arrival, sent_)) {
        if (log_)
            log_received(*log_, p);
        if (on_packet)
            on_packet(p);
        if (p.verdict == PacketVerdict::good || p.verdict == PacketVerdict::damaged)
            heard_ = std::max(heard_, chunk.arrival.mono);
    }
}

void PacketTestRun::maybe_report(bool force)
{
    if (!on_report)
        return;
    const double now = link_.now().mono;
    if (!force && now < next_report_)
        return;
    next_report_ = now + report_every;
    const bool with_timing = now >= next_timing_;
    if (with_timing)
        next_timing_ = now + TIMING_EVERY;
    on_report(make_report(with_timing));
}

PacketTestReport PacketTestRun::make_report(bool with_timing)
{
    PacketTestReport r;
    const double now = link_.now().mono;
    r.phase = phase_;
    r.settle_waited = settle_waited_;
    r.settled = settled_;
    r.count = plan_.count;
    r.sent = sent_count_;
    r.in_flight = counter_.in_flight(sent_, now);
    r.ok = counter_.ok_count();
    r.crc_fail = counter_.crc_fail_count();
    r.lost = counter_.lost_count(r.sent, r.in_flight);
    r.duplicates = counter_.duplicate_count();
    r.foreign = counter_.foreign_count();
    r.late = counter_.late_count();
    r.noise_bytes = counter_.noise_bytes();
    r.success_rate = counter_.success_rate(r.sent, r.in_flight);
    r.all_good = counter_.all_good(r.sent);
    r.damage = counter_.damage();
    r.outcome = phase_ == RunPhase::finished ? outcome_ : TestOutcome{};
    if (with_timing)
        timing_ = counter_.timing(sent_, r.in_flight);
    r.timing = timing_;
    r.elapsed = now - began_;
    r.now = now;
    if (phase_ == RunPhase::settling) {
        r.summary = format_settling(settle_waited_);
        return r;
    }
    r.summary = counter_.summary(r.sent, r.in_flight);
    r.advice = counter_.advice(r.sent, r.in_flight);
    r.detail = counter_.detail(r.sent, r.in_flight);
    if (r.sent > 0 || timing_.samples > 0)
        r.timing_text = format_timing(timing_, plan_.adapters);
    // the verdict is about the pace the packets really went at: say so when that was not the one asked for
    const double asked_ms = plan_.interval * 1000.0;
    if (r.sent >= 3 && timing_.send_period_ms && *timing_.send_period_ms > asked_ms * 1.05 + 1.0)
        r.timing_text += fill(ltr("link", "  電腦來不及照設定的間隔 %1 ms 送出 (實際傳送週期 %2 ms),以上結論是就實際傳送週期而言。"),
                              {format_fixed(asked_ms, 1), format_fixed(*timing_.send_period_ms, 1)});
    return r;
}

}  // namespace lora
