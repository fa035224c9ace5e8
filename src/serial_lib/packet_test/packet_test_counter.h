#pragma once

#include "serial_lib/protocol/damage.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/link_timing.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/base/stamp.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lora {

// What the sending side of a packet test has sent: for each of the newest WINDOW packets, its
// number in the test and the moments its send began and ended (monotonic seconds). Written by
// the sending thread, read by the counting one.
class SentPackets {
public:
    static constexpr std::size_t WINDOW = 512;

    struct Entry {
        long long number = -1;
        double start = 0.0;
        std::optional<double> end;  // absent while the send is under way (or after it failed)
    };

    void begin(long long number, double start);
    void finish(long long number, double end);
    void clear();

    // mean time between the ends of successive sends, seconds; absent before two ended
    std::optional<double> send_period() const;

    // whether packet `number` is among the newest WINDOW sent (or being sent)
    bool was_sent(long long number) const;

    // The packet a received sequence byte stands for: the newest packet with that byte whose send
    // had begun when the chunk arrived. Absent when there is none: the byte was not sent yet.
    std::optional<Entry> match(int seq, double arrival) const;

private:
    mutable std::mutex mutex_;
    std::array<Entry, WINDOW> entries_{};
    long long finished_ = 0;
    double first_end_ = 0.0, last_end_ = 0.0;
};

// what a received test packet turned out to be
enum class PacketVerdict {
    good,       // intact and one of this test's packets, first arrival
    damaged,    // CRC or content wrong
    duplicate,  // intact, but that packet had already arrived
    foreign,    // intact, but its sequence byte had not been sent yet: not this test's
};

struct CountedPacket {
    TestPacketResult result;
    PacketVerdict verdict = PacketVerdict::damaged;
    std::optional<long long> number;  // the test's packet it was matched to
    Stamp arrival;
    std::optional<double> delay;      // arrival − end of its send, seconds (good packets)
    std::optional<Diagnosis> diagnosis;  // what happened to it (damaged packets)
};

// how a test ended
enum class TestEnd { running, completed, send_failed, rx_stopped, interrupted };

struct TestOutcome {
    TestEnd end = TestEnd::running;
    std::string error;  // the device's text for send_failed and rx_stopped
};

// The receiving side of a packet test: cuts test packets out of received chunks and counts
// them. Used by the packet test tab and the command line alike.
//
// Counting rules. A received sequence byte is matched to the newest packet with that byte whose
// send had begun before the chunk arrived (a window of the last 512 packets sent):
// - no such packet: foreign (left over from an earlier test, or another sender), counted apart;
// - that packet already arrived: duplicate, counted apart;
// - otherwise good; the loss estimate grows by the packets skipped since the newest good one,
//   and a packet arriving behind the newest fills one of those gaps again.
// Only intact packets are matched; a damaged packet's sequence byte proves nothing. The estimate
// never exceeds sent − good − damaged, and once the test is over every packet sent and never
// received counts as lost.
class PacketTestCounter {
public:
    explicit PacketTestCounter(std::size_t size = TEST_MIN_SIZE) : parser_(size) {}

    // starts over: a new parser for `size`, every count at zero
    void reset(std::size_t size);

    // parses the chunk, counts every packet in it and returns them in stream order
    std::vector<CountedPacket> feed(BytesView data, Stamp arrival, const SentPackets& sent);
    CountedPacket count(const TestPacketResult& result, Stamp arrival, const SentPackets& sent);

    // the final word: the test is over for this reason
    void finish(TestOutcome outcome) { outcome_ = std::move(outcome); }
    bool finished() const { return outcome_.end != TestEnd::running; }
    const TestOutcome& outcome() const { return outcome_; }

    std::size_t size() const { return parser_.size(); }
    long long ok_count() const { return ok_count_; }
    long long crc_fail_count() const { return crc_fail_count_; }
    long long duplicate_count() const { return duplicate_count_; }
    long long foreign_count() const { return foreign_count_; }
    // damaged packets by kind of damage
    const DamageTally& damage() const { return damage_; }
    long long lost_count(long long sent) const;
    // sequence byte of the last packet whose CRC matched
    std::optional<int> last_seq() const { return last_seq_; }

    // the delays, periods and trend of the good packets so far
    TimingSummary timing(const SentPackets& sent) const { return timing_.summary(sent.send_period()); }

    // ok ÷ sent × 100 (never above 100), 0 when nothing was sent
    double success_rate(long long sent) const;
    // every packet sent arrived good, and nothing else happened
    bool all_good(long long sent) const;
    // "送出 …  |  收到正確 …  |  CRC/內容錯誤 …  |  推估遺失 …  |  成功率 …%"
    std::string summary(long long sent) const;
    // the line under the summary: below 100 % or all good, then whatever else happened
    std::string detail(long long sent) const;

private:
    TestStreamParser parser_;
    long long ok_count_ = 0;
    long long crc_fail_count_ = 0;
    long long duplicate_count_ = 0;
    long long foreign_count_ = 0;
    long long gap_lost_ = 0;
    std::optional<long long> newest_good_;
    std::optional<long long> oldest_good_;
    std::optional<int> last_seq_;
    std::array<long long, SentPackets::WINDOW> received_{};  // by number % WINDOW, number + 1
    TestOutcome outcome_;
    LinkTiming timing_;
    DamageTally damage_{};
};

// the note of a received packet that is not counted: a duplicate or a foreign one
std::string excluded_note(PacketVerdict verdict);

// the RX event of one evaluated test packet: its sequence byte, size, verdict, the note
// "CRC或內容不符" when damaged (or why it is not counted), and its bytes
void log_received(DebugLogger& log, const CountedPacket& packet);

// the exit code of a finished command-line test: 0 when every packet arrived good (or the rate
// reached min_rate), 1 below it, 4 when a device failure ended it, 130 when interrupted
int test_exit_code(const PacketTestCounter& counter, long long sent, std::optional<double> min_rate);

}  // namespace lora
