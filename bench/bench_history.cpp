// The run history on an SQLite file: listing 10,000 runs, storing and opening a run of a
// million packets, beside reading the same run from its export file; comparing two such runs.

#include "serial_lib/history/history_store.h"
#include "serial_lib/history/run_comparison.h"
#include "serial_lib/history/run_file.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace lora::history;

namespace {

// The record depends only on its arguments, so the same n always gives the same run; n varies the
// kind, start time and label, and `packets` sets only the length of the packet list.
RunRecord run_of(long long packets, int n)
{
    RunRecord r;
    r.kind = n % 4 == 0 ? KIND_SWEEP : KIND_PACKET_TEST;
    // The day stays within 10 to 18 and the hour within 0 to 9, so the fixed "T0" always yields
    // two digits: n = 25 gives 2026-12-17T05:00.
    r.started_at = "2026-12-" + std::to_string(10 + n % 9) + "T0" + std::to_string(n % 10) + ":00:00.000Z";
    r.duration_s = 60.0;
    r.program_version = "0.1.0";
    r.machine = "bench";
    r.label = "antenna " + std::to_string(n % 7);
    r.outcome = "finished";
    r.summary = "送出 1000  |  收到正確 998  |  CRC/內容錯誤 1  |  推估遺失 1  |  成功率 99.8%";
    r.baud = 115200;
    r.ports = {{"tx", "/dev/ttyUSB0", "FT232R USB UART", "0403:6001", "A1", 1}, {"rx", "/dev/ttyUSB1", "", "", "", {}}};
    r.radio = {{"sf", "7"}, {"bw_khz", "250"}, {"cr", "4/5"}};
    r.settings = {{"size", "16"}, {"count", "1000"}, {"interval_ms", "100"}};
    // Fixed figures, not counted from the packets below: a run of 10 packets also says 1000 sent.
    r.figures = {{"sent", 1000}, {"good", 998}, {"success_rate", 99.8}};
    // Packets 7, 507, 1007 and so on are lost and carry no delay, 2000 in a million; the others
    // cycle through delays of 20 to 32.
    for (long long i = 0; i < packets; ++i)
        r.packets.push_back({i, std::nullopt, i % 500 == 7 ? "lost" : "good",
                             i % 500 == 7 ? std::nullopt : std::optional<double>(20.0 + static_cast<double>(i % 13)),
                             -80.0 - static_cast<double>(i % 20)});
    return r;
}

// `dir` is declared before `store`, so it is destroyed after it: the store is gone before its
// directory is removed.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<HistoryStore> store;
    long long big_id = 0;
    std::string big_file;

    Fixture()
    {
        HistoryLocation where;
        where.path = dir.filePath("history.db").toStdString();
        OpenNotice notice;
        store = HistoryStore::open(where, &notice);
    }
};

Fixture& listing()
{
    // Built once, on the first call; later benchmark calls reuse the filled store.
    static Fixture f = [] {
        Fixture made;
        for (int n = 0; n < 10000; ++n)
            made.store->save(run_of(10, n));
        return made;
    }();
    return f;
}

Fixture& million()
{
    static Fixture f = [] {
        Fixture made;
        // One record goes to both the store and the file, so the two read benchmarks load the same
        // run.
        const RunRecord run = run_of(1000000, 1);
        made.big_id = made.store->save(run);
        made.big_file = made.dir.filePath("big.json").toStdString();
        write_run_file(run, made.big_file);
        return made;
    }();
    return f;
}

void BM_HistoryList10000(benchmark::State& state)
{
    Fixture& f = listing();
    std::size_t listed = 0;
    for (auto _ : state)
        listed = f.store->list({}).size();
    state.counters["runs"] = static_cast<double>(listed);
}
BENCHMARK(BM_HistoryList10000)->Unit(benchmark::kMillisecond);

void BM_HistoryOpen1M(benchmark::State& state)
{
    Fixture& f = million();
    std::size_t packets = 0;
    // The loaded record is a temporary, so freeing its million packets is timed too.
    for (auto _ : state)
        packets = f.store->load(f.big_id)->packets.size();
    state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_HistoryOpen1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RunFileRead1M(benchmark::State& state)
{
    Fixture& f = million();
    std::size_t packets = 0;
    for (auto _ : state)
        packets = read_run_file(f.big_file)->packets.size();
    state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_RunFileRead1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// Saves into the store that BM_HistoryOpen1M reads; being registered later, it adds its runs after
// that one has been timed.
void BM_HistorySave1M(benchmark::State& state)
{
    Fixture& f = million();
    const RunRecord run = run_of(1000000, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store->save(run));
}
BENCHMARK(BM_HistorySave1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// two runs of a million packets compared: the table of their fields and every curve
void BM_Compare1M(benchmark::State& state)
{
    // The two runs differ only in start time and label; their packets are identical.
    const std::vector<RunRecord> runs = {run_of(1000000, 1), run_of(1000000, 2)};
    std::size_t points = 0;
    for (auto _ : state) {
        const auto c = compare_runs(runs);
        points = c->curves[0].delay_cdf.size() + c->curves[0].success_rate.size() + c->curves[0].rssi_cdf.size();
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_Compare1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of argv; a filter that skips the million-packet benchmarks
    // also avoids building their fixture.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
