#pragma once

#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/link_timing.h"
#include "serial_lib/packet_test/sent_packets.h"
#include "serial_lib/protocol/damage.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/protocol/rssi.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/run/run_outcome.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace lora {

// what a received test packet turned out to be
enum class PacketVerdict {
    good,       // intact and one of this test's packets, first arrival
    damaged,    // CRC or content wrong, and taken for one of this test's packets
    duplicate,  // intact, but that packet had already arrived
    foreign,    // intact, but its sequence byte had not been sent yet: not this test's
    noise,      // not intact and like none of the packets sent: bytes from elsewhere
};

struct CountedPacket {
    TestPacketResult result;
    PacketVerdict verdict = PacketVerdict::damaged;
    std::optional<long long> number;  // the test's packet it was matched to
    bool late = false;                // good, but behind a packet sent after it
    Stamp arrival;
    std::optional<double> delay;      // arrival − end of its send, seconds (good packets)
    std::optional<Diagnosis> diagnosis;  // what happened to it (damaged packets)
    // the RSSI the RX module appended behind it, in the module's terms (dBm, or the raw value)
    std::optional<double> rssi;
};

// how the RX side puts out what it received
struct ReceiveOptions {
    RssiByte rssi_byte = RssiByte::off;  // the byte the module appends behind every packet
    // a pause between arrivals longer than this ends a packet, seconds (0: arrivals say nothing)
    double packet_pause = 0.0;
    // the baud rate of the RX module's UART (0: not known): packets arrive no faster than it
    // carries them
    int baud = 0;
};

// the pause that ends a packet on a UART at `baud` (0: not known), for packets of `size` bytes:
// a chunk's stamp follows its last byte, so stamps of one packet's chunks can lie a packet's UART
// time apart; beyond it, an adapter's latency timer and a busy PC's late stamps
double packet_pause_seconds(std::size_t size, int baud);

// what the line under a test's summary leads with: a fact each front words (the window points at
// its Debug Log tab, the command line at --csv)
enum class PacketAdvice {
    none,                 // nothing sent yet, or nothing to say of packets still on their way
    look_at_each_packet,  // below 100 %: the per-packet comparison tells why
    all_good,             // every packet arrived good and in order, and nothing else happened
    sent_all_good,        // every packet sent arrived good, but something else happened too
};

// The receiving side of a packet test: cuts test packets out of received chunks and counts
// them. Used by every packet test run, in the window and on the command line alike.
//
// Matching. The sequence byte repeats every 256 packets, so each received packet gets the test's
// own packet number back. A module is a FIFO: a received byte belongs to the first packet after
// the newest matched one that carries this byte and whose send had begun when it arrived; the
// numbers skipped are lost. Where that is ambiguous — 256 or more lost in a row, or a byte far
// ahead of the newest — time decides: arrivals follow packet numbers at the run's own pace (the
// arrival time per number seen so far), so the number whose expected arrival lies nearest is
// taken, and a byte whose every forward number would have to arrive far from now fills a gap
// behind the newest instead (a late packet), or else is a duplicate of a packet already received.
// A byte whose packet was not sent yet is foreign (an earlier test's, or another sender's).
// The times are the line's, not the reader's: a reader held up by a busy computer takes a backlog
// in one chunk, under one stamp, yet its packets came one after the other, each at least its UART
// time at the RX baud and, over a stretch, no faster than they were sent. So a packet's arrival
// is its chunk's stamp less the time the bytes behind it in the chunk took at the run's pace, and
// the pace is never taken below what the line and the sends allow.
//
// Damage. A packet that fails its CRC or content is counted damaged only when it can be tied to
// a packet sent and not yet received (the diagnosis finds which); anything else is noise,
// counted in bytes with the bytes no packet took. Damaged never exceeds sent.
//
// Loss. While the test runs, packets after the newest received one that were sent within the
// expected delay are in flight, not lost, and so are all of them while nothing at all has come
// after the newest received one (a stall: nothing says they are lost yet); once the test is over
// every packet sent and never received counts as lost.
class PacketTestCounter {
public:
    explicit PacketTestCounter(std::size_t size = TEST_MIN_SIZE, ReceiveOptions options = {})
        : options_(options), parser_(size, stream_options(options)) {}

    // starts over: a new parser for `size`, every count at zero (the options stay)
    void reset(std::size_t size);

    // parses the chunk, counts every packet in it and returns them in stream order
    std::vector<CountedPacket> feed(BytesView data, Stamp arrival, SentPackets& sent);
    // nothing more arrived up to `now`: counts a packet that was cut short at the end
    std::vector<CountedPacket> quiet_until(double now, SentPackets& sent);

    // `bytes` came but were never evaluated (the PC fell behind and they were dropped before
    // anyone looked at them): what was cut short at the gap is left too, and the packets of the
    // test they can have held are neither received nor lost
    void skip(std::uint64_t bytes);
    // bytes never evaluated: dropped, and the pieces of packets cut short at a gap
    long long unevaluated_bytes() const { return unevaluated_bytes_; }
    // bytes evaluated: every byte fed, less the pieces cut short at a gap (with the unevaluated
    // ones, every byte the link handed over or dropped)
    long long evaluated_bytes() const { return fed_bytes_; }
    // the test's packets the unevaluated bytes can have held, of those neither received nor on
    // their way: as many as fit in them, at most all that did not arrive
    long long unevaluated_packets(long long sent, long long in_flight = 0) const;

    // the final word: the test is over for this reason
    void finish(RunOutcome outcome) { outcome_ = std::move(outcome); }
    bool finished() const { return outcome_.end != RunEnd::running; }
    const RunOutcome& outcome() const { return outcome_; }

    // the RX line never went quiet before the test began: what arrived may hold an earlier run's
    // packets. `waited`: how long the test waited for the quiet, seconds.
    void set_unsettled(double waited) { unsettled_ = waited; }
    bool settled() const { return !unsettled_; }

    std::size_t size() const { return parser_.size(); }
    long long ok_count() const { return ok_count_; }
    long long crc_fail_count() const { return crc_fail_count_; }
    long long duplicate_count() const { return duplicate_count_; }
    long long foreign_count() const { return foreign_count_; }
    long long late_count() const { return late_count_; }
    // bytes that belonged to no packet sent: skipped by the parser (beyond what a damaged packet
    // left of a packet behind it), or packets like none sent; once the run is over, also what the
    // parser still held (no packet came to finish it)
    long long noise_bytes() const;
    // damaged packets by kind of damage
    const DamageTally& damage() const { return damage_; }
    // sequence byte of the last packet whose CRC matched
    std::optional<int> last_seq() const { return last_seq_; }
    // the newest packet number received intact
    std::optional<long long> newest() const { return newest_; }
    // the longest any good packet took, seconds
    double max_delay() const { return max_delay_; }
    const ReceiveOptions& options() const { return options_; }
    // the RSSI of the packets counted (with the RSSI byte on)
    const RssiTally& rssi() const { return rssi_; }
    // the RSSI byte is off, and nearly every packet came with exactly one byte behind it: the
    // module appends one (its RSSI, most likely)
    bool extra_byte_each_packet() const;

    // packets sent after the newest one received whose send ended within the expected delay of
    // `now`: still on their way (0 once the test is over)
    long long in_flight(const SentPackets& sent, double now) const;
    // packets sent after the newest one received (good or damaged): neither arrived nor known
    // lost, since a module is a FIFO
    long long unaccounted(long long sent) const { return std::max(0LL, sent - (newest_received_ + 1)); }
    // the arrival time per packet number, seconds (what a packet costs the module, as long as it airs
    // one after the other): lately, or over the whole run where that is longer, since a reader held
    // up by a busy computer hands over many packets in one chunk, under one stamp, and the last few
    // then seem to have cost nothing; absent before two good packets arrived
    std::optional<double> arrival_pace(const SentPackets& sent) const;
    // sent − good − damaged − in flight − unevaluated, never below 0
    long long lost_count(long long sent, long long in_flight = 0) const;
    // good ÷ (sent − in flight − unevaluated) × 100 (never above 100), 0 when nothing was sent
    double success_rate(long long sent, long long in_flight = 0) const;
    // every packet sent arrived good and in order, on a settled line, and nothing else happened
    bool all_good(long long sent) const;

    // the delays, periods and verdict of the good packets so far
    TimingSummary timing(const SentPackets& sent, long long in_flight = 0) const;

    // "送出 …  |  收到正確 …  |  CRC/內容錯誤 …  |  推估遺失 …  |  成功率 …%", with
    // "在途 …" before the rate while packets are on their way
    std::string summary(long long sent, long long in_flight = 0) const;
    // what the line under the summary leads with, for the front to word
    PacketAdvice advice(long long sent, long long in_flight = 0) const;
    // the rest of that line: the damage, whatever else happened, how the test ended
    std::string detail(long long sent, long long in_flight = 0) const;

private:
    enum Mark : std::uint8_t { none = 0, received_good = 1, received_damaged = 2 };

    // when a packet came on the line (its chunk's stamp, or earlier for a chunk that held a
    // backlog), and the pace of arrivals it is judged at
    struct OnLine {
        double at = 0.0;
        double pace = 0.0;
    };
    CountedPacket count(const TestPacketResult& result, Stamp arrival, OnLine line, SentPackets& sent);
    struct Match {
        PacketVerdict verdict;
        long long number = -1;
        bool late = false;
    };
    // `stamp`: when the chunk was handed over
    Match match(int seq, double stamp, OnLine line, const SentPackets& sent) const;
    // arrival time per packet number lately, seconds, never below what the line and the sends allow
    double pace(const SentPackets& sent) const;
    // what one packet puts on the RX line: its bytes and the module's trailing byte, if any
    double bytes_per_packet() const;
    // the least time one packet takes on the RX line, seconds
    double line_time_per_packet() const;
    Mark mark(long long number) const;
    void set_mark(long long number, Mark m);
    void forget_behind(SentPackets& sent);
    static TestStreamOptions stream_options(const ReceiveOptions& o)
    {
        return {o.packet_pause, o.rssi_byte != RssiByte::off};
    }

    ReceiveOptions options_;
    TestStreamParser parser_;
    Stamp last_arrival_;
    RssiTally rssi_;
    long long ok_count_ = 0;
    long long crc_fail_count_ = 0;
    long long duplicate_count_ = 0;
    long long foreign_count_ = 0;
    long long late_count_ = 0;
    long long cut_short_count_ = 0;  // damaged packets that came with bytes missing
    long long fed_bytes_ = 0;
    long long unevaluated_bytes_ = 0;
    long long counted_bytes_ = 0;  // bytes of packets that were not noise
    long long remnant_bytes_ = 0;  // bytes of packets a damaged one left behind
    std::optional<long long> newest_;   // newest good packet
    double newest_arrival_ = 0.0;       // … when it came on the line
    double last_on_line_ = 0.0;         // when the newest packet counted came on the line
    long long newest_received_ = -1;    // newest packet received, good or damaged
    double newest_received_arrival_ = 0.0;  // … when it arrived
    double last_fed_arrival_ = 0.0;         // the newest chunk with any bytes at all
    double max_delay_ = 0.0;
    // the last few good packets (number, when it came on the line) for the pace of arrivals
    std::deque<std::pair<long long, double>> recent_;
    // the first good packet (number, when it came on the line), for the pace over the whole run
    std::optional<std::pair<long long, double>> first_good_;
    std::optional<int> last_seq_;
    // what arrived of each packet, from marks_base_ on
    std::deque<std::uint8_t> marks_;
    long long marks_base_ = 0;
    std::optional<double> unsettled_;
    RunOutcome outcome_;
    LinkTiming timing_;
    DamageTally damage_{};
};

// the note of a received packet that is not counted: a duplicate, a foreign one or noise
std::string excluded_note(PacketVerdict verdict);

// the RX event of one evaluated test packet: the packet number it was matched to (none for a
// foreign packet or noise), size, verdict, the note
// "CRC或內容不符" when damaged (or why it is not counted), and its bytes
void log_received(DebugLogger& log, const CountedPacket& packet);

}  // namespace lora
