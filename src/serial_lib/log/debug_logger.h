#pragma once

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/role.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lora {

// one packet event, sent (TX) or received and evaluated (RX); a mark where a run began; or a
// chunk of the terminal
struct LogEvent {
    double ts = 0.0;  // seconds since the Unix epoch
    // a run's start, its text in `note` (no direction): not a packet, left out of the CSV
    bool mark = false;
    // bytes the terminal sent or received, in `raw` (seq below 0): its own kind of row, in no
    // run's statistics and left out of the CSV
    bool terminal = false;
    std::optional<Direction> direction;
    // the packet (or frame) number; below 0 when a received packet was matched to none
    long long seq = 0;
    long long size = 0;
    bool ok = false;
    std::string note;
    Bytes raw;
    // false for a received packet that belongs to no packet sent in this run (a duplicate, or
    // one left over from an earlier test): shown, but not in the statistics
    bool counted = true;
    // a received test packet's one-way delay: arrival − end of its send
    std::optional<double> delay_ms;
    // a damaged test packet: what happened to it, and the packet as it was sent
    std::string diagnosis;
    Bytes expected;

    // time (three decimals), direction, seq (empty when below 0), size, OK/FAIL, note, raw as lowercase hex
    std::array<std::string, 7> as_row() const;
};

// the packets of the newest run: the events after the last mark (all of them when there is none)
struct LogStats {
    std::string run;  // the last mark's text, empty when there is none
    // the newest run's own summary line, as the run last reported it; empty when it has not
    // reported (then the counts below are all there is, by the same rule)
    std::string run_summary;
    long long sent = 0;
    long long received_ok = 0;
    long long crc_fail = 0;
    long long lost = 0;
    double success_rate = 0.0;
    long long not_counted = 0;  // RX events left out: duplicates, foreign packets
};

// The one time-ordered log of both devices' packet events, bounded to the newest max_events.
// Every operation holds one mutex, so workers and the UI thread may use it at once.
class DebugLogger {
public:
    explicit DebugLogger(std::size_t max_events = 5000);

    LogEvent log(Direction direction, long long seq, long long size, bool ok,
                 std::string note = {}, Bytes raw = {});
    // appends an event as it is; a zero time stamp is replaced by the current time
    LogEvent add(LogEvent event);
    // the same, for a caller that has no use for the event afterwards (no copy is made)
    void append(LogEvent event);
    void clear();
    // marks where a run begins: the rows before it stay, the statistics start over
    void mark(std::string text);
    // the newest run's summary line as the run reports it, so the log shows the run's own figures
    // rather than figures of its own; forgotten at the next mark and at a clear
    void set_run_summary(std::string line);
    LogStats stats() const;

    // writes every held packet event as CSV (UTF-8 with BOM, CR LF rows), in time order; throws
    // when the file cannot be written
    void export_csv(const std::string& filepath) const;

    // called with every packet event as it is logged, under the log's lock, in log order (for
    // writing a CSV file as a long run goes, beyond the events the log holds)
    using Sink = std::function<void(const LogEvent&)>;
    void set_sink(Sink sink);

    // a copy of the held events, oldest first
    std::vector<LogEvent> events() const;
    std::size_t max_events() const { return max_events_; }

    // Every event ever logged has a position number that never changes: the first event logged
    // is 0, the next 1, and so on, across drops and clears. A view that has shown the events up
    // to some number asks for the rest with events_from().
    struct Window {
        std::uint64_t first_id = 0;  // number of the oldest held event (= end_id when none)
        std::uint64_t end_id = 0;    // one past the newest held event
        std::vector<LogEvent> events;  // held events numbered from max(from, first_id) on
    };
    Window events_from(std::uint64_t from) const;

private:
    // with the lock held; `take`: the event may be moved from
    void store(LogEvent& event, bool take);

    mutable std::mutex mutex_;
    std::size_t max_events_;
    std::deque<LogEvent> events_;
    Sink sink_;
    std::string run_summary_;
    std::uint64_t dropped_ = 0;  // events removed from the front so far, clears included
};

// the CSV rendering of one field: quoted only when it holds a comma, quote, CR or LF
std::string csv_field(const std::string& value);

// the delay column's text: milliseconds with three decimals, empty when absent
std::string format_delay(const std::optional<double>& delay_ms);

// The byte order mark and header row of the CSV file, and one event's row, each ending in CR LF:
// the seven columns of as_row, then delay_ms, then diagnosis.
std::string csv_header();
std::string csv_row(const LogEvent& event);

}  // namespace lora
