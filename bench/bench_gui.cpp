// The window's own paths, offscreen: refreshing the debug log table, and how quickly the window
// answers while a packet test takes in a flood of bytes; the memory of a run under a flood and of
// a large file sent as fast as the line takes it.

#include "gui/debug_log_tab.h"
#include "gui/history_table_model.h"
#include "gui/live_chart.h"
#include "gui/log_table_model.h"
#include "gui/main_window.h"
#include "gui/packet_test_tab.h"
#include "gui/port_panel.h"
#include "pseudo_tty.h"
#include "serial_lib/device/device_pair.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/live_history.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/model/model_link.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace lora;
using namespace lora::gui;

namespace {

// posts a call to `target`'s event loop every 10 ms from its own thread and keeps how long each
// waited before it ran
class PostedCallProbe {
public:
    explicit PostedCallProbe(QObject* target)
        : thread_([this, target] {
              while (!stop_) {
                  const auto posted = std::chrono::steady_clock::now();
                  QMetaObject::invokeMethod(
                      target,
                      [this, posted] {
                          std::lock_guard lock(mutex_);
                          delays_.push_back(
                              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted).count());
                      },
                      Qt::QueuedConnection);
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~PostedCallProbe() { stop(); }

    // the delays, sorted, once the calls still queued have run
    std::vector<double> stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        QCoreApplication::processEvents();
        std::lock_guard lock(mutex_);
        std::sort(delays_.begin(), delays_.end());
        return delays_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<double> delays_;
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace

// a full log of 5000 events and 1000 new ones per refresh: 1000 rows in, 1000 rows out
static void BM_DebugLogTabRefresh(benchmark::State& state)
{
    MainWindow window;
    DebugLogTab* tab = window.debug_log_tab;
    DebugLogger& log = *window.debug_logger;
    const Bytes raw = build_test_packet(1, 32);
    long long seq = 0;
    for (; seq < 5000; ++seq)
        log.log(Direction::tx, seq, 32, true, {}, raw);
    tab->refresh();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i, ++seq)
            log.log(seq % 3 ? Direction::tx : Direction::rx, seq, 32, seq % 7 != 0, {}, raw);
        state.ResumeTiming();
        tab->refresh();
    }
    if (tab->model()->rowCount() != 5000)
        state.SkipWithError("the table does not hold exactly the log's events");
}
BENCHMARK(BM_DebugLogTabRefresh)->Unit(benchmark::kMillisecond);

// the 歷史紀錄 tab's table taking a list of 10,000 runs and drawing it
static void BM_HistoryTabShows10000(benchmark::State& state)
{
    std::vector<history::RunListing> runs(10000);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        history::RunListing& r = runs[i];
        r.id = static_cast<long long>(runs.size() - i);
        r.kind = history::KIND_PACKET_TEST;
        r.started_at = "2026-12-19T08:30:00.000Z";
        r.tx_port = "/dev/ttyUSB0";
        r.rx_port = "/dev/ttyUSB1";
        r.radio = "sf 7, bw_khz 250, cr 4/5";
        r.label = "antenna " + std::to_string(i % 7);
        r.outcome = "finished";
        r.summary = "送出 1000  |  收到正確 998  |  CRC/內容錯誤 1  |  推估遺失 1  |  成功率 99.8%";
    }
    HistoryTableModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(1000, 600);
    view.show();
    for (auto _ : state) {
        model.set_runs(runs);
        view.viewport()->repaint();
    }
    if (model.rowCount() != 10000)
        state.SkipWithError("the table does not list every run");
}
BENCHMARK(BM_HistoryTabShows10000)->Unit(benchmark::kMillisecond);

// The delay of a call posted to the window's event loop, every 10 ms for 3 s, while a packet test
// runs and its RX device receives random or hostile bytes (file-frame headers announcing
// 4096-byte payloads) at 300 kB/s, or hostile bytes as fast as the pseudo-terminal takes them.
// Arguments: the stream (0 random, 1 hostile) and the rate in kB/s (0: no limit).
static void BM_UiLatency(benchmark::State& state)
{
    const bool hostile = state.range(0) == 1;
    const long long rate = state.range(1);
    Bytes stream;
    std::mt19937 rng(3);
    while (stream.size() < (1u << 20)) {
        if (hostile) {
            stream += Bytes("\x5A\x02\x00\x01\x10\x00", 6);
            for (int i = 0; i < 10; ++i) {
                const char c = static_cast<char>(rng());
                stream += c == 0x5A ? '\0' : c;
            }
        } else {
            stream += static_cast<char>(rng());
        }
    }
    for (auto _ : state) {
        lora::test::Pty pty, sink;
        MainWindow window;
        window.panel_a->preset(QString::fromStdString(sink.name()), Role::tx);
        window.panel_a->open();
        window.panel_b->preset(QString::fromStdString(pty.name()), Role::rx);
        window.panel_b->open();
        // the opens end on their own threads and are shown by the event loop
        while (window.panel_a->opening() || window.panel_b->opening())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // a long packet test, started on the busy line: the bytes go through its parser
        PacketTestTab* tab = window.packet_test_tab;
        tab->count_edit()->setText("100000");
        tab->interval_edit()->setText("10");
        tab->start_test();
        tab->start_anyway();
        std::atomic<bool> sink_stop{false};
        std::thread drain([&] {
            while (!sink_stop)
                sink.read_some(std::chrono::milliseconds(20));
        });

        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            const std::size_t piece = rate > 0 ? static_cast<std::size_t>(rate * 10) : 4096;  // 10 ms worth
            auto next = std::chrono::steady_clock::now();
            for (std::size_t at = 0; !stop; at = (at + piece) % (stream.size() - piece)) {
                pty.write(BytesView(stream).substr(at, piece));
                if (rate > 0) {
                    next += std::chrono::milliseconds(10);
                    std::this_thread::sleep_until(next);
                }
            }
        });
        PostedCallProbe probe(&window);
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        stop = true;
        feeder.join();
        const std::vector<double> delays = probe.stop();
        sink_stop = true;
        drain.join();
        if (delays.empty()) {
            state.SkipWithError("no posted call ran");
            break;
        }
        state.counters["p99_ms"] = delays[delays.size() * 99 / 100];
        state.counters["max_ms"] = delays.back();
        state.counters["received_kB"] = static_cast<double>(window.panel_b->device()->bytes_received()) / 1000.0;
        state.counters["backlog_kB"] = static_cast<double>(window.backlog(window.panel_b)) / 1000.0;
    }
}
BENCHMARK(BM_UiLatency)->Args({0, 300})->Args({1, 300})->Args({1, 0})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

namespace {

// the process's resident memory now, bytes (Linux)
double resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

// A soak test's million packets through everything a long run keeps: the counting and timing,
// the log (its window of events), the live figures and the chart, shown and refreshed twice a
// second as the tab does. The packets come from the module model on its own clock, as fast as
// the model runs, a tenth of them lost on the air; a call is posted to the window's event loop
// every 10 ms meanwhile. Figures: the growth of resident memory over the run and the delay of
// the posted calls (p99).
static void BM_MillionPacketsSoak(benchmark::State& state)
{
    const long long packets = state.range(0);
    for (auto _ : state) {
        LoraSimConfig config;
        config.radio.bw_khz = 250;
        config.loss = 0.1;
        ModelLink link(config);
        DebugLogger log;
        auto live = std::make_shared<LiveHistory>();
        PacketTestPlan plan;
        plan.size = 8;
        plan.count = packets;
        plan.interval = 0.02;
        PacketTestRun run(link, plan, &log);
        run.on_packet = [live](const CountedPacket& p) { live->packet(p); };
        run.on_report = [live](const PacketTestReport& r) { live->report(r); };

        QWidget window;
        window.resize(920, 500);
        auto* chart = new LiveChart(&window);
        chart->resize(900, 480);
        window.show();
        QCoreApplication::processEvents();
        const double rss_before = resident_bytes();

        std::atomic<bool> done{false};
        PacketTestReport final;
        std::thread worker([&] {
            final = run.run();
            done = true;
        });
        PostedCallProbe probe(&window);
        QTimer refresh;
        refresh.setInterval(500);
        QObject::connect(&refresh, &QTimer::timeout, [&] { chart->show_snapshot(live->snapshot()); });
        refresh.start();
        double rss_peak = rss_before;
        const auto began = std::chrono::steady_clock::now();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            rss_peak = std::max(rss_peak, resident_bytes());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const std::vector<double> delays = probe.stop();
        worker.join();
        chart->show_snapshot(live->snapshot());
        QCoreApplication::processEvents();
        rss_peak = std::max(rss_peak, resident_bytes());
        if (delays.empty() || final.sent != packets) {
            state.SkipWithError("the run did not send every packet, or no posted call ran");
            break;
        }
        state.counters["packets"] = static_cast<double>(final.sent);
        state.counters["packets_per_s"] = static_cast<double>(final.sent) / seconds;
        state.counters["rss_growth_MB"] = (rss_peak - rss_before) / 1e6;
        state.counters["p99_ms"] = delays[delays.size() * 99 / 100];
        state.counters["max_ms"] = delays.back();
        state.counters["lost"] = static_cast<double>(final.lost);
        state.counters["intervals"] = static_cast<double>(live->intervals().size());
    }
}
BENCHMARK(BM_MillionPacketsSoak)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A flood of valid 4-byte test packets written into the RX side at full speed for 20 s while a
// packet test (one packet every 50 ms) listens, through a relay that counts what it delivered.
// Figures: the growth of resident memory, the bytes the run could not evaluate and dropped, and
// what the relay delivered; what waits to be evaluated is bounded, so the memory is too.
static void BM_FloodMemory(benchmark::State& state)
{
    for (auto _ : state) {
        test::PtyLink wire;
        DevicePair devices({wire.a(), wire.b()});
        PacketTestPlan plan;
        plan.size = 4;
        plan.count = 1000000;  // the duration ends it
        plan.interval = 0.05;
        plan.duration = 20.0;
        PacketTestRun run(devices.link(), plan, nullptr);
        const double before = resident_bytes();
        double peak = before;
        std::atomic<bool> done{false};
        std::atomic<long long> delivered{0};
        Bytes block;
        for (int i = 0; block.size() < 64 * 1024; ++i)
            block += build_test_packet(i, 4);
        // from the first packet on: a line that floods before it never goes quiet for the start
        std::atomic<bool> sending{false};
        std::thread flood([&] {
            while (!done && !sending)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            while (!done) {
                wire.inject_b(block);
                delivered += static_cast<long long>(block.size());
            }
        });
        run.on_report = [&](const PacketTestReport& rep) {
            peak = std::max(peak, resident_bytes());
            if (rep.phase != RunPhase::settling)
                sending = true;
        };
        const PacketTestReport r = run.run();
        done = true;
        flood.join();
        state.counters["rss_growth_MB"] = (peak - before) / 1e6;
        state.counters["unevaluated_MB"] = static_cast<double>(r.unevaluated_bytes) / 1e6;
        state.counters["delivered_MB"] = static_cast<double>(delivered.load()) / 1e6;
        state.counters["sent"] = static_cast<double>(r.sent);
        state.counters["elapsed_s"] = r.elapsed;
        state.SetLabel(r.summary);
    }
}
BENCHMARK(BM_FloodMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A 200 MB file at interval 0, 4096-byte slices, through a relay that delivers every byte.
// Figures: whether it was judged whole, and the growth of resident memory on the way.
static void BM_SendFileIntervalZero(benchmark::State& state)
{
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("lora_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "in");
    const std::filesystem::path file = dir / "f.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::mt19937 random(7);
        Bytes block(1u << 20, '\0');
        for (std::size_t m = 0; m < megabytes; ++m) {
            for (char& c : block)
                c = static_cast<char>(random());
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    for (auto _ : state) {
        test::PtyLink wire;
        DevicePair devices({wire.a(), wire.b()});
        FileTransferPlan plan;
        plan.path = file.string();
        plan.slice = 4096;
        plan.interval = 0.0;
        plan.save_dir = (dir / "in").string();
        FileTransferRun run(devices.link(), plan, nullptr);
        const double before = resident_bytes();
        double peak = before;
        run.on_report = [&](const FileTransferReport&) { peak = std::max(peak, resident_bytes()); };
        const FileTransferReport r = run.run();
        state.counters["complete"] = r.complete && r.ok ? 1.0 : 0.0;
        state.counters["rss_growth_MB"] = (peak - before) / 1e6;
        if (!(r.complete && r.ok))
            state.SkipWithError(format_transfer_verdict(r).c_str());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SendFileIntervalZero)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
