// The window's own paths, offscreen: refreshing the debug log table, and received test packets
// going the whole receive path (queue drain -> both tabs -> parser -> counting -> log).

#include "gui/debug_log_tab.h"
#include "gui/log_table_model.h"
#include "gui/main_window.h"
#include "gui/packet_test_tab.h"
#include "gui/port_panel.h"
#include "pseudo_tty.h"
#include "serial_lib/debug_logger.h"
#include "serial_lib/packet.h"

#include <QApplication>
#include <QComboBox>

#include <benchmark/benchmark.h>

#include <limits>

#include <cstdlib>

using namespace lora;
using namespace lora::gui;

// a full log of 5000 events and 1000 new ones per refresh: 1000 rows in, 1000 rows out
static void BM_DebugLogTabRefresh(benchmark::State& state)
{
    MainWindow window;
    DebugLogTab* tab = window.debug_log_tab;
    DebugLogger& log = *window.debug_logger;
    const Bytes raw = build_test_packet(1, 32);
    long long seq = 0;
    for (; seq < 5000; ++seq)
        log.log("TX", seq, 32, true, {}, raw);
    tab->refresh();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i, ++seq)
            log.log(seq % 3 ? "TX" : "RX", seq, 32, seq % 7 != 0, {}, raw);
        state.ResumeTiming();
        tab->refresh();
    }
    if (tab->model()->rowCount() != 5000)
        state.SkipWithError("the table does not hold exactly the log's events");
}
BENCHMARK(BM_DebugLogTabRefresh)->Unit(benchmark::kMillisecond);

// 4-byte test packets, 256 to a 1024-byte chunk, taken off the incoming queue by the window
static void BM_ReceivePath4B(benchmark::State& state)
{
    lora::test::Pty pty;
    MainWindow window;
    window.panel_b->port_combo()->setCurrentText(QString::fromStdString(pty.name()));
    window.panel_b->role_combo()->setCurrentText("RX");
    window.panel_b->open();
    PacketTestTab* tab = window.packet_test_tab;
    tab->_reset_counters();
    tab->_set_listen_span(0.0, std::numeric_limits<double>::infinity());
    tab->_listening = true;

    Bytes chunk;
    for (int i = 0; i < 256; ++i)
        chunk += build_test_packet(i, 4);
    constexpr int chunks_per_round = 100;
    long long packets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.debug_logger->clear();
        for (int i = 0; i < chunks_per_round; ++i) {
            // packets 256·k … 256·k+255 of one long test: each chunk's packets were sent just now
            for (int k = 0; k < 256; ++k) {
                tab->sent_packets().begin(packets + k, 0.0);
                tab->sent_packets().finish(packets + k, 0.0);
            }
            window.incoming_queue->push({window.panel_b, chunk, Stamp::now()});
            state.ResumeTiming();
            window._poll_incoming();
            state.PauseTiming();
            packets += 256;
        }
        state.ResumeTiming();
    }
    tab->_listening = false;
    if (tab->counter().ok_count() != packets || tab->counter().lost_count(packets) != 0)
        state.SkipWithError("packets were lost or damaged on the receive path");
    state.SetItemsProcessed(packets);
    state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceivePath4B)->Unit(benchmark::kMillisecond);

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
