/*
 * Fits a two-state loss model to a run's packets and turns such a model into a channel that draws
 * a fate per packet. Fitting reduces the run to a sequence of lost flags, refines a first guess by
 * repeated calls of improve(), and keeps the bad state only if it passes the tests at the end. The
 * fit counts in packets, the finished model in seconds; the packet interval converts between them.
 * The channel checks its model first, then keeps a separate state and end time for each side.
 */
#include "serial_lib/model/burst_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace lora {

namespace {

// the parameters of a two-state chain over packets: per state the chance of a loss, and the
// chance per packet of leaving it
struct Chain {
    // Index 0 is meant as the good state and 1 as the bad; the fit may exchange them, so
    // fit_burst_model puts them in order afterwards.
    std::array<double, 2> loss{};
    std::array<double, 2> leave{};
    std::array<double, 2> start{};
};

// Holding probabilities this far from 0 and 1 keeps each state possible to leave and each outcome
// possible in it, so the logarithms and divisions of the fit stay finite.
constexpr double TINY = 1e-9;

double clamp_probability(double p)
{
    return std::clamp(p, TINY, 1.0 - TINY);
}

// one expectation-maximisation step (scaled forward-backward); returns the log-likelihood of the
// packets under `c` as it was, and leaves the improved parameters in `c`
double improve(Chain& c, const std::vector<char>& lost, std::vector<std::array<double, 2>>& alpha)
{
    // The forward pass fills alpha with the state probabilities given the packets so far; the
    // backward pass adds what the later packets say. c.loss and c.leave must stay unchanged until
    // both passes are done, as emit reads them by reference. alpha is the caller's buffer, reused
    // between rounds, and needs at least as many entries as lost.
    const std::size_t n = lost.size();
    auto emit = [&c](int s, char o) { return o ? c.loss[s] : 1.0 - c.loss[s]; };
    const double stay[2] = {1.0 - c.leave[0], 1.0 - c.leave[1]};
    std::vector<double> scale(n);
    double log_likelihood = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
        std::array<double, 2> a;
        if (t == 0) {
            a = {c.start[0], c.start[1]};
        } else {
            const auto& p = alpha[t - 1];
            a = {p[0] * stay[0] + p[1] * c.leave[1], p[0] * c.leave[0] + p[1] * stay[1]};
        }
        a[0] *= emit(0, lost[t]);
        a[1] *= emit(1, lost[t]);
        // Each step is normalised to sum to 1, as a product over thousands of packets would
        // underflow; the logs of the sums add up to the log-likelihood. The floor prevents a
        // division by zero.
        const double sum = std::max(a[0] + a[1], 1e-300);
        scale[t] = sum;
        alpha[t] = {a[0] / sum, a[1] / sum};
        log_likelihood += std::log(sum);
    }
    // backwards, gathering the expected visits, losses and moves
    std::array<double, 2> beta{1.0, 1.0};
    std::array<double, 2> visits{}, losses{}, from{}, moves{};
    for (std::size_t t = n; t-- > 0;) {
        const double g0 = alpha[t][0] * beta[0], g1 = alpha[t][1] * beta[1];
        const double gs = g0 + g1;
        const std::array<double, 2> gamma{g0 / gs, g1 / gs};
        for (int s = 0; s < 2; ++s) {
            visits[s] += gamma[s];
            if (lost[t])
                losses[s] += gamma[s];
        }
        // The first packet has no move into it, so the pass ends here; its state probabilities
        // become the new start.
        if (t == 0) {
            c.start = gamma;
            break;
        }
        // the moves from t − 1 into t, and beta one step back
        const auto& p = alpha[t - 1];
        const double e0 = emit(0, lost[t]) * beta[0] / scale[t], e1 = emit(1, lost[t]) * beta[1] / scale[t];
        moves[0] += p[0] * c.leave[0] * e1;
        moves[1] += p[1] * c.leave[1] * e0;
        const std::array<double, 2> back{stay[0] * e0 + c.leave[0] * e1, c.leave[1] * e0 + stay[1] * e1};
        from[0] += p[0] * back[0];
        from[1] += p[1] * back[1];
        beta = back;
    }
    // New loss is expected losses over expected visits, new leave is expected moves out over
    // expected packets followed by another. A state hardly visited keeps its old values instead of
    // dividing by almost nothing.
    for (int s = 0; s < 2; ++s) {
        if (visits[s] > TINY)
            c.loss[s] = clamp_probability(losses[s] / visits[s]);
        if (from[s] > TINY)
            c.leave[s] = clamp_probability(moves[s] / from[s]);
    }
    return log_likelihood;
}

// evenly spaced quantiles of `v` (sorted here), or none for no values
std::vector<double> quantiles_of(std::vector<double> v)
{
    constexpr int STEPS = 100;
    std::vector<double> q;
    if (v.empty())
        return q;
    std::sort(v.begin(), v.end());
    for (int k = 0; k <= STEPS; ++k) {
        // For the values 0, 10, 40, step 25 falls at position 0.5 and gives 5, step 75 at 1.5 and
        // gives 25. A single value is repeated 101 times.
        const double pos = static_cast<double>(k) / STEPS * static_cast<double>(v.size() - 1);
        const auto i = static_cast<std::size_t>(pos);
        const double frac = pos - static_cast<double>(i);
        q.push_back(i + 1 < v.size() ? v[i] + (v[i + 1] - v[i]) * frac : v[i]);
    }
    return q;
}

bool valid_state(const ChannelState& s)
{
    // The mean must be above zero because burst_channel divides by it; a NaN fails the finite
    // checks.
    return std::isfinite(s.loss) && s.loss >= 0.0 && s.loss <= 1.0 && std::isfinite(s.mean_s) && s.mean_s > 0.0;
}

bool valid_quantiles(const std::vector<double>& q)
{
    // Finiteness is tested first, since a NaN compares false with everything and could pass as
    // sorted. An empty list is valid.
    return std::all_of(q.begin(), q.end(), [](double v) { return std::isfinite(v); }) &&
           std::is_sorted(q.begin(), q.end());
}

}  // namespace

double BurstModel::loss_rate() const
{
    if (!bad)
        return good.loss;
    // Weighted by time: 1 % loss for 9 s and 80 % for 1 s give (0.09 + 0.8) / 10 = 8.9 %.
    return (good.loss * good.mean_s + bad->loss * bad->mean_s) / (good.mean_s + bad->mean_s);
}

double BurstModel::mean_burst_packets() const
{
    return bad && interval_s > 0 ? bad->mean_s / interval_s : 0.0;
}

double BurstModel::burst_every_s() const
{
    return bad ? good.mean_s + bad->mean_s : 0.0;
}

double quantile_at(const std::vector<double>& q, double u)
{
    if (q.empty())
        return 0.0;
    // With 101 quantiles, u = 0.255 is position 25.5, halfway between entries 25 and 26; u = 1
    // lands on the last entry, which has no neighbour to interpolate with.
    const double pos = std::clamp(u, 0.0, 1.0) * static_cast<double>(q.size() - 1);
    const auto i = static_cast<std::size_t>(pos);
    return i + 1 < q.size() ? q[i] + (q[i + 1] - q[i]) * (pos - static_cast<double>(i)) : q.back();
}

BurstModel fit_burst_model(const std::vector<PacketObservation>& packets, double interval_s)
{
    if (packets.empty())
        throw std::invalid_argument("no packets to fit a channel model to");
    if (!std::isfinite(interval_s) || interval_s <= 0)
        throw std::invalid_argument("a channel model needs the packets' interval");
    BurstModel m;
    m.interval_s = interval_s;
    m.packets = static_cast<long long>(packets.size());
    std::vector<char> lost;
    std::vector<double> delays, rssi;
    lost.reserve(packets.size());
    long long lost_count = 0, runs = 0;
    for (const PacketObservation& p : packets) {
        if (p.lost) {
            // Counts a run at its first loss only: lost, lost, arrived, lost makes 2 runs of 3
            // losses.
            runs += lost.empty() || !lost.back();
            ++lost_count;
        } else {
            if (p.delay_ms && std::isfinite(*p.delay_ms))
                delays.push_back(*p.delay_ms);
            if (p.rssi_dbm && std::isfinite(*p.rssi_dbm))
                rssi.push_back(*p.rssi_dbm);
        }
        lost.push_back(p.lost ? 1 : 0);
    }
    if (!delays.empty()) {
        // Only the delay beyond the fastest packet is kept, so a constant offset in the measured
        // delays drops out and no value is negative.
        const double fastest = *std::min_element(delays.begin(), delays.end());
        for (double& d : delays)
            d -= fastest;
    }
    m.extra_delay_ms = quantiles_of(std::move(delays));
    m.rssi_dbm = quantiles_of(std::move(rssi));

    const double n = static_cast<double>(packets.size());
    const double rate = static_cast<double>(lost_count) / n;
    // The one-state answer, returned by each early exit below; its state lasts the whole run.
    m.good = {rate, n * interval_s};
    // Without losses, or with nothing but losses, there is no contrast to fit and the logarithms
    // of the rate or its complement would be infinite.
    if (lost_count == 0 || lost_count == m.packets || packets.size() < 10)
        return m;

    // start from the runs of losses: a bad state that loses most packets, as long as a run of
    // losses, and a good state that loses a share of the rest
    const double run_length = static_cast<double>(lost_count) / static_cast<double>(runs);
    Chain c;
    // For a rate of 0.1 and runs of 2 losses: loss starts at 0.025 and 0.8, leave[1] at 0.8 / 2 /
    // 2 = 0.2, bad_share at 0.075 / 0.775 = 0.097 and leave[0] at about 0.021, which makes the
    // chain spend that share of its packets in the bad state.
    c.loss = {clamp_probability(rate / 4.0), clamp_probability(std::max(0.8, rate))};
    c.leave[1] = clamp_probability(c.loss[1] / std::max(run_length, 1.0) / 2.0);
    const double bad_share = std::clamp((rate - c.loss[0]) / (c.loss[1] - c.loss[0]), 1e-6, 0.5);
    c.leave[0] = clamp_probability(c.leave[1] * bad_share / (1.0 - bad_share));
    c.start = {1.0 - bad_share, bad_share};

    std::vector<std::array<double, 2>> alpha(packets.size());
    double last = -INFINITY, best = -INFINITY;
    for (int round = 0; round < 1000; ++round) {
        const double ll = improve(c, lost, alpha);
        best = std::max(best, ll);
        // Stops once a round gains next to nothing relative to the likelihood's size. The first
        // round cannot stop here, as last is still minus infinity.
        if (ll - last < 1e-9 * std::abs(ll) + 1e-9)
            break;
        last = ll;
    }
    // Nothing in the fit ties index 1 to the higher loss, so the states are put in order here;
    // start is not needed any more and is left as it is.
    if (c.loss[0] > c.loss[1]) {
        std::swap(c.loss[0], c.loss[1]);
        std::swap(c.leave[0], c.leave[1]);
    }
    // losses one by one at the run's rate, against the two states with three parameters more
    const double independent = static_cast<double>(lost_count) * std::log(rate) + (n - static_cast<double>(lost_count)) * std::log(1.0 - rate);
    // Half the logarithm of the packet count for each of the three extra parameters: for 1000
    // packets the two states must gain more than about 10.4 in log-likelihood.
    const double penalty = 1.5 * std::log(n);
    // and a burst that came once (the losses at the end of a run) is no pattern to go on
    const double bursts = n * c.leave[0] * c.leave[1] / (c.leave[0] + c.leave[1]);
    // A bad state left after practically every packet is rejected too, since it describes single
    // losses.
    if (best - independent <= penalty || c.leave[1] >= 1.0 - 1e-6 || bursts < 2.0)
        return m;
    // A leave chance per packet becomes a mean time: 0.2 at an interval of 0.5 s is 5 packets, or
    // 2.5 s.
    m.good = {c.loss[0], interval_s / c.leave[0]};
    m.bad = ChannelState{c.loss[1], interval_s / c.leave[1]};
    return m;
}

std::optional<std::string> burst_model_problem(const BurstModel& m)
{
    if (!std::isfinite(m.interval_s) || m.interval_s <= 0)
        return "interval";
    if (!valid_state(m.good))
        return "good state";
    if (m.bad && !valid_state(*m.bad))
        return "bad state";
    // The list is known to be sorted by the time front() is read, so checking the smallest value
    // rules out every negative delay.
    if (!valid_quantiles(m.extra_delay_ms) || (!m.extra_delay_ms.empty() && m.extra_delay_ms.front() < 0))
        return "delay quantiles";
    if (!valid_quantiles(m.rssi_dbm))
        return "RSSI quantiles";
    return std::nullopt;
}

AirChannel burst_channel(const BurstModel& model)
{
    if (const auto problem = burst_model_problem(model))
        throw std::invalid_argument("channel model: " + *problem);
    struct Side {
        bool started = false;
        bool bad = false;
        double until = 0.0;  // the state lasts until then, s since the first packet
    };
    std::array<Side, 2> sides;
    // The lambda owns its copies of the model and the sides, and is mutable so the states carry
    // over from packet to packet; copying the channel copies the states reached so far.
    return AirChannel([model, sides](const AiredPacket& p, std::mt19937_64& rng) mutable {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        auto lasting = [&model, &rng](bool bad) {
            // The distribution takes a rate, hence one over the mean. An exponential time has no
            // memory, so a full draw also suits a state that the first packet finds already under
            // way.
            return std::exponential_distribution<double>(1.0 / (bad ? model.bad->mean_s : model.good.mean_s))(rng);
        };
        AirFate fate;
        Side& s = sides[static_cast<std::size_t>(p.side & 1)];
        if (model.bad) {
            if (!s.started) {
                s.started = true;
                s.bad = unit(rng) < model.bad->mean_s / (model.good.mean_s + model.bad->mean_s);
                s.until = p.since_first + lasting(s.bad);
            }
            // A long gap between packets may span several states, so they are stepped through one
            // by one; adding to until, rather than restarting at this packet, keeps the changes on
            // their own timeline.
            while (s.until <= p.since_first) {
                s.bad = !s.bad;
                s.until += lasting(s.bad);
            }
        }
        // s.bad can only become true when the model has a bad state, so model.bad is not
        // dereferenced when empty.
        const double loss = s.bad ? model.bad->loss : model.good.loss;
        if (loss > 0 && unit(rng) < loss) {
            fate.lost = true;
            return fate;
        }
        // Delay and strength use separate draws, so they vary independently of each other; the
        // model's milliseconds become the seconds AirFate expects.
        if (!model.extra_delay_ms.empty())
            fate.extra_delay = quantile_at(model.extra_delay_ms, unit(rng)) / 1000.0;
        if (!model.rssi_dbm.empty())
            fate.rssi_dbm = quantile_at(model.rssi_dbm, unit(rng));
        return fate;
    });
}

}  // namespace lora
