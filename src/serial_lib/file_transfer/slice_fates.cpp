/*
 * Keeps the send time of each slice and a log of arrivals, and joins the two into one list of
 * fates when asked. sent(), arrived() and damaged() only record; the matching of damaged frames to
 * slices waits for fates(), because it needs to know which slices were stored in the end, even
 * after the damaged frame came.
 */
#include "serial_lib/file_transfer/slice_fates.h"

namespace lora {

namespace {

constexpr long long SEQ_SPAN = 65536;

}  // namespace

void SliceFates::sent(long long n, double end)
{
    if (n < 1)
        return;
    const auto i = static_cast<std::size_t>(n - 1);
    // Slices skipped over get -1.0, which the other code reads as not sent.
    if (sent_.size() <= i)
        sent_.resize(i + 1, -1.0);
    sent_[i] = end;
}

void SliceFates::arrived(long long n, double at)
{
    if (n >= 1)
        arrived_.push_back({n, -1, at});
}

void SliceFates::damaged(std::optional<int> data_seq, double at)
{
    arrived_.push_back({0, data_seq ? *data_seq : -1, at});
}

std::vector<SliceFate> SliceFates::fates() const
{
    const auto count = static_cast<long long>(sent_.size());
    // done: stored, or taken by a damaged frame
    std::vector<bool> done(sent_.size(), false);
    for (const Arrival& a : arrived_)
        if (a.slice >= 1 && a.slice <= count)
            done[static_cast<std::size_t>(a.slice - 1)] = true;
    const auto delay = [this](long long n, double at) -> std::optional<double> {
        if (n < 1 || n > static_cast<long long>(sent_.size()) || sent_[static_cast<std::size_t>(n - 1)] < 0.0)
            return std::nullopt;
        return at - sent_[static_cast<std::size_t>(n - 1)];
    };
    std::vector<SliceFate> all;
    all.reserve(arrived_.size() + sent_.size());
    for (const Arrival& a : arrived_) {
        if (a.slice >= 1) {
            all.push_back({a.slice, SliceFate::Fate::received, delay(a.slice, a.at)});
            continue;
        }
        long long named = 0;
        if (a.seq >= 0) {
            // Slice numbers start at 1, so seq 0 first means slice 65536. With 70000 slices, seq 5
            // may be slice 5 or 65541; the last one not done and sent by then wins. The break
            // relies on slices being sent in ascending order.
            for (long long n = a.seq == 0 ? SEQ_SPAN : a.seq; n <= count; n += SEQ_SPAN) {
                const double sent_at = sent_[static_cast<std::size_t>(n - 1)];
                if (sent_at < 0.0 || sent_at > a.at)
                    break;
                if (!done[static_cast<std::size_t>(n - 1)])
                    named = n;
            }
        }
        // Marked so that a second damaged frame cannot claim the same slice and the loop below
        // does not list it as missing.
        if (named > 0)
            done[static_cast<std::size_t>(named - 1)] = true;
        all.push_back({named, SliceFate::Fate::damaged, named > 0 ? delay(named, a.at) : std::nullopt});
    }
    for (long long n = 1; n <= count; ++n)
        if (!done[static_cast<std::size_t>(n - 1)] && sent_[static_cast<std::size_t>(n - 1)] >= 0.0)
            all.push_back({n, SliceFate::Fate::missing, std::nullopt});
    return all;
}

}  // namespace lora
