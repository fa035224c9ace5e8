#pragma once

#include "radio_settings.h"
#include "settings_store.h"
#include "shared_choices.h"
#include "tab_host.h"

#include "serial_lib/base/bytes.h"

#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class QTabWidget;
class QLabel;
class QSettings;

namespace lora {
class CallQueue;
class DebugLogger;
class Interrupter;
}  // namespace lora

namespace lora::history {
class HistoryWriter;
struct OpenNotice;
struct SaveResult;
}  // namespace lora::history

namespace lora::gui {

class Activity;
class PortPanel;
class PacketTestTab;
class FileTransferTab;
class DebugLogTab;
class RateSweepTab;
class TerminalTab;
class HistoryTab;
class UiServices;
struct AppOptions;

// The only top-level window: two device panels, the shared event log and the tabs. It wires
// them: received chunks go straight from a device's reading thread to the link of the run that
// listens to that panel, stamped on arrival.
class MainWindow : public QWidget, public TabHost {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    MainWindow();
    ~MainWindow() override;

    PortPanel* get_tx_panel() const;
    PortPanel* get_rx_panel() const;

    // TabHost
    UiServices& services() override { return *services_; }
    DebugLogger& log() override { return *debug_logger; }
    void show_packet_records(std::shared_ptr<const PacketRecords> records, const QString& settings) override;
    void show_slice_records(std::shared_ptr<const std::vector<history::PacketRecord>> slices,
                            const QString& settings) override;
    void log_cleared() override;
    bool role_open(Role role) const override;
    std::shared_ptr<SerialDevice> open_device(int index) const override;
    int tx_baud() const override;
    std::shared_ptr<DeviceLink> open_link() override;
    void activity_changed() override;
    SharedChoices& choices() override { return choices_; }
    void edit_radio() override;
    std::optional<AdapterDelay> adapter_delay() const override;
    void set_adapter_delay(const std::optional<AdapterDelay>& delay) override;
    QString port_pair() const override;
    std::string keep_run(history::RunRecord record) override;
    history::RunRecord completed_run(history::RunRecord record) const override;
    void use_history(std::function<void(const history::HistoryAccess&)> job) override;
    // the radio settings as the dialog would set them; every tab's air line follows
    const RadioChoice& radio_choice() const { return choices_.radio(); }
    void set_radio_choice(const RadioChoice& choice);
    // the built-in pair's channel dialog (the panels' 通道… button), shown without waiting
    void edit_sim_channel();

    // the activity under way ("封包測試", …), empty when none
    QString running_activity() const;
    // Esc: the activity under way stops (its tab's stop); F5: the shown tab's activity starts
    void stop_activity();
    void start_shown_activity();
    // the user guide in the browser; where none takes it, says so and where the guide is
    void open_guide();

    // presets the panels from the command line: --port-a as TX, --port-b as RX
    void apply_start_options(const AppOptions& options);

    // The user's settings: each panel's port, baud rate and role, the packet test's size, count
    // and interval, the slice size, send interval and save folder, the window's size and
    // position. A remembered port that is not present falls back to the first one listed.
    WindowSettings settings() const;
    void apply(const WindowSettings& s);
    void load_settings(QSettings& store);
    void save_settings(QSettings& store) const;
    // where the window keeps them while it runs (saved when it closes); none in tests
    void remember_in(std::unique_ptr<QSettings> store);
    void set_services(std::unique_ptr<UiServices> services);

    // bytes received by the panel's device that the run listening to it has not taken yet
    std::size_t backlog(PortPanel* panel) const;

    std::shared_ptr<DebugLogger> debug_logger;
    PortPanel* panel_a = nullptr;
    PortPanel* panel_b = nullptr;
    QTabWidget* notebook = nullptr;
    PacketTestTab* packet_test_tab = nullptr;
    FileTransferTab* file_transfer_tab = nullptr;
    DebugLogTab* debug_log_tab = nullptr;
    RateSweepTab* rate_sweep_tab = nullptr;
    TerminalTab* terminal_tab = nullptr;
    HistoryTab* history_tab = nullptr;
    QLabel* footer_link = nullptr;
    // the line above the tabs: how to begin, or what the settings file held that made no sense
    QLabel* hint_label = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // a pair of ports opened or closed: what is kept for a pair (calibration, sweep answers) follows it
    void open_pair_changed();
    // A tab in the notebook, after the ones before it; a tab that runs something (an Activity)
    // joins the window's activities too.
    template <class Tab>
    Tab* add_tab(Tab* tab, const QString& title)
    {
        Activity* activity = nullptr;
        if constexpr (std::is_base_of_v<Activity, Tab>)
            activity = tab;
        add_page(tab, title, activity);
        return tab;
    }
    void add_page(QWidget* tab, const QString& title, Activity* activity);

    PortPanel* find_panel(Role role) const;
    // on the device's reading thread: the chunk goes to the links listening to this panel
    void route(PortPanel* panel, const Bytes& data);
    void refresh_counters();
    void close_devices();
    // the writer that stores the runs and reads the history for the 歷史紀錄 tab, made when first used
    history::HistoryWriter& history_writer();
    // what storing a run found, in words
    void tell_history(const history::SaveResult& r);
    // what opening the history found, in words
    void tell_notice(const history::OpenNotice& notice);

    std::unique_ptr<UiServices> services_;
    std::unique_ptr<QSettings> settings_;
    // stores the runs that end, on its own thread; made with the first (ends after the tabs)
    std::unique_ptr<history::HistoryWriter> history_;
    SharedChoices choices_;
    // the links of running activities, each with the panel it listens to
    mutable std::mutex links_mutex_;
    std::vector<std::pair<PortPanel*, std::weak_ptr<DeviceLink>>> links_;
    // what a panel reads goes to the terminal unless another activity holds the devices
    std::atomic<bool> terminal_listens_{true};
    // looks at the platform's port list once a second, off the UI thread (enumerating can take
    // tens of milliseconds), and hands a changed list to the panels
    std::thread port_watcher_;
    std::unique_ptr<Interrupter> watcher_stop_;
    CallQueue* ui_calls_ = nullptr;
    bool closed_ = false;
    // every tab in the notebook's order: the widget shown and the activity it is (if it is one)
    struct Page {
        QWidget* tab;
        QWidget* shown;  // the tab inside the area that scrolls it
        Activity* activity;
    };
    std::vector<Page> pages_;
};

}  // namespace lora::gui
