#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace lora {

// What the sending side of a packet test has sent: for every packet from the oldest still kept
// to the newest, the moments its send began and ended (seconds on the run's clock). Packets are
// numbered 0, 1, 2, … in the order they are sent. The counting side forgets what lies far behind
// the packets it has matched; at most MAX_KEPT packets are kept in any case.
class SentPackets {
public:
    static constexpr std::size_t MAX_KEPT = std::size_t{1} << 20;

    struct Entry {
        long long number = -1;
        double start = 0.0;
        std::optional<double> end;  // absent while the send is under way (or after it failed)
    };

    // the send of packet `number` (the next one) began / ended
    void begin(long long number, double start);
    void finish(long long number, double end);
    void clear();

    // packets whose send began: numbers below it
    long long begun() const;
    // packets whose send ended
    long long finished() const;
    // mean time between the ends of successive sends, seconds; absent before two ended
    std::optional<double> send_period() const;

    bool was_sent(long long number) const;
    std::optional<Entry> entry(long long number) const;
    // the number of packets whose send had begun by time `t` (the sends begin in order)
    long long begun_by(double t) const;
    // how many packets from `from` on ended their send after time `t`
    long long ended_after(long long from, double t) const;

    // the oldest packet still kept
    long long first_kept() const;
    void forget_before(long long number);

private:
    struct Slot {
        double start = 0.0;
        double end = 0.0;
        bool ended = false;
    };
    const Slot* slot(long long number) const;

    mutable std::mutex mutex_;
    std::deque<Slot> slots_;
    long long base_ = 0;  // number of slots_.front()
    long long finished_ = 0;
    double first_end_ = 0.0, last_end_ = 0.0;
};

}  // namespace lora
