/*
 * Keeps a bounded list of events in memory behind one mutex and turns them into statistics, CSV
 * text and copies for a viewer. New events, marks included, all end in store(), which stamps them,
 * hands packet events to the sink and trims the oldest. The count in dropped_ ties a position in
 * the deque to an event's lasting number, so whatever removes events must raise it by as many. The
 * sink runs with the mutex held, so it must not call back into the logger.
 */
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/base/texts.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/quantile.h"
#include "serial_lib/base/utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace lora {

namespace {

double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The order of these seven cells is relied on by csv_row, which copies them unchanged in front of
// its own two columns.
std::array<std::string, 7> LogEvent::as_row() const
{
    const std::string way = direction ? direction_text(*direction) : std::string();
    return {format_fixed(ts, 3), way, seq < 0 ? std::string() : std::to_string(seq), std::to_string(size), ok ? "OK" : "FAIL", note,
            to_hex(raw)};
}

DebugLogger::DebugLogger(std::size_t max_events) : max_events_(max_events) {}

LogEvent DebugLogger::log(Direction direction, long long seq, long long size, bool ok,
                          std::string note, Bytes raw)
{
    LogEvent event;
    event.direction = direction;
    event.seq = seq;
    event.size = size;
    event.ok = ok;
    event.note = std::move(note);
    event.raw = std::move(raw);
    return add(std::move(event));
}

// The event is copied into the log, so the returned one carries the time stamp store() gave it.
LogEvent DebugLogger::add(LogEvent event)
{
    std::lock_guard lock(mutex_);
    store(event, false);
    return event;
}

void DebugLogger::append(LogEvent event)
{
    std::lock_guard lock(mutex_);
    store(event, true);
}

void DebugLogger::store(LogEvent& event, bool take)
{
    // stamped under the lock: the log's order is the order of its time stamps
    if (event.ts == 0.0)
        event.ts = now_seconds();
    // Comes before the push below, which may move the event away; the sink thus sees it whole and
    // already stamped.
    if (sink_ && !event.mark && !event.terminal)
        sink_(event);
    if (take)
        events_.push_back(std::move(event));
    else
        events_.push_back(event);
    // Each event popped raises dropped_, so front index plus dropped_ still gives every remaining
    // event its old number.
    while (events_.size() > max_events_) {
        events_.pop_front();
        ++dropped_;
    }
}

// Waits for the lock, so once this returns the previous sink is no longer being called. An empty
// sink turns the calls off.
void DebugLogger::set_sink(Sink sink)
{
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void DebugLogger::set_run_summary(std::string line)
{
    std::lock_guard lock(mutex_);
    run_summary_ = std::move(line);
}

void DebugLogger::clear()
{
    std::lock_guard lock(mutex_);
    run_summary_.clear();
    // With 10 dropped and 5 held this becomes 15, and the next event logged is number 15, as it
    // would have been without the clear.
    dropped_ += events_.size();
    events_.clear();
}

void DebugLogger::mark(std::string text)
{
    {
        // The inner scope releases the mutex before append() takes it again; std::mutex is not
        // recursive, so holding it across that call would deadlock.
        std::lock_guard lock(mutex_);
        run_summary_.clear();  // the new run has said nothing yet
    }
    LogEvent e;
    e.mark = true;
    e.note = std::move(text);
    e.ok = true;
    e.counted = false;
    append(std::move(e));
}

LogStats DebugLogger::stats() const
{
    std::lock_guard lock(mutex_);
    LogStats s;
    // Stays at the oldest held event when no mark is found, also when the mark itself has been
    // trimmed away.
    auto from = events_.begin();
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        if (it->mark) {
            // base() of a reverse iterator points one past its element, here the first event after
            // the mark.
            from = it.base();
            s.run = it->note;
            break;
        }
    }
    for (auto it = from; it != events_.end(); ++it) {
        const LogEvent& e = *it;
        if (e.terminal)
            continue;
        if (e.direction == Direction::tx)
            ++s.sent;
        else if (e.direction == Direction::rx && !e.counted)
            ++s.not_counted;
        else if (e.direction == Direction::rx)
            ++(e.ok ? s.received_ok : s.crc_fail);
    }
    // more good packets than sent cannot be this run's: the excess (left over from before the
    // log was cleared, or behind events the log has dropped) is shown as not counted
    if (s.received_ok > s.sent) {
        // With 10 sent and 12 received well, 2 move to not_counted and 10 remain, which keeps the
        // success rate from passing 100 %.
        s.not_counted += s.received_ok - s.sent;
        s.received_ok = s.sent;
    }
    s.lost = lost_packets(s.sent, s.received_ok, s.crc_fail);
    s.success_rate = success_pct(s.received_ok, s.sent).value_or(0.0);
    s.run_summary = run_summary_;
    return s;
}

// Quotes inside a quoted field are doubled: a"b becomes "a""b".
std::string csv_field(const std::string& value)
{
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {

template <typename Fields>
std::string csv_line(const Fields& fields)
{
    std::string text;
    bool first = true;
    for (const std::string& f : fields) {
        if (!first)
            text += ',';
        first = false;
        text += csv_field(f);
    }
    return text + "\r\n";
}

}  // namespace

std::string csv_header()
{
    return "\xEF\xBB\xBF" + csv_line(std::array<std::string, 9>{"timestamp", "direction", "seq", "size", "status",
                                                               "note", "raw_hex", "delay_ms", "diagnosis"});
}

std::string format_delay(const std::optional<double>& delay_ms)
{
    return delay_ms ? format_fixed(*delay_ms, 3) : std::string();
}

std::string csv_row(const LogEvent& event)
{
    const auto row = event.as_row();
    std::array<std::string, 9> fields;
    std::copy(row.begin(), row.end(), fields.begin());
    fields[7] = format_delay(event.delay_ms);
    fields[8] = event.diagnosis;
    return csv_line(fields);
}

// The text is built under the lock but written after its release, so a slow disk does not hold up
// threads that log.
void DebugLogger::export_csv(const std::string& filepath) const
{
    std::string text = csv_header();
    {
        std::lock_guard lock(mutex_);
        // in time order: a received packet is logged after it was evaluated, its time stamp is
        // its arrival
        std::vector<const LogEvent*> order;
        // Pointers spare copying the events; they stay valid because the lock keeps the deque
        // unchanged until the rows are built.
        order.reserve(events_.size());
        for (const LogEvent& e : events_)
            if (!e.mark && !e.terminal)
                order.push_back(&e);
        // Stable, so events with equal time stamps keep the order they were logged in.
        std::stable_sort(order.begin(), order.end(), [](const LogEvent* a, const LogEvent* b) { return a->ts < b->ts; });
        for (const LogEvent* e : order)
            text += csv_row(*e);
    }

    // Binary mode keeps the CR LF endings as built; text mode on Windows would add a second CR.
    std::ofstream out(utf8_path(filepath), std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error(fill(ltr("link", "無法寫入 %1: %2"), {filepath, std::strerror(errno)}));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, is caught by
    // the check below.
    out.close();
    if (!out)
        throw std::runtime_error(fill(ltr("link", "寫入 %1 失敗"), {filepath}));
}

std::vector<LogEvent> DebugLogger::events() const
{
    std::lock_guard lock(mutex_);
    return {events_.begin(), events_.end()};
}

DebugLogger::Window DebugLogger::events_from(std::uint64_t from) const
{
    std::lock_guard lock(mutex_);
    Window w;
    w.first_id = dropped_;
    w.end_id = dropped_ + events_.size();
    // With 100 dropped and 50 held, numbers 100 to 149 are available: from = 120 starts at index
    // 20, from = 30 gives all 50, and from = 150 or more gives none.
    const std::uint64_t start = std::max(from, w.first_id);
    if (start < w.end_id)
        w.events.assign(events_.begin() + static_cast<std::ptrdiff_t>(start - dropped_), events_.end());
    return w;
}

}  // namespace lora
