#include "serial_lib/base/quantile.h"

#include <algorithm>
#include <cmath>

namespace lora {

double nearest_rank(std::vector<double>& v, double q, std::size_t end)
{
    const std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    const std::size_t i = std::min(v.size() - 1, rank == 0 ? 0 : rank - 1);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i),
                     v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), std::max(end, i + 1))));
    return v[i];
}

std::optional<double> nearest_rank_of(std::vector<double>& v, double q)
{
    if (v.empty())
        return std::nullopt;
    return nearest_rank(v, q);
}

std::optional<double> success_pct(long long good, long long known)
{
    if (known <= 0)
        return std::nullopt;
    return std::min(100.0, 100.0 * static_cast<double>(good) / static_cast<double>(known));
}

long long lost_packets(long long sent, long long good, long long damaged, long long in_flight)
{
    return std::max(0LL, sent - good - damaged - in_flight);
}

std::optional<double> good_share_pct(long long good, long long damaged, long long lost)
{
    return success_pct(good, good + damaged + lost);
}

}  // namespace lora
