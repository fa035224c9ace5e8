#include "main_window.h"

#include "app_language.h"
#include "app_options.h"
#include "app_settings.h"
#include "debug_log_tab.h"
#include "file_transfer_tab.h"
#include "packet_test_tab.h"
#include "port_panel.h"
#include "rate_sweep_tab.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/sim/port_catalog.h"
#include "serial_lib/device/call_queue.h"
#include "serial_lib/base/interrupter.h"
#include "serial_lib/device/serial_device.h"
#include "ui_services.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace lora::gui {

namespace {

class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, QWidget* parent, std::function<void()> on_click)
        : QLabel(text, parent), on_click_(std::move(on_click))
    {
        setCursor(Qt::PointingHandCursor);
        setStyleSheet("color: #2a6fdb; text-decoration: underline;");
        QFont f = font();
        f.setPointSize(9);
        setFont(f);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && on_click_)
            on_click_();
        QLabel::mousePressEvent(event);
    }

private:
    std::function<void()> on_click_;
};

}  // namespace

int run(int argc, char** argv)
{
#ifdef _WIN32
    // The Windows build run by Wine (on Linux): Qt's default GDI font engine crashes in Wine's
    // font fallback while laying out the Chinese labels, FreeType draws them. Windows itself
    // keeps Qt's default. A platform given on the command line or in QT_QPA_PLATFORM wins.
    bool platform_given = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i)
        platform_given = platform_given || std::string_view(argv[i]) == "-platform";
    if (running_under_wine() && !platform_given)
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
#endif
    // --help and --version answer without a display
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(app_help_text().c_str(), stdout);
            return 0;
        }
        if (a == "--version") {
            std::fputs(app_version_text().c_str(), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);  // takes Qt's own options (-platform, …) out of argv
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const ParsedOptions parsed = parse_app_options(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "lora-uart-tester: %s\n\n%s", parsed.error.c_str(), app_help_text().c_str());
        return 2;
    }
    const char* env_lang = std::getenv("LORA_UI_LANG");
    const LanguageChoice language =
        choose_ui_language(parsed.options.lang, env_lang ? std::optional<std::string>(env_lang) : std::nullopt);
    if (!language.warning.empty())
        std::fprintf(stderr, "lora-uart-tester: %s\n", language.warning.c_str());
    if (std::string why; !install_ui_language(app, language.language, &why))
        std::fprintf(stderr, "lora-uart-tester: %s; showing Traditional Chinese\n", why.c_str());
    MainWindow window;
    window.remember_in(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                   "lora-uart-tester", "lora-uart-tester"));
    window.apply_start_options(parsed.options);  // the command line wins over what was remembered
    window.show();
    return app.exec();
}

MainWindow::MainWindow()
    : debug_logger(std::make_shared<DebugLogger>()),
      incoming_queue(std::make_shared<ThreadSafeQueue<IncomingItem>>()),
      services_(std::make_unique<QtUiServices>(this))
{
    setWindowTitle(tr(WINDOW_TITLE));
    resize(920, 700);
    setMinimumSize(820, 600);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto services = [this]() -> UiServices& { return *services_; };
    auto on_data = [this](PortPanel* panel, const Bytes& data) { _on_raw_data(panel, data); };

    auto* top = new QWidget(this);
    auto* top_grid = new QGridLayout(top);
    top_grid->setContentsMargins(10, 10, 10, 0);
    top_grid->setHorizontalSpacing(12);
    panel_a = new PortPanel(top, tr("裝置 A"), services, on_data);
    panel_b = new PortPanel(top, tr("裝置 B"), services, on_data);
    top_grid->addWidget(panel_a, 0, 0);
    top_grid->addWidget(panel_b, 0, 1);
    top_grid->setColumnStretch(0, 1);
    top_grid->setColumnStretch(1, 1);
    root->addWidget(top);

    auto* hint = new QLabel(
        tr("提示: 兩個裝置都插在這台 PC 上,一邊設為 TX、另一邊設為 RX,分別按「開啟」後即可測試。"), this);
    hint->setStyleSheet("color: #666;");
    hint->setWordWrap(true);
    hint->setContentsMargins(10, 6, 10, 0);
    root->addWidget(hint);

    notebook = new QTabWidget(this);
    packet_test_tab = new PacketTestTab(notebook, this);
    file_transfer_tab = new FileTransferTab(notebook, this);
    debug_log_tab = new DebugLogTab(notebook, this);
    rate_sweep_tab = new RateSweepTab(notebook, this);
    notebook->addTab(packet_test_tab, tr("封包測試"));
    notebook->addTab(file_transfer_tab, tr("檔案傳輸"));
    notebook->addTab(debug_log_tab, "Debug Log");
    notebook->addTab(rate_sweep_tab, tr("速率掃描"));
    auto* notebook_box = new QVBoxLayout;
    notebook_box->setContentsMargins(10, 10, 10, 10);
    notebook_box->addWidget(notebook);
    root->addLayout(notebook_box, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 4, 10, 6);
    footer->addStretch(1);
    footer_link = new LinkLabel(footer_text(), this, [this] {
        if (!footer_url().isEmpty())
            services_->open_url(footer_url());
    });
    footer_link->setToolTip(footer_url());
    footer_link->setVisible(!footer_url().isEmpty());
    footer->addWidget(footer_link);
    root->addLayout(footer);

    incoming_handlers_.push_back([this](PortPanel* panel, const Bytes& data, const Stamp& arrival) {
        packet_test_tab->handle_incoming(panel, data, arrival);
    });
    incoming_handlers_.push_back([this](PortPanel* panel, const Bytes& data, const Stamp&) {
        file_transfer_tab->handle_incoming(panel, data);
    });
    incoming_handlers_.push_back([this](PortPanel* panel, const Bytes& data, const Stamp& arrival) {
        rate_sweep_tab->handle_incoming(panel, data, arrival);
    });

    _poll_incoming();
    _poll_stats();

    ui_calls_ = new CallQueue(this);
    watcher_stop_ = std::make_unique<Interrupter>();
    port_watcher_ = std::thread([this] {
        std::vector<std::string> last;
        while (watcher_stop_->wait_for(std::chrono::seconds(1))) {
            auto ports = available_ports();
            std::vector<std::string> now;
            for (const auto& p : ports)
                now.push_back(p.name + '\t' + p.description);
            if (now == last)
                continue;
            last = now;
            ui_calls_->post([this, ports = std::move(ports)] {
                panel_a->show_ports(ports);
                panel_b->show_ports(ports);
            });
        }
    });
}

MainWindow::~MainWindow()
{
    watcher_stop_->interrupt();
    port_watcher_.join();
    // close the devices first, so that running workers fail fast, then end the workers (they use
    // the panels) before the panels go
    _on_close();
    delete rate_sweep_tab;
    delete packet_test_tab;
    delete file_transfer_tab;
    delete debug_log_tab;
    rate_sweep_tab = nullptr;
    packet_test_tab = nullptr;
    file_transfer_tab = nullptr;
    debug_log_tab = nullptr;
    incoming_handlers_.clear();
}

void MainWindow::apply_start_options(const AppOptions& options)
{
    // the ports of a simulator started for this window, ready to open: A sends, B receives
    if (options.port_a) {
        panel_a->port_combo()->setCurrentText(QString::fromStdString(*options.port_a));
        panel_a->role_combo()->setCurrentText("TX");
    }
    if (options.port_b) {
        panel_b->port_combo()->setCurrentText(QString::fromStdString(*options.port_b));
        panel_b->role_combo()->setCurrentText("RX");
    }
}

void MainWindow::remember_in(std::unique_ptr<QSettings> settings)
{
    settings_ = std::move(settings);
    if (settings_)
        load_settings(*settings_);
}

void MainWindow::load_settings(QSettings& s)
{
    for (auto [panel, key] : {std::pair{panel_a, "device_a"}, std::pair{panel_b, "device_b"}}) {
        s.beginGroup(key);
        const QString port = s.value("port").toString();
        // a port that is not there now: the first one listed, as on a first start
        if (!port.isEmpty() && panel->port_combo()->findText(port) >= 0)
            panel->port_combo()->setCurrentText(port);
        if (s.contains("baud"))
            panel->baud_combo()->setCurrentText(s.value("baud").toString());
        const QString role = s.value("role").toString();
        if (role == "TX" || role == "RX")
            panel->role_combo()->setCurrentText(role);
        s.endGroup();
    }
    s.beginGroup("packet_test");
    const QString size = s.value("size").toString();
    if (packet_test_tab->size_combo()->findText(size) >= 0)
        packet_test_tab->size_combo()->setCurrentText(size);
    if (s.contains("count"))
        packet_test_tab->count_edit()->setText(s.value("count").toString());
    if (s.contains("interval"))
        packet_test_tab->interval_edit()->setText(s.value("interval").toString());
    packet_test_tab->size_restored();
    s.endGroup();
    s.beginGroup("file_transfer");
    const QString slice = s.value("slice").toString();
    if (file_transfer_tab->slice_combo()->findText(slice) >= 0)
        file_transfer_tab->slice_combo()->setCurrentText(slice);
    if (s.contains("interval"))
        file_transfer_tab->interval_edit()->setText(s.value("interval").toString());
    if (!s.value("save_folder").toString().isEmpty())
        file_transfer_tab->folder_edit()->setText(s.value("save_folder").toString());
    s.endGroup();
    if (s.contains("window/geometry"))
        restoreGeometry(s.value("window/geometry").toByteArray());
}

void MainWindow::save_settings(QSettings& s) const
{
    for (auto [panel, key] : {std::pair{panel_a, "device_a"}, std::pair{panel_b, "device_b"}}) {
        s.beginGroup(key);
        s.setValue("port", panel->port_combo()->currentText());
        s.setValue("baud", panel->baud_combo()->currentText());
        s.setValue("role", panel->role_combo()->currentText());
        s.endGroup();
    }
    s.beginGroup("packet_test");
    s.setValue("size", packet_test_tab->size_combo()->currentText());
    s.setValue("count", packet_test_tab->count_edit()->text());
    s.setValue("interval", packet_test_tab->interval_edit()->text());
    s.endGroup();
    s.beginGroup("file_transfer");
    s.setValue("slice", file_transfer_tab->slice_combo()->currentText());
    s.setValue("interval", file_transfer_tab->interval_edit()->text());
    s.setValue("save_folder", file_transfer_tab->folder_edit()->text());
    s.endGroup();
    s.setValue("window/geometry", saveGeometry());
    s.sync();
}

void MainWindow::set_services(std::unique_ptr<UiServices> services)
{
    services_ = std::move(services);
}

void MainWindow::add_incoming_handler(IncomingHandler handler)
{
    incoming_handlers_.push_back(std::move(handler));
}

PortPanel* MainWindow::find_panel(const QString& role) const
{
    for (PortPanel* panel : {panel_a, panel_b}) {
        if (panel->is_open() && panel->role() == role)
            return panel;
    }
    return nullptr;
}

PortPanel* MainWindow::get_tx_panel() const
{
    return find_panel("TX");
}

PortPanel* MainWindow::get_rx_panel() const
{
    return find_panel("RX");
}

void MainWindow::_on_raw_data(PortPanel* panel, const Bytes& data)
{
    // called on the device's I/O thread right after the read: the chunk's arrival
    backlog_for(panel) += data.size();
    incoming_queue->push({panel, data, Stamp::now()});
}

std::atomic<std::size_t>& MainWindow::backlog_for(PortPanel* panel)
{
    return panel == panel_a ? backlog_a_ : backlog_b_;
}

bool MainWindow::has_incoming_until(double mono) const
{
    return incoming_queue->front_matches([mono](const IncomingItem& item) { return item.arrival.mono <= mono; });
}

void MainWindow::_poll_incoming()
{
    drain_incoming();
    QTimer::singleShot(30, this, [this] { _poll_incoming(); });
}

void MainWindow::drain_incoming()
{
    // at most DRAIN_BUDGET of work per tick, in arrival order; the rest waits for the next tick,
    // so the window answers whatever arrives (nothing is dropped or reordered)
    const auto deadline = std::chrono::steady_clock::now() + DRAIN_BUDGET;
    while (std::chrono::steady_clock::now() < deadline) {
        auto item = incoming_queue->try_pop();
        if (!item)
            break;
        backlog_for(item->panel) -= item->data.size();
        for (const IncomingHandler& handler : incoming_handlers_) {
            // one failing handler must neither stop the cycle nor keep the chunk from the others
            try {
                handler(item->panel, item->data, item->arrival);
            } catch (const std::exception& e) {
                last_incoming_error_ = e.what();
            }
        }
    }
}

void MainWindow::_poll_stats()
{
    panel_a->update_stat_display(backlog_a_.load());
    panel_b->update_stat_display(backlog_b_.load());
    QTimer::singleShot(500, this, [this] { _poll_stats(); });
}

void MainWindow::_on_close()
{
    if (closed_)
        return;
    closed_ = true;
    if (settings_)
        save_settings(*settings_);
    for (PortPanel* panel : {panel_a, panel_b}) {
        if (panel->is_open())
            panel->close();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    _on_close();
    event->accept();
}

}  // namespace lora::gui
