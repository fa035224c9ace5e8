#include "serial_lib/sweep/probe.h"

#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/packet_test_counter.h"
#include "serial_lib/protocol/packet.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace lora {

double probe_quiet_seconds(const TimingSummary& so_far)
{
    return std::max(0.3, 3.0 * so_far.receive_period_ms.value_or(0.0) / 1000.0);
}

ProbeOutcome probe_on_model(const LoraSimConfig& config, const ProbePlan& plan)
{
    LoraLinkModel model(config);
    PacketTestCounter counter(static_cast<std::size_t>(plan.size));
    SentPackets sent;
    // events due by `until`, each delivery to host B counted at the moment it is delivered
    auto play_until = [&](double until) {
        while (true) {
            const auto next = model.next_event();
            if (!next || *next > until)
                return;
            for (const auto& d : model.advance(*next))
                if (d.side == 1)
                    counter.feed(d.data, Stamp{*next, *next}, sent);
        }
    };
    const double uart = static_cast<double>(plan.size) * 10.0 / config.baud;
    double t = 0.0;
    for (long long n = 0; n < plan.count; ++n) {
        // the send starts, its bytes cross the host's UART, the send returns; then the pause
        const double end = t + uart;
        play_until(end);
        sent.begin(n, t);
        model.uart_in(0, build_test_packet(n, plan.size), end);
        sent.finish(n, end);
        t = end + plan.interval;
    }
    const double last_end = t - plan.interval;
    // listen until the line has been quiet long enough, as the real probe does
    double heard = last_end;
    while (true) {
        const double quiet = probe_quiet_seconds(counter.timing(sent));
        const auto next = model.next_event();
        if (!next || *next > heard + quiet || *next > last_end + PROBE_TAIL_LIMIT)
            break;
        const long long before = counter.ok_count() + counter.crc_fail_count();
        play_until(*next);
        if (counter.ok_count() + counter.crc_fail_count() > before)
            heard = *next;
    }
    const double wait = heard - last_end + probe_quiet_seconds(counter.timing(sent));
    counter.finish({TestEnd::completed, {}});

    ProbeOutcome o;
    o.timing = counter.timing(sent);
    o.sent = plan.count;
    o.ok = counter.ok_count();
    o.damaged = counter.crc_fail_count();
    o.link_seconds = settle_seconds(plan.interval) + last_end + wait;
    return o;
}

ProbeOutcome run_probe(const DeviceLookup& tx, const DeviceLookup& rx,
                       ThreadSafeQueue<std::pair<Stamp, Bytes>>& received, const ProbePlan& plan,
                       Interrupter& interrupter)
{
    const double started = monotonic_seconds();
    ProbeOutcome o;
    PacketTestCounter counter(static_cast<std::size_t>(plan.size));
    SentPackets sent;
    DebugLogger log(16);  // the probes' events are not the user's log
    std::atomic<long long> sent_count{0};
    const auto from = settle_rx(rx(), settle_seconds(plan.interval), SETTLE_LIMIT, interrupter);
    if (!from) {
        o.error = ltr("link", PROBE_CANCELLED);
        return o;
    }
    std::atomic<bool> done{false};
    TestOutcome sending;
    std::thread sender([&] {
        sending = send_test_packets(tx, {plan.size, plan.count, plan.interval}, log, sent_count, sent,
                                    interrupter, rx);
        done = true;
    });
    double heard = 0.0;
    auto take = [&](std::chrono::milliseconds wait) {
        const auto item = received.pop_for(wait);
        if (!item || item->first.mono < *from)
            return;
        if (!counter.feed(item->second, item->first, sent).empty())
            heard = item->first.mono;
    };
    while (!done)
        take(std::chrono::milliseconds(10));
    sender.join();
    // the tail: the link drains at its own pace; listen until it has been quiet for a while
    const double last_send = monotonic_seconds();
    heard = std::max(heard, last_send);
    while (sending.end == TestEnd::completed && !interrupter.interrupted()) {
        const double now = monotonic_seconds();
        if (now - heard > probe_quiet_seconds(counter.timing(sent)) || now - last_send > PROBE_TAIL_LIMIT)
            break;
        take(std::chrono::milliseconds(10));
    }
    counter.finish({sending.end, sending.error});
    o.timing = counter.timing(sent);
    o.sent = sent_count.load();
    o.ok = counter.ok_count();
    o.damaged = counter.crc_fail_count();
    o.link_seconds = monotonic_seconds() - started;
    if (sending.end == TestEnd::interrupted || interrupter.interrupted())
        o.error = ltr("link", PROBE_CANCELLED);
    else if (sending.end != TestEnd::completed)
        o.error = sending.error;
    return o;
}

TrialAndError trial_and_error_on_model(const LoraSimConfig& config, long long size)
{
    const double airtime = lora_airtime(config.radio, static_cast<std::size_t>(size));
    TrialAndError r;
    double last_good = 2.0 * airtime;
    for (int step = 0; step < 40; ++step) {
        const double interval = 2.0 * airtime * (1.0 - 0.05 * step);
        if (interval <= 0)
            break;
        const ProbeOutcome o = probe_on_model(config, {size, 50, interval, false});
        r.link_seconds += o.link_seconds;
        if (o.ok < o.sent)
            break;
        last_good = interval;
    }
    r.answer_ms = last_good * 1000.0;
    return r;
}

}  // namespace lora
