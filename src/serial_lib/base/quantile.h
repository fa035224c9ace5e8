#pragma once

// Order statistics the run's figures share: nearest-rank quantiles and the share of packets that
// arrived good.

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

// good / (good + damaged + lost), %; absent when no packet's fate is known
std::optional<double> good_share_pct(long long good, long long damaged, long long lost);

}  // namespace lora
