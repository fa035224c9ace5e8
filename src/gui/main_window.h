#pragma once

#include <QCoreApplication>
#include "serial_lib/base/bytes.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/base/thread_safe_queue.h"

#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTabWidget;
class QLabel;
class QSettings;

namespace lora {
class CallQueue;
class DebugLogger;
class Interrupter;
}

namespace lora::gui {

class PortPanel;
class PacketTestTab;
class FileTransferTab;
class DebugLogTab;
class RateSweepTab;
class UiServices;
struct AppOptions;

// starts the program: one window and the event loop; returns when the window is gone
int run(int argc, char** argv);

// The only top-level window: two device panels, the shared event log and the three tabs.
// Received chunks enter the UI thread only through incoming_queue, drained every 30 ms.
class MainWindow : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    // a received chunk, the panel of its device and when the device read it
    struct IncomingItem {
        PortPanel* panel = nullptr;
        Bytes data;
        Stamp arrival;
    };
    using IncomingHandler = std::function<void(PortPanel*, const Bytes&, const Stamp&)>;

    MainWindow();
    ~MainWindow() override;

    PortPanel* get_tx_panel() const;
    PortPanel* get_rx_panel() const;

    UiServices& services() { return *services_; }

    // presets the panels from the command line: --port-a as TX, --port-b as RX
    void apply_start_options(const AppOptions& options);

    // The user's settings: each panel's port, baud rate and role, the packet test's size, count
    // and interval, the slice size, send interval and save folder, the window's size and
    // position. Nothing stored: the initial values stay. A remembered port that is not present
    // falls back to the first one listed.
    void load_settings(QSettings& settings);
    void save_settings(QSettings& settings) const;
    // where the window keeps them while it runs (saved when it closes); none in tests
    void remember_in(std::unique_ptr<QSettings> settings);
    void set_services(std::unique_ptr<UiServices> services);

    // a further consumer of every received chunk, called after the tabs
    void add_incoming_handler(IncomingHandler handler);

    // the longest the 30-ms drain works on received chunks before it lets the window breathe
    static constexpr std::chrono::milliseconds DRAIN_BUDGET{8};
    // bytes received from the panel's device that still wait to be evaluated
    std::size_t backlog(PortPanel* panel) { return backlog_for(panel).load(); }

    // whether a chunk that arrived at or before `mono` (monotonic seconds) still waits in the queue
    bool has_incoming_until(double mono) const;

    // text of the last failure a chunk handler threw, if any
    const std::string& last_incoming_error() const { return last_incoming_error_; }

    std::shared_ptr<DebugLogger> debug_logger;
    std::shared_ptr<ThreadSafeQueue<IncomingItem>> incoming_queue;
    PortPanel* panel_a = nullptr;
    PortPanel* panel_b = nullptr;
    QTabWidget* notebook = nullptr;
    PacketTestTab* packet_test_tab = nullptr;
    FileTransferTab* file_transfer_tab = nullptr;
    DebugLogTab* debug_log_tab = nullptr;
    RateSweepTab* rate_sweep_tab = nullptr;
    QLabel* footer_link = nullptr;

    void _on_raw_data(PortPanel* panel, const Bytes& data);
    void _poll_incoming();
    // one tick's work of _poll_incoming, without scheduling the next
    void drain_incoming();
    void _poll_stats();
    void _on_close();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PortPanel* find_panel(const QString& role) const;
    std::atomic<std::size_t>& backlog_for(PortPanel* panel);

    std::unique_ptr<UiServices> services_;
    std::unique_ptr<QSettings> settings_;
    std::vector<IncomingHandler> incoming_handlers_;
    std::string last_incoming_error_;
    std::atomic<std::size_t> backlog_a_{0};
    std::atomic<std::size_t> backlog_b_{0};
    // looks at the platform's port list once a second, off the UI thread (enumerating can take
    // tens of milliseconds), and hands a changed list to the panels
    std::thread port_watcher_;
    std::unique_ptr<Interrupter> watcher_stop_;
    CallQueue* ui_calls_ = nullptr;
    bool closed_ = false;
};

}  // namespace lora::gui
