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

// the safe-rate finder on the model with a virtual clock (thresholds known exactly: T(n)), beside
// the trial-and-error way; the argument is the spreading factor (125 kHz)
static void BM_SweepOnModel(benchmark::State& state)
{
    LoraSimConfig c = sim_config();
    c.radio.sf = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RateSweep sweep(SweepSettings{}, [&](const ProbePlan& p) { return probe_on_model(c, p); });
        const auto answers = sweep.run();
        double worst = -1, best = 1e9, trial_seconds = 0, trial_worst = 1e9;
        bool all = true;
        for (const SizeAnswer& a : answers) {
            const double t = lora_airtime(c.radio, static_cast<std::size_t>(a.size)) * 1000.0;
            all = all && a.answered && a.lost == 0;
            worst = std::max(worst, a.safe_interval_ms / t - 1.0);
            best = std::min(best, a.safe_interval_ms / t - 1.0);
            const TrialAndError trial = trial_and_error_on_model(c, a.size);
            trial_seconds += trial.link_seconds;
            trial_worst = std::min(trial_worst, trial.answer_ms / t - 1.0);
        }
        if (!all)
            state.SkipWithError("a size was not answered, or lost packets at its answer");
        state.counters["link_s"] = sweep.link_seconds();
        state.counters["trial_link_s"] = trial_seconds;
        state.counters["max_over_pct"] = worst * 100.0;
        state.counters["min_over_pct"] = best * 100.0;
        state.counters["trial_min_over_pct"] = trial_worst * 100.0;
    }
}
BENCHMARK(BM_SweepOnModel)->Arg(7)->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
