#pragma once

// Order statistics the run's figures share: nearest-rank quantiles, and the program's one rule
// for the share of packets that arrived good.

#include <optional>
#include <vector>

namespace lora {

// nearest rank: the smallest value with at least q of the values at or below it; reorders `v`,
// searching only its first `end` values (at least the rank's). `v` must not be empty.
double nearest_rank(std::vector<double>& v, double q, std::size_t end);
inline double nearest_rank(std::vector<double>& v, double q)
{
    return nearest_rank(v, q, v.size());
}
// absent for no values
std::optional<double> nearest_rank_of(std::vector<double>& v, double q);

// The success rate, everywhere it is shown: good ÷ the packets whose fate is known × 100, never
// above 100; absent when no packet's fate is known. Known: the packets sent, less those still on
// their way (a whole run), or the good, damaged and lost ones (a stretch of it).
std::optional<double> success_pct(long long good, long long known);
// sent − good − damaged − still on their way, never below 0
long long lost_packets(long long sent, long long good, long long damaged, long long in_flight = 0);
// success_pct over good + damaged + lost
std::optional<double> good_share_pct(long long good, long long damaged, long long lost);

}  // namespace lora
