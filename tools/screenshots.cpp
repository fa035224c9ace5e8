// Takes a picture of each tab after a packet test and a file transfer through the simulated
// module pair. Run it under a real (or virtual) X server: scripts/screenshots.sh. On Windows:
// lora-uart-screenshots OUT --ports COM1:COM2 COM3:COM4 (scripts/windows/test.sh --screenshot).

#include "serial_lib/sim/simulator.h"
#include "gui/debug_log_tab.h"
#include "gui/compare_dialog.h"
#include "gui/file_transfer_tab.h"
#include "gui/history_tab.h"
#include "gui/history_table_model.h"
#include "gui/run_dialog.h"
#include "gui/main_window.h"
#include "gui/packet_test_tab.h"
#include "gui/port_panel.h"
#include "language/ui_language.h"
#include "gui/app_options.h"
#include "gui/rate_sweep_tab.h"
#include "gui/sim_channel_dialog.h"
#include "gui/terminal_tab.h"
#include "serial_lib/sim/builtin_ports.h"
#include "serial_lib/sim/sim_registry.h"
#include "serial_lib/base/utf8_path.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSize>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTableView>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace lora;
using namespace lora::gui;

namespace {

// the simulator with its default radio (SF7 / 250 kHz), running on its own thread while this lives
class RunningSimulator {
public:
    template <typename Make>
    explicit RunningSimulator(Make make) : sim_(make(config())), runner_([this] { sim_->run(stop_); })
    {
    }
    ~RunningSimulator()
    {
        stop_ = true;
        runner_.join();
    }
    const Simulator* operator->() const { return sim_.get(); }

private:
    static LoraSimConfig config()
    {
        LoraSimConfig c;
        c.radio.bw_khz = 250;
        return c;
    }
    std::unique_ptr<Simulator> sim_;
    std::atomic<bool> stop_{false};
    std::thread runner_;
};

bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void settle(int ms)
{
    wait_until([] { return false; }, ms);
}

bool save(MainWindow& w, int tab, const std::filesystem::path& file)
{
    w.notebook->setCurrentIndex(tab);
    settle(700);  // a refresh cycle of the debug log, and a repaint
    const bool ok = w.grab().save(QString::fromStdString(path_utf8(file)));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path_utf8(file).c_str());
    return ok;
}

// as run.sh starts it: the simulator's ports preset, ready for 開啟, 開啟, 開始測試
void start_for(MainWindow& w, const std::string& port_a, const std::string& port_b)
{
    AppOptions start;
    start.port_a = port_a;
    start.port_b = port_b;
    w.panel_a->refresh_ports();
    w.panel_b->refresh_ports();
    w.apply_start_options(start);
    // the simulator's radio, SF7 / 250 kHz, for the air time and duty cycle under the fields
    w.set_radio_choice(default_radio_choice());
    w.show();
}

// both panels' devices opened
void open_both(MainWindow& w)
{
    for (PortPanel* panel : {w.panel_a, w.panel_b}) {
        panel->open();
        wait_until([panel] { return !panel->opening(); }, 10000);
    }
}

// 8-byte packets every 20 ms: `count` of them, for `duration` (empty: no limit)
void set_packet_test(PacketTestTab* pt, const QString& count, const QString& duration)
{
    pt->size_combo()->setCurrentText("8");
    pt->count_edit()->setText(count);
    pt->interval_edit()->setText("20");
    pt->duration_edit()->setText(duration);
}

// both devices opened, then 30 packets of 8 bytes every 60 ms
void run_packet_test(MainWindow& w)
{
    open_both(w);
    PacketTestTab* pt = w.packet_test_tab;
    pt->size_combo()->setCurrentText("8");
    pt->count_edit()->setText("30");
    pt->interval_edit()->setText("60");
    pt->start_test();
    wait_until([pt] { return !pt->running(); }, 20000);
}

// Where there are no pseudo-terminals (Windows): the simulator joins the far ends of two
// null-modem pairs and the window opens their near ends; one packet test is run and pictured
// (windows.png), and the result must be all good.
int packet_test_on_port_pairs(const std::filesystem::path& out, const std::string& pair_a, const std::string& pair_b)
{
    const auto split = [](const std::string& pair) {
        const auto colon = pair.find(':');
        return std::pair{pair.substr(0, colon), colon == std::string::npos ? std::string() : pair.substr(colon + 1)};
    };
    const auto [device_a, far_a] = split(pair_a);
    const auto [device_b, far_b] = split(pair_b);
    if (far_a.empty() || far_b.empty()) {
        std::printf("FAILED: --ports wants DEVICE:FAR DEVICE:FAR, e.g. COM1:COM2 COM3:COM4\n");
        return 2;
    }
    RunningSimulator sim([&](const LoraSimConfig& c) { return make_port_simulator(c, far_a, far_b); });
    MainWindow w;
    start_for(w, device_a, device_b);
    run_packet_test(w);
    const std::string summary = w.packet_test_tab->summary_label()->text().toStdString();
    const std::string detail = w.packet_test_tab->detail_label()->text().toStdString();
    std::printf("%s\n%s\n", summary.c_str(), detail.c_str());
    int failures = 0;
    if (detail != "全部封包正確收到。") {
        std::printf("FAILED: the packet test through the simulator was not all good\n");
        ++failures;
    }
    failures += !save(w, 0, out / "windows.png");
    return failures == 0 ? 0 : 1;
}

// a packet test, a file transfer and a sweep in one window, each tab pictured at the minimum,
// the default and a large size: docs/sizes/<lang>-<width>x<height>-<tab>.png
int every_tab_at_every_size(MainWindow& w, const std::filesystem::path& folder, const char* lang)
{
    std::filesystem::create_directories(folder);
    static const char* const tabs[] = {"packet-test", "file-transfer", "debug-log", "rate-sweep", "terminal", "history"};
    int failures = 0;
    for (const QSize size : {QSize(820, 600), QSize(920, 700), QSize(1600, 1000)}) {
        w.resize(size);
        for (int tab = 0; tab < static_cast<int>(std::size(tabs)); ++tab) {
            const std::string name = std::string(lang) + "-" + std::to_string(size.width()) + "x" +
                                     std::to_string(size.height()) + "-" + tabs[tab] + ".png";
            failures += !save(w, tab, folder / name);
        }
    }
    return failures;
}

// the terminal on device B: a line device A sends arrives as a module's reply would, then the
// terminal sends a line of text and a hex command of its own
bool use_terminal(MainWindow& w)
{
    TerminalTab* term = w.terminal_tab;
    term->device_combo()->setCurrentIndex(1);
    term->refresh_device();
    if (auto a = w.panel_a->device())
        a->send("+RATE=2 (air data rate 2.4 kbps)\r\nOK\r\n");
    term->ending_combo()->setCurrentIndex(3);
    term->input_combo()->setCurrentIndex(0);
    term->send_edit()->setPlainText("AT+RATE?");
    term->send_line();
    wait_until([term] { return !term->running(); }, 5000);
    term->input_combo()->setCurrentIndex(1);
    term->ending_combo()->setCurrentIndex(0);
    term->send_edit()->setPlainText("C1 00 06");
    term->send_line();
    wait_until([term] { return !term->running(); }, 5000);
    term->send_edit()->setPlainText("C1 00 06");
    term->name_edit()->setText("read config");
    term->save_command();
    term->input_combo()->setCurrentIndex(0);
    term->send_edit()->setPlainText("AT+RATE=3");
    term->name_edit()->setText("rate 4.8k");
    term->save_command();
    return wait_until([term] { return term->view().lines().size() >= 4; }, 5000);
}

// the file transfer of a small CSV through the simulator
bool run_file_transfer(MainWindow& w)
{
    const auto sample = std::filesystem::temp_directory_path() / "感測紀錄.csv";
    {
        std::ofstream f(sample, std::ios::binary);
        for (int i = 0; i < 40; ++i)
            f << "2026-12-14 10:" << (10 + i % 50) << ",23." << i % 10 << ",61\n";
    }
    FileTransferTab* ft = w.file_transfer_tab;
    ft->folder_edit()->setText(QString::fromStdString(path_utf8(std::filesystem::temp_directory_path() / "received")));
    ft->path_edit()->setText(QString::fromStdString(path_utf8(sample)));
    ft->interval_edit()->setText("100");
    ft->start_send();
    return wait_until([ft] { return !ft->running(); }, 60000);
}

// a timed run, as a range or soak test starts: 8-byte packets every 20 ms for 25 s, no count
bool run_timed_packet_test(MainWindow& w)
{
    PacketTestTab* pt = w.packet_test_tab;
    pt->size_combo()->setCurrentText("8");
    pt->count_edit()->setText("0");
    pt->interval_edit()->setText("20");
    pt->duration_edit()->setText("25s");
    pt->start_test();
    return wait_until([pt] { return !pt->running(); }, 60000);
}

// the sweep of four packet sizes at SF7 / 250 kHz
bool run_sweep(MainWindow& w)
{
    RateSweepTab* sw = w.rate_sweep_tab;
    sw->sizes_edit()->setText("4,8,16,32");
    sw->start_sweep();
    return wait_until([sw] { return !sw->running(); }, 120000);
}

// a packet test over a link that loses 3 % of its radio packets, the RX module appending each
// packet's RSSI (the modules 600 m apart, shadowed): 600 packets of 8 bytes every 20 ms, the chart
// with every loss marked and the RSSI on its own axis (packet-test-losses<suffix>.png) and the
// Debug Log with every packet's fate beside the events (debug-log-packets<suffix>.png)
int lossy_packet_test(const std::filesystem::path& out, const std::string& suffix)
{
    RunningSimulator sim([](const LoraSimConfig& c) {
        LoraSimConfig lossy = c;
        lossy.loss = 0.03;
        lossy.seed = 5;
        lossy.rssi_byte = RssiByte::dbm256;
        lossy.budget.distance_m = 600.0;
        lossy.budget.shadowing_db = 3.0;
        return make_pty_simulator(lossy);
    });
    MainWindow w;
    start_for(w, sim->port_a(), sim->port_b());
    RadioChoice radio = w.radio_choice();
    radio.rssi_byte = RssiByte::dbm256;
    w.set_radio_choice(radio);
    w.resize(1180, 900);
    open_both(w);
    PacketTestTab* pt = w.packet_test_tab;
    set_packet_test(pt, "600", "");
    pt->start_test();
    int failures = !wait_until([pt] { return !pt->running(); }, 60000);
    std::printf("%s\n%s\n", pt->summary_label()->text().toStdString().c_str(),
                pt->detail_label()->text().toStdString().c_str());
    failures += !save(w, 0, out / ("packet-test-losses" + suffix + ".png"));
    w.resize(1600, 900);
    failures += !save(w, 2, out / ("debug-log-packets" + suffix + ".png"));
    return failures;
}

bool save_dialog(QWidget* dialog, const std::filesystem::path& file)
{
    settle(700);
    const bool ok = dialog->grab().save(QString::fromStdString(path_utf8(file)));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path_utf8(file).c_str());
    dialog->close();
    return ok;
}

// the built-in pair's channel dialog over the runs made, the newest chosen to replay, and the
// panel with the pair chosen beside it: sim-channel<suffix>.png, sim-channel-panel<suffix>.png
int picture_sim_channel(MainWindow& w, const std::filesystem::path& out, const std::string& suffix)
{
    PortPanel* panel = w.panel_b;
    const QString shown = panel->port_combo()->currentText();
    panel->port_combo()->setCurrentText(QString::fromStdString(ltr("link", BUILTIN_PORT_B)));
    w.edit_sim_channel();
    SimChannelDialog* dialog = nullptr;
    if (!wait_until([&] { return (dialog = w.findChild<SimChannelDialog*>()) && !dialog->busy(); }, 20000)) {
        std::printf("FAILED sim-channel: no dialog\n");
        return 1;
    }
    dialog->replay_button()->setChecked(true);
    dialog->run_list()->setCurrentRow(0);
    dialog->resize(720, 420);
    int failures = !save_dialog(dialog, out / ("sim-channel" + suffix + ".png"));
    settle(300);
    const bool ok = panel->grab().save(QString::fromStdString(path_utf8(out / ("sim-channel-panel" + suffix + ".png"))));
    std::printf("%s sim-channel-panel%s.png\n", ok ? "wrote" : "FAILED", suffix.c_str());
    failures += !ok;
    panel->port_combo()->setCurrentText(shown);
    return failures;
}

// the 歷史紀錄 tab over the runs made, the newest packet test opened again and the two newest
// packet tests compared: history<suffix>.png, history-run<suffix>.png, history-compare<suffix>.png
int picture_history(MainWindow& w, const std::filesystem::path& out, const std::string& suffix)
{
    constexpr int HISTORY_TAB = 5;
    HistoryTab* h = w.history_tab;
    w.notebook->setCurrentIndex(HISTORY_TAB);
    h->reload();
    if (!wait_until([h] { return !h->busy(); }, 20000))
        return 1;
    std::vector<long long> tests;
    for (const history::RunListing& r : h->model()->runs())
        if (r.kind == history::KIND_PACKET_TEST && tests.size() < 2)
            tests.push_back(r.id);
    if (tests.size() < 2) {
        std::printf("FAILED history: %zu packet tests listed\n", tests.size());
        return 1;
    }
    h->select_ids({tests[0]});
    int failures = !save(w, HISTORY_TAB, out / ("history" + suffix + ".png"));
    h->open_selected();
    if (!wait_until([h] { return h->run_dialog() != nullptr; }, 20000))
        return failures + 1;
    h->run_dialog()->pages()->setCurrentIndex(2);  // its charts
    failures += !save_dialog(h->run_dialog(), out / ("history-run" + suffix + ".png"));
    h->select_ids(tests);
    h->compare_selected();
    if (!wait_until([h] { return h->compare_dialog() != nullptr; }, 20000))
        return failures + 1;
    failures += !save_dialog(h->compare_dialog(), out / ("history-compare" + suffix + ".png"));
    wait_until([h] { return h->compare_dialog() == nullptr; }, 5000);  // closed and gone
    h->compare_selected();
    if (!wait_until([h] { return h->compare_dialog() != nullptr; }, 20000))
        return failures + 1;
    h->compare_dialog()->pages()->setCurrentIndex(1);  // the delays' distributions overlaid
    failures += !save_dialog(h->compare_dialog(), out / ("history-compare-delays" + suffix + ".png"));
    wait_until([h] { return h->compare_dialog() == nullptr && h->run_dialog() == nullptr; }, 5000);
    return failures;
}

// lora-uart-screenshots OUT --soak SECONDS: a timed packet test in the window through the
// simulator, 8-byte packets every 20 ms (50 a second), pictured at the end (soak.png); prints the
// result, the number of intervals and the window's resident memory before and after
int soak(const std::filesystem::path& out, double seconds)
{
    const auto resident_mb = [] {
        std::ifstream statm("/proc/self/statm");
        long long pages = 0, resident = 0;
        statm >> pages >> resident;
        return static_cast<double>(resident) * 4096.0 / 1e6;
    };
    RunningSimulator sim([](const LoraSimConfig& c) { return make_pty_simulator(c); });
    MainWindow w;
    start_for(w, sim->port_a(), sim->port_b());
    w.resize(1180, 900);
    open_both(w);
    PacketTestTab* pt = w.packet_test_tab;
    set_packet_test(pt, "0", QString::number(seconds) + "s");
    const double before = resident_mb();
    const auto began = std::chrono::steady_clock::now();
    pt->start_test();
    const bool ended = wait_until([pt] { return !pt->running(); }, static_cast<int>(seconds * 1000) + 120000);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%s\n%s\n%s\n%s\n%s\n", pt->summary_label()->text().toStdString().c_str(),
                pt->detail_label()->text().toStdString().c_str(), pt->timing_label()->text().toStdString().c_str(),
                pt->last_good_label()->text().toStdString().c_str(), pt->rolling_label()->text().toStdString().c_str());
    std::printf("took %.1f s; resident memory %.1f MB before, %.1f MB after\n", took, before, resident_mb());
    const bool pictured = save(w, 0, out / "soak.png");
    return ended && pictured && pt->report().all_good ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // the pictured runs go into a history of their own: the 歷史紀錄 tab shows those, not the
    // user's own runs
    QTemporaryDir history;
    if (history.isValid())
        qputenv("LORA_HISTORY_DB", history.filePath("history.db").toLocal8Bit());
    QApplication app(argc, argv);
    const std::filesystem::path out = argc > 1 ? utf8_path(argv[1]) : std::filesystem::path("docs");
    std::filesystem::create_directories(out);
    if (argc == 5 && std::string(argv[2]) == "--ports")
        return packet_test_on_port_pairs(out, argv[3], argv[4]);
    if (argc == 4 && std::string(argv[2]) == "--soak")
        return soak(out, std::atof(argv[3]));

    RunningSimulator sim([](const LoraSimConfig& c) { return make_pty_simulator(c); });
    const auto announce = [&sim] {
        // by their ends, as the simulator does: each window describes them in its own language
        publish_sim_ports({{sim->port_a(), {}, "A"}, {sim->port_b(), {}, "B"}});
    };
    announce();

    int failures = 0;
    {
        MainWindow w;
        start_for(w, sim->port_a(), sim->port_b());
        failures += !save(w, 0, out / "first-run.png");
        run_packet_test(w);
        failures += !save(w, 0, out / "packet-test.png");
        failures += !run_file_transfer(w);
        failures += !save(w, 1, out / "file-transfer.png");
        failures += !save(w, 2, out / "debug-log.png");
        failures += !run_sweep(w);
        failures += !save(w, 3, out / "rate-sweep.png");
        failures += !use_terminal(w);
        failures += !save(w, 4, out / "terminal.png");
        failures += !run_timed_packet_test(w);
        w.resize(1180, 900);
        failures += !save(w, 0, out / "packet-test-live.png");
        failures += picture_history(w, out, "");
        failures += picture_sim_channel(w, out, "");
        failures += every_tab_at_every_size(w, out / "sizes", "zh");
    }
    failures += lossy_packet_test(out, "");
    // the same runs in English (--lang en)
    std::string english_failed;
    try {
        install_ui_language(app, UiLanguage::english);
    } catch (const LinkLibraryError& e) {
        english_failed = e.system_text();
    }
    if (!english_failed.empty()) {
        std::printf("FAILED English: %s\n", english_failed.c_str());
        ++failures;
    } else {
        announce();
        MainWindow w;
        start_for(w, sim->port_a(), sim->port_b());
        run_packet_test(w);
        failures += !save(w, 0, out / "packet-test-en.png");
        failures += !run_file_transfer(w);
        failures += !run_sweep(w);
        failures += !run_timed_packet_test(w);
        failures += !use_terminal(w);
        failures += !save(w, 4, out / "terminal-en.png");
        failures += picture_history(w, out, "-en");
        failures += picture_sim_channel(w, out, "-en");
        failures += every_tab_at_every_size(w, out / "sizes", "en");
        failures += lossy_packet_test(out, "-en");
    }
    unpublish_sim_ports();
    return failures == 0 ? 0 : 1;
}
