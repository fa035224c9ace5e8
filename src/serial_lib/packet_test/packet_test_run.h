#pragma once

// One packet test from start to result, over any Link: the window's tab, the command line and
// the safe-rate finder all drive this same run.

#include "serial_lib/link/link.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/link_timing.h"
#include "serial_lib/packet_test/packet_records.h"
#include "serial_lib/packet_test/packet_test_counter.h"
#include "serial_lib/packet_test/sent_packets.h"
#include "serial_lib/run/run_loop.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lora {

struct PacketTestPlan {
    long long size = 4;
    long long count = 50;
    double interval = 0.1;  // seconds from the start of one packet to the start of the next
    // how long the sending goes on, seconds; the run sends no packet due after it (together with
    // `count`: whichever ends first)
    std::optional<double> duration;
    // how long the run waits for a quiet RX line before it starts all the same (absent: as long
    // as the line is busy, until start_anyway())
    std::optional<double> settle_limit;
    // the adapters' own delay for these ports: the timing line shows the radio's delay without it
    std::optional<AdapterDelay> adapters;
    // one packet's time on the air, seconds, where the radio is known: the quiet the line needs
    // before the run follows it
    std::optional<double> air_time;
    // the byte the RX module appends behind every packet, and how it states the RSSI
    RssiByte rssi_byte = RssiByte::off;
};

// everything a run shows, as of one moment
struct PacketTestReport {
    RunPhase phase = RunPhase::settling;
    double settle_waited = 0.0;  // seconds the run waited (or has waited so far) for a quiet line
    bool settled = true;         // the line went quiet before the first packet
    long long count = 0;         // packets planned
    long long sent = 0;          // packets sent
    long long in_flight = 0;
    long long ok = 0, crc_fail = 0, lost = 0, duplicates = 0, foreign = 0, late = 0, noise_bytes = 0;
    // bytes the PC could not evaluate in time and dropped unseen: neither received nor lost
    long long unevaluated_bytes = 0;
    double success_rate = 0.0;
    bool all_good = false;
    DamageTally damage{};
    // the RSSI of the packets counted, in the RSSI byte's terms (absent with it off or none came)
    std::optional<RssiTally::Figures> rssi;
    // the RSSI byte is off and nearly every packet came with one byte behind it
    bool extra_byte_each = false;
    // the lost packets by likely cause (with the run's per-packet records only)
    std::array<long long, LOSS_CAUSES> loss_causes{};
    RunOutcome outcome;
    TimingSummary timing;
    BacklogWait backlog;  // in the tail: the module's backlog it waits for, if any
    double elapsed = 0.0;  // seconds since the run began, the settle included
    double now = 0.0;      // the moment of the report on the run's clock (as packets' arrival.mono)
    // what the line under the summary leads with; the front words it before `detail`
    PacketAdvice advice = PacketAdvice::none;
    // the texts under the packet test: summary, the rest of the detail line, timing lines
    std::string summary, detail, timing_text;
};

// a report's counts as its JSON summary and a stored run name them
const FigureTable<PacketTestReport>& report_figure_table();

class PacketTestRun {
public:
    // `log` may be null: nothing is logged (the safe-rate finder's probes)
    PacketTestRun(Link& link, PacketTestPlan plan, DebugLogger* log);

    // runs the whole test on the calling thread: settle, sending, the wait for packets on their
    // way, the final count; returns the final report
    PacketTestReport run();

    // a report now and then while the test runs (every `report_every` seconds and at each phase),
    // on the run's thread
    std::function<void(const PacketTestReport&)> on_report;
    double report_every = 0.1;
    // every packet counted, as it is counted, on the run's thread (before the next report)
    std::function<void(const CountedPacket&)> on_packet;

    // From any thread. cancel(): no further packet; the packets on their way are still waited
    // for (a second cancel() stops that too). start_anyway(): ends the wait for a quiet line.
    void cancel();
    void start_anyway();

    // Keeps every packet's fate in `records` as the run goes (the window's per-packet view, a
    // per-packet CSV); before run(). Without it the run keeps none (the safe-rate finder's probes).
    void keep_records(std::shared_ptr<PacketRecords> records) { records_ = std::move(records); }
    const std::shared_ptr<PacketRecords>& records() const { return records_; }

    const PacketTestCounter& counter() const { return counter_; }
    const SentPackets& sent_packets() const { return sent_; }

private:
    void settle();
    void send_all();
    void wait_for_tail();
    void evaluate(const StampedChunk& chunk);
    void handle(const CountedPacket& p, double arrival);
    void report_now();
    PacketTestReport make_report(bool with_timing);
    // settles the records up to the packets the counter no longer holds in flight
    void settle_records(PacketTestReport& r);

    RunLoop loop_;
    PacketTestPlan plan_;
    DebugLogger* log_;
    PacketTestCounter counter_;
    SentPackets sent_;
    std::shared_ptr<PacketRecords> records_;
    long long sent_count_ = 0;
    RunPhase phase_ = RunPhase::settling;
    RunOutcome outcome_;
    Pacer pacer_;
    double began_ = 0.0;
    double listen_from_ = 0.0;
    // the link's unevaluated bytes when the run began listening, and those the counter was told of
    std::uint64_t unevaluated_from_ = 0, unevaluated_told_ = 0;
    double settle_waited_ = 0.0;
    bool settled_ = true;
    double heard_ = 0.0;  // the newest arrival of one of this run's packets
    long long unjudged_ = 0;  // the packets still on their way when a run ended early
    double next_timing_ = 0.0;
    TimingSummary timing_;
};

}  // namespace lora
