#include "serial_lib/packet_test/test_sender.h"

#include "serial_lib/base/fine_timer.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/base/stamp.h"

#include <algorithm>

namespace lora {

std::optional<std::string> rx_failure(const std::shared_ptr<SerialPair>& rx)
{
    if (!rx || !rx->is_open())
        return rx && rx->last_error() ? *rx->last_error() : ltr("link", RX_CLOSED_ERROR);
    if (!rx->is_reading())
        return rx->last_error().value_or(ltr("link", RX_CLOSED_ERROR));
    return std::nullopt;
}

TestOutcome send_test_packets(const DeviceLookup& device, const TestSendPlan& plan, DebugLogger& log,
                              std::atomic<long long>& sent_count, SentPackets& sent,
                              Interrupter& interrupter, const DeviceLookup& rx)
{
    FineTimerScope fine_timer;
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(plan.interval));
    for (long long seq = 0; seq < plan.count; ++seq) {
        if (interrupter.interrupted())
            return {TestEnd::interrupted, {}};
        if (rx) {
            if (auto why = rx_failure(rx()))
                return {TestEnd::rx_stopped, *why};
        }
        const Bytes packet = build_test_packet(seq, plan.size);
        try {
            std::shared_ptr<SerialPair> sp = device();
            if (!sp)
                throw std::runtime_error(ltr("link", NO_TX_DEVICE_ERROR));
            sent.begin(seq, monotonic_seconds());
            sp->send(packet);
        } catch (const std::exception& e) {
            log.log("TX", seq, plan.size, false, send_failed_note(e.what()));
            return {TestEnd::send_failed, e.what()};
        }
        // the TX event carries the moment the send returned: the bytes had left the driver
        const Stamp end = Stamp::now();
        ++sent_count;
        sent.finish(seq, end.mono);
        LogEvent event;
        event.ts = end.wall;
        event.direction = "TX";
        event.seq = seq;
        event.size = plan.size;
        event.ok = true;
        event.raw = packet;
        log.add(std::move(event));
        if (!interrupter.wait_until(std::chrono::steady_clock::now() + interval))
            return {TestEnd::interrupted, {}};
    }
    return {TestEnd::completed, {}};
}

double settle_seconds(double interval)
{
    return std::min(2.0, std::max(0.2, 2.0 * interval));
}

std::optional<double> settle_rx(const std::shared_ptr<SerialPair>& rx, double quiet, double limit,
                                Interrupter& interrupter)
{
    const double t0 = monotonic_seconds();
    if (rx)
        rx->discard_input();
    while (true) {
        const double now = monotonic_seconds();
        const double last = std::max(t0, rx ? rx->last_arrival() : 0.0);
        if (now - last >= quiet || now - t0 >= limit)
            return now;
        const double pause = std::min(quiet - (now - last), limit - (now - t0));
        if (!interrupter.wait_for(std::chrono::duration<double>(std::max(0.001, pause))))
            return std::nullopt;
    }
}

TestOutcome run_packet_test(const DeviceLookup& tx, const DeviceLookup& rx, const TestSendPlan& plan,
                            DebugLogger& log, std::atomic<long long>& sent_count, SentPackets& sent,
                            Interrupter& interrupter, const std::function<void(double)>& on_listening)
{
    const auto from = settle_rx(rx ? rx() : nullptr, settle_seconds(plan.interval), SETTLE_LIMIT, interrupter);
    if (!from)
        return {TestEnd::interrupted, {}};
    if (on_listening)
        on_listening(*from);
    TestOutcome outcome = send_test_packets(tx, plan, log, sent_count, sent, interrupter, rx);
    if (outcome.end == TestEnd::interrupted)
        return outcome;
    const double since = monotonic_seconds();
    const auto rx_device = rx ? rx() : nullptr;
    for (double left; (left = straggler_wait_left(rx_device, plan.interval, since, monotonic_seconds())) > 0;) {
        if (!interrupter.wait_for(std::chrono::duration<double>(left)))
            return {TestEnd::interrupted, {}};
    }
    if (outcome.end == TestEnd::completed && rx) {
        if (auto why = rx_failure(rx()))
            return {TestEnd::rx_stopped, *why};
    }
    return outcome;
}

double final_wait_seconds(double interval)
{
    return std::max(0.3, 3.0 * interval);
}

double straggler_wait_left(const std::shared_ptr<SerialPair>& rx, double interval, double since, double now)
{
    const double final_end = since + final_wait_seconds(interval);
    if (now < final_end)
        return final_end - now;
    const double last = std::max(since, rx ? rx->last_arrival() : 0.0);
    const double end = std::min(last + settle_seconds(interval), final_end + SETTLE_LIMIT);
    return std::max(0.0, end - now);
}

}  // namespace lora
