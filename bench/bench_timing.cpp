// How exactly the packet test's one-way timing measures a link whose true figures are known: the
// simulated module pair, in real time, over pseudo-terminals. Each figure is reported beside the
// model's own.
//
// Model of one packet of n bytes (LoraLinkModel): the near module cuts it after the idle gap,
// it is on air for T(n), and the far module writes it to its host at 10 bits a byte, so a lone
// packet's delay is  idle gap + T(n) + 10·n / baud  after its send ends; back to back, the air
// is the bottleneck and the cost per packet is T(n).

#include "serial_lib/sim/simulator.h"
#include "serial_lib/sweep/probe.h"
#include "serial_lib/sweep/rate_sweep.h"
#include "serial_lib/device/device_link.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <map>
#include <cmath>
#include <thread>

using namespace lora;

namespace {

struct RunResult {
    TimingSummary timing;
    long long sent = 0, ok = 0;
};

LoraSimConfig sim_config()
{
    LoraSimConfig c;
    c.radio.bw_khz = 125;  // SF7 / 125 kHz: T(8) = 36 ms, T(16) = 51 ms
    return c;
}

// one packet test through a fresh simulator, run as the tool runs it
RunResult run_test(const LoraSimConfig& config, long long size, long long count, double interval)
{
    auto sim = make_pty_simulator(config);
    std::atomic<bool> stop{false};
    std::thread runner([&] { sim->run(stop); });
    std::shared_ptr<SerialDevice> tx, rx;
    auto link = std::make_shared<DeviceLink>([&] { return tx; }, [&] { return rx; });
    tx = std::make_shared<SerialDevice>(sim->port_a(), config.baud, [](const Bytes&) {});
    rx = std::make_shared<SerialDevice>(sim->port_b(), config.baud, [link](const Bytes& c) { link->deliver(c); });
    tx->open();
    rx->open();
    PacketTestPlan plan;
    plan.size = size;
    plan.count = count;
    plan.interval = interval;
    PacketTestRun run(*link, plan, nullptr);
    const PacketTestReport r = run.run();
    rx->close();
    tx->close();
    stop = true;
    runner.join();
    return {r.timing, r.sent, r.ok};
}

// a simulator kept running for a series of probes, each run as the tool runs a packet test
class SimulatedLink {
public:
    explicit SimulatedLink(const LoraSimConfig& config) : sim_(make_pty_simulator(config))
    {
        runner_ = std::thread([this] { sim_->run(stop_); });
        link_ = std::make_shared<DeviceLink>([this] { return tx_; }, [this] { return rx_; });
        tx_ = std::make_shared<SerialDevice>(sim_->port_a(), config.baud, [](const Bytes&) {});
        rx_ = std::make_shared<SerialDevice>(sim_->port_b(), config.baud,
                                             [link = link_](const Bytes& c) { link->deliver(c); });
        tx_->open();
        rx_->open();
    }
    ~SimulatedLink()
    {
        rx_->close();
        tx_->close();
        stop_ = true;
        runner_.join();
    }
    ProbeOutcome probe(const ProbePlan& p)
    {
        PacketTestRun run(*link_, probe_test_plan(p), nullptr);
        return probe_outcome(run.run());
    }

private:
    std::unique_ptr<Simulator> sim_;
    std::atomic<bool> stop_{false};
    std::thread runner_;
    std::shared_ptr<DeviceLink> link_;
    std::shared_ptr<SerialDevice> tx_, rx_;
};

double model_lone_delay_ms(const LoraSimConfig& c, std::size_t size)
{
    return (c.idle_gap + lora_airtime(c.radio, size) + static_cast<double>(size) * 10.0 / c.baud) * 1000.0;
}

}  // namespace

// a lone packet (interval far above the air time): measured delay beside the model's
static void BM_TimingLoneDelay(benchmark::State& state)
{
    const LoraSimConfig c = sim_config();
    constexpr std::size_t size = 8;
    for (auto _ : state) {
        const RunResult r = run_test(c, size, 20, 0.2);
        if (!r.timing.delay_median_ms || r.ok != r.sent)
            state.SkipWithError("packets were lost on a quiet link");
        state.counters["measured_ms"] = r.timing.delay_median_ms.value_or(0);
        state.counters["model_ms"] = model_lone_delay_ms(c, size);
    }
}
BENCHMARK(BM_TimingLoneDelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// back to back at 0.8 T, fewer packets than the buffer holds: receive period beside T
static void BM_TimingSaturatedPeriod(benchmark::State& state)
{
    const LoraSimConfig c = sim_config();
    constexpr std::size_t size = 16;
    const double t = lora_airtime(c.radio, size);
    for (auto _ : state) {
        const RunResult r = run_test(c, size, 25, 0.8 * t);  // 25 × 16 B < 512 B
        if (!r.timing.receive_period_ms || r.ok != r.sent)
            state.SkipWithError("packets were lost below the buffer size");
        state.counters["measured_ms"] = r.timing.receive_period_ms.value_or(0);
        state.counters["model_ms"] = t * 1000.0;
    }
}
BENCHMARK(BM_TimingSaturatedPeriod)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// the verdict at 1.2 T (keeps up) and 0.9 T (saturated, before any loss); the argument is the
// interval in per cent of T
static void BM_TimingVerdict(benchmark::State& state)
{
    const LoraSimConfig c = sim_config();
    constexpr std::size_t size = 8;
    const double t = lora_airtime(c.radio, size);
    for (auto _ : state) {
        const RunResult r = run_test(c, size, 40, static_cast<double>(state.range(0)) / 100.0 * t);
        state.counters["trend_ms"] = r.timing.trend_ms_per_packet.value_or(NAN);
        state.counters["saturated"] = r.timing.saturated() ? 1 : 0;
        state.counters["lost"] = static_cast<double>(r.sent - r.ok);
        state.counters["send_period_ms"] = r.timing.send_period_ms.value_or(NAN);
        state.counters["receive_period_ms"] = r.timing.receive_period_ms.value_or(NAN);
        state.counters["model_t_ms"] = t * 1000.0;
    }
}
BENCHMARK(BM_TimingVerdict)->Arg(120)->Arg(90)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// the radios and lines the safe-rate finder is judged on: its answers must lie within +0 … +7 %
// of T(n), and a 1,000-packet run at each answer loses nothing the line would not lose anyway
struct SweepCase {
    const char* name;
    int sf;
    double bw_khz;
    double ber;
    double loss;
};
const SweepCase SWEEP_CASES[] = {
    {"SF7/125", 7, 125, 0, 0},      {"SF9/125", 9, 125, 0, 0},          {"SF7/250", 7, 250, 0, 0},
    {"SF7/500", 7, 500, 0, 0},      {"SF7/125 BER 0.001", 7, 125, 0.001, 0}, {"SF7/125 loss 2 %", 7, 125, 0, 0.02},
};

LoraSimConfig sweep_config(const SweepCase& k, std::uint64_t seed)
{
    LoraSimConfig c;
    c.radio.sf = k.sf;
    c.radio.bw_khz = k.bw_khz;
    c.ber = k.ber;
    c.loss = k.loss;
    c.seed = seed;
    return c;
}

struct SweepFigures {
    bool all = true;
    double worst = -1e9, best = 1e9;  // answer / T − 1
    long long lost_at_answers = 0;    // in long runs at the answers, beyond the line's own
    long long loose = 0;              // sizes whose 0.9 × answer still kept up
};

// a run of `count` packets at each answer (none lost beyond the line's own, no growing backlog)
// and one at 0.9 × the answer (which must not keep up: the answer is tight)
SweepFigures judge_answers(const std::vector<SizeAnswer>& answers, const LoraSimConfig& c, long long count,
                           const std::function<ProbeOutcome(const ProbePlan&)>& run)
{
    SweepFigures f;
    for (const SizeAnswer& a : answers) {
        const double t = lora_airtime(c.radio, static_cast<std::size_t>(a.size)) * 1000.0;
        f.all = f.all && a.answered;
        if (!a.answered)
            continue;
        f.worst = std::max(f.worst, a.safe_interval_ms / t - 1.0);
        f.best = std::min(f.best, a.safe_interval_ms / t - 1.0);
        const ProbeOutcome o = run({a.size, count, a.safe_interval_ms / 1000.0, ProbeKind::confirm});
        if (o.timing.saturated())
            f.lost_at_answers += std::max(1LL, o.bad());
        else if (c.loss == 0 && c.ber == 0)
            f.lost_at_answers += o.bad();
        const ProbeOutcome below = run({a.size, 300, 0.9 * a.safe_interval_ms / 1000.0, ProbeKind::confirm});
        if (!below.timing.saturated())
            ++f.loose;
    }
    return f;
}

void sweep_counters(benchmark::State& state, const SweepFigures& f, double link_s)
{
    if (!f.all)
        state.SkipWithError("a size was not answered");
    state.counters["link_s"] = link_s;
    state.counters["max_over_pct"] = f.worst * 100.0;
    state.counters["min_over_pct"] = f.best * 100.0;
    state.counters["lost_at_answers"] = static_cast<double>(f.lost_at_answers);
    state.counters["loose_at_0.9"] = static_cast<double>(f.loose);
}

}  // namespace

// the safe-rate finder on the model with a virtual clock (thresholds known exactly: T(n)); the
// argument is the case
static void BM_SweepOnModel(benchmark::State& state)
{
    const SweepCase& k = SWEEP_CASES[state.range(0)];
    state.SetLabel(k.name);
    const LoraSimConfig c = sweep_config(k, 1);
    std::uint64_t seed = 0;  // each probe draws its own losses and bit errors
    const auto run = [&](const ProbePlan& p) {
        LoraSimConfig probe = c;
        probe.seed = ++seed;
        return probe_on_model(probe, p);
    };
    for (auto _ : state) {
        RateSweep sweep(SweepSettings{}, run);
        const auto answers = sweep.run();
        sweep_counters(state, judge_answers(answers, c, 1000, run), sweep.link_seconds());
    }
}
BENCHMARK(BM_SweepOnModel)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

// the trial-and-error way on the model, for comparison: link time and how close it gets
static void BM_SweepTrialAndError(benchmark::State& state)
{
    const LoraSimConfig c = sweep_config(SWEEP_CASES[0], 1);
    for (auto _ : state) {
        double seconds = 0, best = 1e9;
        for (long long size : {4, 8, 16, 32}) {
            const double t = lora_airtime(c.radio, static_cast<std::size_t>(size)) * 1000.0;
            const TrialAndError trial = trial_and_error_on_model(c, size);
            seconds += trial.link_seconds;
            best = std::min(best, trial.answer_ms / t - 1.0);
        }
        state.counters["link_s"] = seconds;
        state.counters["min_over_pct"] = best * 100.0;
    }
}
BENCHMARK(BM_SweepTrialAndError)->Iterations(1)->Unit(benchmark::kMillisecond);

// the safe-rate finder in real time through the simulator, as the command runs it; the arguments
// are the case, the number of sweeps (different seeds; spread_pct is how far apart the answers for
// one size came out) and whether the first sweep's answers are checked with 300-packet runs.
static void BM_SweepOnSimulator(benchmark::State& state)
{
    const SweepCase& k = SWEEP_CASES[state.range(0)];
    state.SetLabel(k.name);
    const int runs = static_cast<int>(state.range(1));
    const bool check = state.range(2) != 0;
    for (auto _ : state) {
        SweepFigures all;
        double link_s = 0, spread = 0;
        std::map<long long, std::pair<double, double>> range;  // size → (least, most) answer
        for (int i = 0; i < runs; ++i) {
            const LoraSimConfig c = sweep_config(k, static_cast<std::uint64_t>(i + 1));
            SimulatedLink sim(c);
            RateSweep sweep(SweepSettings{}, [&](const ProbePlan& p) { return sim.probe(p); });
            const auto answers = sweep.run();
            link_s = std::max(link_s, sweep.link_seconds());
            if (i == 0 && check) {
                const SweepFigures f = judge_answers(answers, c, 300, [&](const ProbePlan& p) { return sim.probe(p); });
                all.lost_at_answers = f.lost_at_answers;
                all.loose = f.loose;
            }
            for (const SizeAnswer& a : answers) {
                const double t = lora_airtime(c.radio, static_cast<std::size_t>(a.size)) * 1000.0;
                all.all = all.all && a.answered;
                if (a.answered) {
                    all.worst = std::max(all.worst, a.safe_interval_ms / t - 1.0);
                    all.best = std::min(all.best, a.safe_interval_ms / t - 1.0);
                }
            }
            for (const SizeAnswer& a : answers) {
                if (!a.answered)
                    continue;
                auto [it, fresh] = range.try_emplace(a.size, a.safe_interval_ms, a.safe_interval_ms);
                it->second.first = std::min(it->second.first, a.safe_interval_ms);
                it->second.second = std::max(it->second.second, a.safe_interval_ms);
            }
        }
        for (const auto& [size, r] : range)
            spread = std::max(spread, r.second / r.first - 1.0);
        sweep_counters(state, all, link_s);
        if (!check) {
            // not measured: no figure
            state.counters.erase("lost_at_answers");
            state.counters.erase("loose_at_0.9");
        }
        state.counters["spread_pct"] = spread * 100.0;
    }
}
BENCHMARK(BM_SweepOnSimulator)
    ->Args({0, 5, 1})
    ->ArgsProduct({benchmark::CreateDenseRange(1, 5, 1), {1}, {0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
