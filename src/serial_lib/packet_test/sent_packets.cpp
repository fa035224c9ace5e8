#include "serial_lib/packet_test/sent_packets.h"

#include <algorithm>

namespace lora {

const SentPackets::Slot* SentPackets::slot(long long number) const
{
    if (number < base_ || number >= base_ + static_cast<long long>(slots_.size()))
        return nullptr;
    return &slots_[static_cast<std::size_t>(number - base_)];
}

void SentPackets::begin(long long number, double start)
{
    std::lock_guard lock(mutex_);
    if (slots_.empty())
        base_ = number;
    // the sends come in order; a number beyond the next leaves its predecessors never begun
    while (base_ + static_cast<long long>(slots_.size()) < number)
        slots_.push_back(Slot{start, start, false});
    if (base_ + static_cast<long long>(slots_.size()) == number)
        slots_.push_back(Slot{start, 0.0, false});
    while (slots_.size() > MAX_KEPT) {
        slots_.pop_front();
        ++base_;
    }
}

void SentPackets::finish(long long number, double end)
{
    std::lock_guard lock(mutex_);
    if (number >= base_ && number < base_ + static_cast<long long>(slots_.size())) {
        Slot& s = slots_[static_cast<std::size_t>(number - base_)];
        s.end = end;
        s.ended = true;
    }
    if (finished_++ == 0)
        first_end_ = end;
    last_end_ = end;
}

void SentPackets::clear()
{
    std::lock_guard lock(mutex_);
    slots_.clear();
    base_ = 0;
    finished_ = 0;
    first_end_ = last_end_ = 0.0;
}

long long SentPackets::begun() const
{
    std::lock_guard lock(mutex_);
    return base_ + static_cast<long long>(slots_.size());
}

long long SentPackets::finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

std::optional<double> SentPackets::send_period() const
{
    std::lock_guard lock(mutex_);
    if (finished_ < 2)
        return std::nullopt;
    return (last_end_ - first_end_) / static_cast<double>(finished_ - 1);
}

bool SentPackets::was_sent(long long number) const
{
    std::lock_guard lock(mutex_);
    return slot(number) != nullptr;
}

std::optional<SentPackets::Entry> SentPackets::entry(long long number) const
{
    std::lock_guard lock(mutex_);
    const Slot* s = slot(number);
    if (!s)
        return std::nullopt;
    Entry e{number, s->start, std::nullopt};
    if (s->ended)
        e.end = s->end;
    return e;
}

long long SentPackets::begun_by(double t) const
{
    std::lock_guard lock(mutex_);
    if (slots_.empty() || slots_.back().start <= t)
        return base_ + static_cast<long long>(slots_.size());  // the usual case: all of them
    // the starts never go back: the first slot that began after t
    const auto it = std::upper_bound(slots_.begin(), slots_.end(), t,
                                     [](double time, const Slot& s) { return time < s.start; });
    return base_ + static_cast<long long>(it - slots_.begin());
}

long long SentPackets::ended_after(long long from, double t) const
{
    std::lock_guard lock(mutex_);
    from = std::max(from, base_);
    const long long end = base_ + static_cast<long long>(slots_.size());
    if (from >= end)
        return 0;
    // the ends never go back; a send still under way (or failed) can only be the newest
    const auto first = slots_.begin() + (from - base_);
    auto last = slots_.end();
    while (last != first && !(last - 1)->ended)
        --last;
    const auto it = std::partition_point(first, last, [t](const Slot& s) { return s.end <= t; });
    return static_cast<long long>(last - it);
}

long long SentPackets::first_kept() const
{
    std::lock_guard lock(mutex_);
    return base_;
}

void SentPackets::forget_before(long long number)
{
    std::lock_guard lock(mutex_);
    while (!slots_.empty() && base_ < number) {
        slots_.pop_front();
        ++base_;
    }
}

}  // namespace lora
