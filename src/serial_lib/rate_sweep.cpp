/*
 * Finds, for each packet size, a send interval the link sustains, and writes the answers as CSV,
 * JSON or text. RateSweep measures what a packet costs with a short burst, then confirms a
 * somewhat longer interval with longer runs, raising it until one passes. It reaches the link only
 * through the runner it was given. probe_on_model plays a probe on a virtual clock and run_probe
 * plays it on devices with a sending thread; both count arrivals the same way and listen on until
 * the line is quiet.
 */
#include "rate_sweep.h"

#include "debug_logger.h"
#include "link_texts.h"
#include "packet.h"
#include "packet_test_counter.h"
#include "test_sender.h"
#include "texts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace lora {

RateSweep::RateSweep(SweepSettings settings, ProbeRunner runner)
    : settings_(std::move(settings)), runner_(std::move(runner))
{
}

// Fills at most three quarters of the module's buffer, within 3 to 20 packets. With a 1000-byte
// buffer, 32-byte packets give 750 / 32 = 23, cut to 20, and 240-byte packets give 3. The minimum
// of 3 takes precedence over the fit.
long long RateSweep::burst_count(long long size, std::size_t buffer)
{
    const long long fit = static_cast<long long>(0.75 * static_cast<double>(buffer)) / std::max(1LL, size);
    return std::clamp(fit, 3LL, 20LL);
}

// 6 ms at 1 % per packet takes 600 / interval packets: 10 ms needs 60, 100 ms would need 6 and
// gets 30, 1 ms would need 600 and gets 300.
long long RateSweep::confirm_count(double interval_ms)
{
    // a deficit of 1 % of the interval per packet must add up to 6 ms over the run
    return std::clamp(static_cast<long long>(std::ceil(600.0 / std::max(0.1, interval_ms))), 30LL, 300LL);
}

// Passes a run only if nothing was lost or damaged and the delay is not building up. Full delivery
// alone is no proof, as a buffer can hide a too short interval for the length of a run.
bool RateSweep::confirmed(const ProbeOutcome& o)
{
    if (!o.error.empty() || o.sent <= 0 || o.ok < o.sent || o.damaged > 0)
        return false;
    const TimingSummary& t = o.timing;
    if (!t.trend_ms_per_packet)
        return true;
    const double period = t.send_period_ms.value_or(0.0);
    // Both limits must be reached, so neither a tiny slope nor a short wobble fails a run. At a
    // period of 100 ms the slope limit is 0.5 ms: a trend of 0.6 over 30 packets adds 18 ms and
    // counts as growing, 0.4 does not. An unknown period leaves the limit at 0.05.
    const bool growing = *t.trend_ms_per_packet >= std::max(0.05, 0.005 * period) &&
                         *t.trend_ms_per_packet * static_cast<double>(o.sent) >= 2.0;
    return !growing;
}

std::vector<std::pair<long long, bool>> RateSweep::plan() const
{
    std::vector<std::pair<long long, bool>> sizes;
    for (long long s : settings_.sizes)
        sizes.emplace_back(s, false);
    // The slice setting is file payload, while a probe needs the size on the wire. The flag lets
    // find take the same overhead off again.
    if (settings_.data_slice)
        sizes.emplace_back(*settings_.data_slice + static_cast<long long>(FILE_OVERHEAD), true);
    return sizes;
}

ProbeOutcome RateSweep::probe(const ProbePlan& p)
{
    ProbeOutcome o = runner_(p);
    // Added before the error is looked at, so failed probes count towards the link time too.
    link_seconds_ += o.link_seconds;
    if (on_line) {
        std::string line = fill(p.burst ? ltr("link", "量測 %1 bytes: %2 包, 間隔 %3 ms → 收到 %4/%5")
                                        : ltr("link", "確認 %1 bytes: %2 包, 間隔 %3 ms → 收到 %4/%5"),
                                {std::to_string(p.size), std::to_string(p.count), format_fixed(p.interval * 1000.0, 1),
                                 std::to_string(o.ok), std::to_string(o.sent)});
        if (o.timing.receive_period_ms)
            line += fill(ltr("link", ", 接收週期 %1 ms"), {format_fixed(*o.timing.receive_period_ms, 1)});
        if (o.timing.trend_ms_per_packet)
            line += fill(ltr("link", ", 趨勢 %1 ms/包"), {format_fixed(*o.timing.trend_ms_per_packet, 2)});
        // Only confirmation runs get a verdict; a burst merely measures the cost.
        if (!o.error.empty())
            line += fill(ltr("link", ", 錯誤: %1"), {o.error});
        else if (!p.burst)
            line += confirmed(o) ? " ✓" : " ✗";
        on_line(line);
    }
    return o;
}

// Answers one size in two stages, cost and confirmation. `answered` is set only where a run is
// confirmed; the other exits leave their reason in `note`, and device_failure marks a probe error
// that was not a cancellation.
SizeAnswer RateSweep::find(long long size, bool data_frame, const std::function<bool()>& cancelled)
{
    SizeAnswer a;
    a.size = size;
    a.data_frame = data_frame;
    a.payload = data_frame ? size - static_cast<long long>(FILE_OVERHEAD) : size - static_cast<long long>(TEST_OVERHEAD);
    if (settings_.radio)
        a.predicted_airtime_ms = lora_airtime(*settings_.radio, static_cast<std::size_t>(size)) * 1000.0;

    // 1. the cost: a burst that cannot overflow the buffer
    long long count = burst_count(size, settings_.buffer);
    ProbeOutcome burst = probe({size, count, BURST_SPACING, true});
    // One retry with half the packets, such as 20 then 10. Loss that remains is accepted, as the
    // cost needs only a receive period.
    if (burst.error.empty() && burst.ok < burst.sent && count > 3 && !(cancelled && cancelled())) {
        count = std::max(3LL, count / 2);  // the buffer may be smaller than entered
        burst = probe({size, count, BURST_SPACING, true});
    }
    if (!burst.error.empty()) {
        a.note = burst.error;
        // A cancelled probe is known only by its error text, so both sides must use the same
        // translated string.
        a.device_failure = burst.error != ltr("link", PROBE_CANCELLED);
        return a;
    }
    if (!burst.timing.receive_period_ms) {
        a.note = ltr("link", "量測封包沒有收到(至少要收到 2 包)");
        return a;
    }
    // While packets wait in the module's buffer, their spacing on arrival is the link's own time
    // per packet, not the sender's pace.
    a.cost_ms = *burst.timing.receive_period_ms;

    // 2. confirm at cost + margin; step up while it fails
    double interval_ms = std::ceil(a.cost_ms * (1.0 + settings_.margin) * 10.0) / 10.0;
    // Intervals are rounded up to a tenth of a millisecond. A cost of 18.1 ms with a margin of
    // 0.05 starts at 19.1, and a failed run raises that by 10 % to 21.1.
    for (int step = 0; step < MAX_STEPS; ++step) {
        if (cancelled && cancelled()) {
            a.note = ltr("link", PROBE_CANCELLED);
            return a;
        }
        // ProbePlan takes the interval in seconds. The packet count is worked out anew, as a
        // longer interval needs fewer packets.
        const ProbeOutcome c = probe({size, confirm_count(interval_ms), interval_ms / 1000.0, false});
        if (!c.error.empty()) {
            a.note = c.error;
            a.device_failure = c.error != ltr("link", PROBE_CANCELLED);
            return a;
        }
        if (confirmed(c)) {
            a.answered = true;
            a.safe_interval_ms = interval_ms;
            a.lost = c.sent - c.ok;
            // Counts payload only: 32 bytes every 40 ms make 800 B/s, whatever the framing adds.
            a.throughput_bps = static_cast<double>(a.payload) / (interval_ms / 1000.0);
            return a;
        }
        // Kept from the latest failed run, so a size without an answer still reports its loss.
        a.lost = c.sent - c.ok;
        interval_ms = std::ceil(interval_ms * 1.10 * 10.0) / 10.0;
    }
    a.note = fill(ltr("link", "確認 %1 次都沒有通過"), {std::to_string(MAX_STEPS)});
    return a;
}

std::vector<SizeAnswer> RateSweep::run(const std::function<bool()>& cancelled)
{
    const auto sizes = plan();
    std::vector<SizeAnswer> answers;
    int done = 0;
    for (const auto& [size, data_frame] : sizes) {
        // Stops between sizes and keeps the answers so far. A cancellation inside find still adds
        // that size's entry, with its note.
        if (cancelled && cancelled())
            break;
        answers.push_back(find(size, data_frame, cancelled));
        if (on_progress)
            on_progress(++done, static_cast<int>(sizes.size()));
    }
    return answers;
}

// ---- the module model on a virtual clock ----

double probe_quiet_seconds(const TimingSummary& so_far)
{
    // Three receive periods, but at least 0.3 s: 200 ms gives 0.6 s, and an unknown period gives
    // 0.3 s.
    return std::max(0.3, 3.0 * so_far.receive_period_ms.value_or(0.0) / 1000.0);
}

// Plays the probe without waiting in real time: `t` is moved on by arithmetic and the model's
// events are taken in the order they fall due. The result has the same form as run_probe's.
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
    // Ten bits a byte on the UART: 240 bytes at 9600 baud take 0.25 s.
    const double uart = static_cast<double>(plan.size) * 10.0 / config.baud;
    double t = 0.0;
    for (long long n = 0; n < plan.count; ++n) {
        // the send starts, its bytes cross the host's UART, the send returns; then the pause
        const double end = t + uart;
        // Deliveries due before this write ends are played before the model receives it, which
        // keeps its events in time order.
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
        // Worked out on each pass, because packets arriving in the tail can change the receive
        // period.
        const double quiet = probe_quiet_seconds(counter.timing(sent));
        const auto next = model.next_event();
        if (!next || *next > heard + quiet || *next > last_end + PROBE_TAIL_LIMIT)
            break;
        // A damaged packet also shows that the link is still draining, so it extends the wait; an
        // event that completes no packet does not.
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
    // Settling, sending and the closing quiet time are all included, since run_probe's clock
    // covers them as well.
    o.link_seconds = settle_seconds(plan.interval) + last_end + wait;
    return o;
}

// Sends from a second thread while this one empties `received`, so arrivals are counted as they
// come. `counter` is used by this thread alone; `sent` is filled by the sender and read here to
// match arrivals.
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
        // Whatever was stamped before the line had settled is not from this probe and must not
        // count.
        if (!item || item->first.mono < *from)
            return;
        if (!counter.feed(item->second, item->first, sent).empty())
            heard = item->first.mono;
    };
    while (!done)
        take(std::chrono::milliseconds(10));
    // Joined before `sending` is read, which the thread writes without a lock. A std::thread
    // destroyed while still joinable would end the program.
    sender.join();
    // the tail: the link drains at its own pace; listen until it has been quiet for a while
    const double last_send = monotonic_seconds();
    // Quiet time starts no earlier than the last send; after a long silence during sending, the
    // tail would otherwise end at once.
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
    // Cancellation is checked first, so it wins over a sending error, and an interrupt during the
    // tail counts even though sending had completed.
    if (sending.end == TestEnd::interrupted || interrupter.interrupted())
        o.error = ltr("link", PROBE_CANCELLED);
    else if (sending.end != TestEnd::completed)
        o.error = sending.error;
    return o;
}

// Searches downwards from twice the air time in steps of 5 % of that start, until a run of 50
// packets loses one. With 20 ms of air time it tries 40, 38, 36; a loss at 36 answers 38. The
// losing run's time is included. If the first run already loses, the answer stays at 40. Only loss
// is looked at here, not the trend.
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

std::optional<std::vector<long long>> parse_size_list(std::string_view text, bool skip_empty)
{
    std::vector<long long> sizes;
    std::size_t start = 0;
    // `<=` gives the empty piece after a trailing comma its turn, so skip_empty decides about it
    // like any other. The last piece ends at the text's end, which puts `start` past it and ends
    // the loop.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view part = text.substr(start, comma - start);
        start = comma + 1;
        if (skip_empty && part.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        const auto n = parse_decimal(part);
        // One bad entry refuses the whole list instead of being dropped.
        if (!n || *n < static_cast<long long>(TEST_MIN_SIZE) || *n > 255)
            return std::nullopt;
        sizes.push_back(*n);
    }
    return sizes;
}

// ---- reports ----

namespace {

std::string opt_ms(const std::optional<double>& v, const char* absent)
{
    return v ? format_fixed(*v, 3) : std::string(absent);
}

}  // namespace

std::string sweep_csv(const std::vector<SizeAnswer>& answers)
{
    // The leading bytes are the UTF-8 byte order mark. The literal is split after them because a
    // hex escape takes in any hex digits that follow.
    std::string out = "\xEF\xBB\xBF" "size,kind,payload,safe_interval_ms,cost_ms,throughput_bps,lost,predicted_airtime_ms,note\r\n";
    for (const SizeAnswer& a : answers) {
        // Without an answer, interval and throughput stay blank, as a 0 would read as a result.
        // Only the note is free text and needs csv_field.
        out += std::to_string(a.size) + "," + (a.data_frame ? "data_frame" : "test_packet") + "," +
               std::to_string(a.payload) + "," + (a.answered ? format_fixed(a.safe_interval_ms, 1) : "") + "," +
               format_fixed(a.cost_ms, 3) + "," + (a.answered ? format_fixed(a.throughput_bps, 1) : "") + "," +
               std::to_string(a.lost) + "," + opt_ms(a.predicted_airtime_ms, "") + "," + csv_field(a.note) + "\r\n";
    }
    return out;
}

std::string sweep_json(const std::vector<SizeAnswer>& answers)
{
    std::string out = "{\"results\": [";
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const SizeAnswer& a = answers[i];
        out += i ? ", " : "";
        // Interval and throughput keep their keys and become null without an answer, whereas the
        // predicted air time and the note are left out when absent.
        out += "{\"size\": " + std::to_string(a.size) + ", \"data_frame\": " + (a.data_frame ? "true" : "false") +
               ", \"payload\": " + std::to_string(a.payload) +
               ", \"answered\": " + (a.answered ? "true" : "false") +
               ", \"safe_interval_ms\": " + (a.answered ? format_fixed(a.safe_interval_ms, 1) : "null") +
               ", \"cost_ms\": " + format_fixed(a.cost_ms, 3) +
               ", \"throughput_bps\": " + (a.answered ? format_fixed(a.throughput_bps, 1) : "null") +
               ", \"lost\": " + std::to_string(a.lost);
        if (a.predicted_airtime_ms)
            out += ", \"predicted_airtime_ms\": " + format_fixed(*a.predicted_airtime_ms, 3);
        if (!a.note.empty())
            out += ", \"note\": " + json_string(a.note);
        out += "}";
    }
    return out + "]}";
}

std::string format_answer(const SizeAnswer& a)
{
    std::string line = std::to_string(a.size) + " bytes" + (a.data_frame ? ltr("link", " (檔案 DATA 封包)") : "") + ": ";
    // Without an answer only the reason is shown; a measured cost still appears in the CSV and
    // JSON.
    if (!a.answered)
        return line + fill(ltr("link", "沒有答案: %1"), {a.note});
    line += fill(ltr("link", "安全間隔 %1 ms, 每包成本 %2 ms, 傳輸率 %3 B/s, 遺失 %4"),
                 {format_fixed(a.safe_interval_ms, 1), format_fixed(a.cost_ms, 1), format_fixed(a.throughput_bps, 0),
                  std::to_string(a.lost)});
    if (a.predicted_airtime_ms)
        line += fill(ltr("link", ", 預估 airtime %1 ms"), {format_fixed(*a.predicted_airtime_ms, 1)});
    return line;
}

}  // namespace lora
