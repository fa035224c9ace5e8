/*
 * Builds the main window and connects its two port panels, the tabs and the run history. Bytes
 * read by a panel go through route() to the terminal, when it may listen, and to the links that
 * open_link() registered for that panel. Tabs report through activity_changed(), which keeps two
 * activities from holding the devices at once. Finished runs pass through keep_run() to the
 * history writer, whose answers are queued back to the UI thread. Shutdown has a fixed order:
 * watcher thread, settings and devices, tabs, then the panels.
 */
#include "main_window.h"

#include "activity.h"
#include "app_options.h"
#include "app_settings.h"
#include "debug_log_tab.h"
#include "file_transfer_tab.h"
#include "history_tab.h"
#include "packet_test_tab.h"
#include "port_panel.h"
#include "rate_sweep_tab.h"
#include "sim_channel_dialog.h"
#include "terminal_tab.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/sim/builtin_ports.h"
#include "serial_lib/sim/port_catalog.h"
#include "serial_lib/sim/sim_registry.h"
#include "serial_lib/device/call_queue.h"
#include "serial_lib/base/interrupter.h"
#include "serial_lib/device/device_link.h"
#include "serial_lib/device/serial_device.h"
#include "serial_lib/history/history_writer.h"
#include "serial_lib/history/run_records.h"
#include "ui_services.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>


namespace lora::gui {

namespace {

// A label that acts as a link: a left click or a key runs the callback. Being a plain QLabel
// subclass without Q_OBJECT, it takes a std::function rather than offering a signal.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, QWidget* parent, std::function<void()> on_click)
        : QLabel(text, parent), on_click_(std::move(on_click))
    {
        setCursor(Qt::PointingHandCursor);
        // reachable with Tab too, and opened with Enter or Space
        setFocusPolicy(Qt::StrongFocus);
        setStyleSheet("QLabel { color: #2a6fdb; text-decoration: underline; }"
                      "QLabel:focus { border: 1px dotted #2a6fdb; }");
        QFont f = font();
        f.setPointSize(9);
        setFont(f);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // A handled key returns without reaching QLabel; other keys, or an empty callback, go on
        // to the base class so that normal key handling still works.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
            on_click_) {
            on_click_();
            return;
        }
        QLabel::keyPressEvent(event);
    }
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

MainWindow::MainWindow()
    : debug_logger(std::make_shared<DebugLogger>()), services_(std::make_unique<QtUiServices>(this))
{
    setWindowTitle(tr(WINDOW_TITLE));
    resize(920, 700);
    setMinimumSize(820, 600);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The panels get a way to ask for the services, not a reference to them, so they see the new
    // object after set_services() has replaced and destroyed the old one.
    auto services = [this]() -> UiServices& { return *services_; };
    auto on_data = [this](PortPanel* panel, const Bytes& data) { route(panel, data); };

    auto* top = new QWidget(this);
    auto* top_grid = new QGridLayout(top);
    top_grid->setContentsMargins(10, 10, 10, 0);
    top_grid->setHorizontalSpacing(12);
    // a pair of ports opened or closed: the packet test shows whether that pair is calibrated,
    // and the sweep's answers offered are that pair's
    auto on_status = [this](PortPanel*) { open_pair_changed(); };
    panel_a = new PortPanel(top, tr("裝置 A"), services, on_data, on_status);
    panel_b = new PortPanel(top, tr("裝置 B"), services, on_data, on_status);
    // a first start offers what a test needs: A sends, B receives, on two different ports
    panel_a->set_default_choice(0, Role::tx);
    panel_b->set_default_choice(1, Role::rx);
    // 刷新 on either panel lists the ports anew on both: a port plugged in is there to pick on either
    for (auto [panel, other] : {std::pair{panel_a, panel_b}, std::pair{panel_b, panel_a}}) {
        // The other panel is the connection's context object, so Qt drops the connection when that
        // panel is destroyed and the captured pointer is not used afterwards.
        connect(panel->refresh_button(), &QPushButton::clicked, other, [other] { other->refresh_ports(); });
        panel->set_channel_action([this] { edit_sim_channel(); });
    }
    top_grid->addWidget(panel_a, 0, 0);
    top_grid->addWidget(panel_b, 0, 1);
    top_grid->setColumnStretch(0, 1);
    top_grid->setColumnStretch(1, 1);
    root->addWidget(top);

    // the hint and the guide's link share one line, so the tabs keep their room
    auto* hint_row = new QHBoxLayout;
    hint_row->setContentsMargins(10, 6, 10, 0);
    hint_label = new QLabel(
        tr("提示: 兩個裝置都插在這台 PC 上,一邊設為 TX、另一邊設為 RX,分別按「開啟」後即可測試。"), this);
    hint_label->setStyleSheet("color: #666;");
    hint_label->setWordWrap(true);
    hint_row->addWidget(hint_label, 1);
    footer_link = new LinkLabel(footer_text(), this, [this] { open_guide(); });
    footer_link->setToolTip(footer_url());
    footer_link->setVisible(!footer_url().isEmpty());
    hint_row->addWidget(footer_link, 0, Qt::AlignRight | Qt::AlignTop);
    root->addLayout(hint_row);

    notebook = new QTabWidget(this);
    // The tabs see the window through its TabHost side only. They are made after the panels, which
    // the host's methods reach for without a null check.
    TabHost& host = *this;
    packet_test_tab = add_tab(new PacketTestTab(notebook, host), tr("封包測試"));
    file_transfer_tab = add_tab(new FileTransferTab(notebook, host), tr("檔案傳輸"));
    debug_log_tab = add_tab(new DebugLogTab(notebook, host), "Debug Log");
    rate_sweep_tab = add_tab(new RateSweepTab(notebook, host), tr("速率掃描"));
    terminal_tab = add_tab(new TerminalTab(notebook, host), tr("終端機"));
    history_tab = add_tab(new HistoryTab(notebook, host), tr("歷史紀錄"));
    auto* notebook_box = new QVBoxLayout;
    notebook_box->setContentsMargins(10, 8, 10, 10);
    notebook_box->addWidget(notebook);
    root->addLayout(notebook_box, 1);

    // Esc stops what runs, F5 starts what the shown tab does
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { stop_activity(); });
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, [this] { start_shown_activity(); });

    // the byte counters of both panels, every 500 ms
    auto* counters = new QTimer(this);
    connect(counters, &QTimer::timeout, this, [this] { refresh_counters(); });
    counters->start(500);
    // Fills the counters at once; the timer's first tick comes only after 500 ms.
    refresh_counters();

    ui_calls_ = new CallQueue(this);
    watcher_stop_ = std::make_unique<Interrupter>();
    // Started last, when both panels and the call queue exist, because the thread uses all three.
    // It lists the ports about once a second and posts only when the list differs from the last
    // one, so an unchanged list does not disturb the panels.
    port_watcher_ = std::thread([this] {
        std::vector<std::string> last;
        // The wait doubles as the stop signal: the destructor's interrupt() ends it early and the
        // loop with it, so closing does not have to sit out the full second.
        while (watcher_stop_->wait_for(std::chrono::seconds(1))) {
            auto ports = available_ports();
            std::vector<std::string> now;
            for (const auto& p : ports)
                now.push_back(p.name + '\t' + p.description);
            if (now == last)
                continue;
            last = now;
            // Qt widgets may be touched only on the GUI thread, so the list is handed over rather
            // than shown from here. It is moved into the call, which is why the comparison above
            // works on texts of its own.
            ui_calls_->post([this, ports = std::move(ports)] {
                panel_a->show_ports(ports);
                panel_b->show_ports(ports);
            });
        }
    });
}

MainWindow::~MainWindow()
{
    // The watcher goes first: its thread uses this window's members, and destroying a std::thread
    // that is still joinable would end the program.
    watcher_stop_->interrupt();
    port_watcher_.join();
    // close the devices first, so that running workers fail fast, then end the workers (they use
    // the panels) before the panels go
    close_devices();
    // Cleared only after close_devices(), which reads the tabs' settings through these pointers.
    // From here on, calls that still arrive, such as open_pair_changed() or route(), find null and
    // leave the tabs alone.
    packet_test_tab = nullptr;
    file_transfer_tab = nullptr;
    debug_log_tab = nullptr;
    rate_sweep_tab = nullptr;
    terminal_tab = nullptr;
    history_tab = nullptr;
    // pages_ is emptied before the first tab is deleted, so a tab that reports a change while it
    // goes makes the loops over pages_ run over nothing instead of over deleted tabs.
    for (const Page& page : std::exchange(pages_, {}))
        delete page.tab;
}

void MainWindow::add_page(QWidget* tab, const QString& title, Activity* activity)
{
    // a tab taller than the room it gets scrolls instead of squeezing its rows together
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // no Tab stop of its own, where the focus would show nowhere: Tab goes on to the page's fields
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setWidget(tab);
    area->viewport()->setAutoFillBackground(false);
    tab->setAutoFillBackground(false);
    notebook->addTab(area, title);
    // Three pointers per page: the tab itself, the scroll area the notebook really holds, and the
    // tab's activity, which the loops over pages_ allow to be null.
    pages_.push_back({tab, area, activity});
}

void MainWindow::apply_start_options(const AppOptions& options)
{
    // the ports of a simulator started for this window, ready to open: A sends, B receives
    if (options.port_a)
        panel_a->preset(QString::fromStdString(*options.port_a), Role::tx);
    if (options.port_b)
        panel_b->preset(QString::fromStdString(*options.port_b), Role::rx);
}

// Takes over the store and applies what it holds right away. With a null store nothing is loaded,
// and later saves are skipped.
void MainWindow::remember_in(std::unique_ptr<QSettings> store)
{
    settings_ = std::move(store);
    if (settings_)
        load_settings(*settings_);
}

// Collects the current state from the panels, four of the tabs and the remembered choices, without
// null checks: it must not be called once the destructor has cleared the tab pointers.
WindowSettings MainWindow::settings() const
{
    WindowSettings s;
    s.device_a = panel_a->settings();
    s.device_b = panel_b->settings();
    s.packet_test = packet_test_tab->settings();
    s.file_transfer = file_transfer_tab->settings();
    s.rate_sweep = rate_sweep_tab->settings();
    s.terminal = terminal_tab->settings();
    s.radio = choices_.radio();
    s.calibrations = choices_.calibrations();
    s.sweep_answers = choices_.answer_sets();
    s.geometry = saveGeometry();
    return s;
}

void MainWindow::apply(const WindowSettings& s)
{
    panel_a->apply(s.device_a);
    panel_b->apply(s.device_b);
    packet_test_tab->apply(s.packet_test);
    file_transfer_tab->apply(s.file_transfer);
    rate_sweep_tab->apply(s.rate_sweep);
    terminal_tab->apply(s.terminal);
    // Goes through set_radio_choice() and not straight to choices_, so that the built-in pair gets
    // the RSSI setting as well.
    set_radio_choice(s.radio);
    choices_.set_calibrations(s.calibrations);
    choices_.set_answer_sets(s.sweep_answers);
    // Must follow the calibrations set above, since the tab is to show the one remembered for the
    // open pair.
    packet_test_tab->refresh_calibration();
    if (!s.geometry.isEmpty())
        restoreGeometry(s.geometry);
    // Stored values that were refused are told in the hint line, in place of the usual hint.
    if (!s.refused.isEmpty()) {
        hint_label->setText(refused_note(s.refused));
        hint_label->setStyleSheet("color: #b35900;");
    }
}

void MainWindow::load_settings(QSettings& store)
{
    apply(read_settings(store));
}

void MainWindow::save_settings(QSettings& store) const
{
    write_settings(store, settings());
}

void MainWindow::set_services(std::unique_ptr<UiServices> services)
{
    services_ = std::move(services);
}

// Only an open panel counts. If both are open in the same role, panel A is returned and no panel
// is found for the other role, so open_link() gives no link.
PortPanel* MainWindow::find_panel(Role role) const
{
    for (PortPanel* panel : {panel_a, panel_b}) {
        if (panel->is_open() && panel->role() == role)
            return panel;
    }
    return nullptr;
}

PortPanel* MainWindow::get_tx_panel() const
{
    return find_panel(Role::tx);
}

PortPanel* MainWindow::get_rx_panel() const
{
    return find_panel(Role::rx);
}

void MainWindow::log_cleared()
{
    debug_log_tab->refresh(true);
}

void MainWindow::show_packet_records(std::shared_ptr<const PacketRecords> records, const QString& settings)
{
    debug_log_tab->set_packet_records(std::move(records), settings);
}

void MainWindow::show_slice_records(std::shared_ptr<const std::vector<history::PacketRecord>> slices,
                                    const QString& settings)
{
    debug_log_tab->set_slice_records(std::move(slices), settings);
}

bool MainWindow::role_open(Role role) const
{
    return find_panel(role) != nullptr;
}

// Index 0 is panel A and any other value is panel B. Null when that panel is closed.
std::shared_ptr<SerialDevice> MainWindow::open_device(int index) const
{
    PortPanel* panel = index == 0 ? panel_a : panel_b;
    return panel && panel->is_open() ? panel->device() : nullptr;
}

int MainWindow::tx_baud() const
{
    if (PortPanel* tx = get_tx_panel())
        if (auto device = tx->device())
            return device->baudrate();
    // With no open sender there is no rate to ask for, so callers get 115200.
    return 115200;
}

// Needs one open panel in each role, else returns null. The window keeps only a weak reference:
// the caller owns the link, and it stops receiving bytes once the caller lets go of it.
std::shared_ptr<DeviceLink> MainWindow::open_link()
{
    PortPanel* tx = get_tx_panel();
    PortPanel* rx = get_rx_panel();
    if (!tx || !rx)
        return nullptr;
    // the panels, not their devices: a device may be closed or opened again during a run
    auto link = std::make_shared<DeviceLink>([tx] { return tx->device(); }, [rx] { return rx->device(); });
    std::lock_guard lock(links_mutex_);
    // Links whose owners are gone are cleared out here, so the list does not grow from run to run.
    std::erase_if(links_, [](const auto& l) { return l.second.expired(); });
    // Filed under the receiving panel, so route() delivers what RX reads and not what arrives at
    // the TX port.
    links_.emplace_back(rx, link);
    return link;
}

void MainWindow::edit_radio()
{
    RadioDialog dialog(this, choices_.radio());
    if (dialog.exec() == QDialog::Accepted)
        set_radio_choice(dialog.choice());
}

void MainWindow::edit_sim_channel()
{
    auto* dialog = new SimChannelDialog(this, *this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        for (PortPanel* panel : {panel_a, panel_b})
            panel->show_port_description();
    });
    // open() returns at once, unlike the exec() in edit_radio(), so the dialog must live on the
    // heap and delete itself on closing. The port descriptions are therefore renewed in the
    // accepted handler and not after this line.
    dialog->open();
}

void MainWindow::set_radio_choice(const RadioChoice& choice)
{
    choices_.set_radio(choice);
    // the built-in pair's receiving module is set like the real one
    set_builtin_rssi_byte(choice.rssi_byte);
}

namespace {

// the open TX and RX devices' ports and the TX baud rate
struct OpenPair {
    QString tx, rx;
    int baud = 0;
};

// Holds both devices while it reads them, and tests them as well as the panels: a device may be
// missing although its panel was found.
std::optional<OpenPair> open_pair(PortPanel* tx, PortPanel* rx)
{
    if (!tx || !rx)
        return std::nullopt;
    auto t = tx->device();
    auto r = rx->device();
    if (!t || !r)
        return std::nullopt;
    return OpenPair{QString::fromStdString(t->port()), QString::fromStdString(r->port()), t->baudrate()};
}

// a port as the calibrations remember it, the same in either language
QString identity(const QString& port)
{
    return QString::fromStdString(port_identity(port.toStdString()));
}

}  // namespace

void MainWindow::open_pair_changed()
{
    const auto pair = open_pair(get_tx_panel(), get_rx_panel());
    // The new pair is stored before the tab refreshes, as adapter ports' identities, not their
    // shown names, plus the TX baud rate. With either side closed it is set to none.
    choices_.set_open_pair(pair ? std::optional<PortPair>({identity(pair->tx), identity(pair->rx), pair->baud})
                                : std::nullopt);
    if (packet_test_tab)
        packet_test_tab->refresh_calibration();
}

std::optional<AdapterDelay> MainWindow::adapter_delay() const
{
    const auto pair = open_pair(get_tx_panel(), get_rx_panel());
    if (!pair)
        return std::nullopt;
    // Looked up by sender, receiver and baud rate, so changing the rate asks for a different
    // calibration.
    return choices_.calibration(identity(pair->tx), identity(pair->rx), pair->baud);
}

void MainWindow::set_adapter_delay(const std::optional<AdapterDelay>& delay)
{
    const auto pair = open_pair(get_tx_panel(), get_rx_panel());
    if (!pair)
        return;
    choices_.set_calibration(identity(pair->tx), identity(pair->rx), pair->baud, delay);
    // Written to the store right away instead of waiting for the window to close.
    if (settings_)
        save_settings(*settings_);
}

QString MainWindow::port_pair() const
{
    const auto pair = open_pair(get_tx_panel(), get_rx_panel());
    if (!pair)
        return {};
    // For example "COM3 → COM4 @ 115200", sender first; empty when the pair is not open.
    return QStringLiteral("%1 → %2 @ %3").arg(pair->tx, pair->rx).arg(pair->baud);
}

// Adds what the tab that made the run does not fill in. Without an open pair the baud rate and
// ports stay as they came; a radio or label the record already has is kept.
history::RunRecord MainWindow::completed_run(history::RunRecord record) const
{
    if (const auto pair = open_pair(get_tx_panel(), get_rx_panel())) {
        record.baud = pair->baud;
        record.ports = {history::describe_port("tx", pair->tx.toStdString()),
                        history::describe_port("rx", pair->rx.toStdString())};
        // a simulator replaying a stored run: the run is a replay of it
        if (const auto replayed = replay_between(pair->tx.toStdString(), pair->rx.toStdString())) {
            record.settings.emplace_back("replay_of", *replayed);
            if (record.label.empty())
                record.label = tr("重播%1").arg(QString::fromStdString(*replayed)).toStdString();
        }
    }
    // the radio the tabs were set for, where the run did not name its own (a sweep does)
    if (record.radio.empty() && choices_.radio().radio)
        record.radio = history::radio_texts(*choices_.radio().radio);
    record.program_version = LORA_VERSION;
    record.machine = history::machine_name();
    return record;
}

std::string MainWindow::keep_run(history::RunRecord record)
{
    record = completed_run(std::move(record));
    // Taken after the record is completed, so that it describes what is stored, and before the
    // record is moved into the writer, after which it could not be read.
    std::string identity = history::run_identity(record);
    // what the writer found comes back to the UI thread; a window already gone hears nothing
    QPointer<MainWindow> window(this);
    history_writer().save(std::move(record), [window](const history::SaveResult& r) {
        // Queued on qApp, which outlives the window, rather than on the window itself. Whether the
        // window still exists is asked inside the queued call, on the UI thread, where it cannot
        // be destroyed between the test and the use.
        QMetaObject::invokeMethod(
            qApp, [window, r] {
                if (window)
                    window->tell_history(r);
            },
            Qt::QueuedConnection);
    });
    return identity;
}

history::HistoryWriter& MainWindow::history_writer()
{
    // The writer is made on first use and then kept, so a bad location in the environment is
    // warned about once and not at every run. The test has no lock: calls must all come from the
    // UI thread.
    if (!history_) {
        const auto from_environment = history::history_location_from_environment();
        history::HistoryLocation where;
        if (from_environment) {
            where = *from_environment;
        } else {
            services().warning(tr("歷史紀錄"),
                               tr("%1;改用預設的歷史紀錄檔").arg(QString::fromStdString(from_environment.why())));
            where.path = history::default_history_path();
        }
        history_ = std::make_unique<history::HistoryWriter>(where);
    }
    return *history_;
}

void MainWindow::use_history(std::function<void(const history::HistoryAccess&)> job)
{
    QPointer<MainWindow> window(this);
    history_writer().use([window, job = std::move(job)](const history::HistoryAccess& a) {
        // The job runs first, and the notice is copied into the queued call because the access
        // object is only lent for the length of this callback.
        job(a);
        if (a.notice.kind != history::OpenNotice::Kind::none)
            QMetaObject::invokeMethod(
                qApp, [window, notice = a.notice] {
                    if (window)
                        window->tell_notice(notice);
                },
                Qt::QueuedConnection);
    });
}

void MainWindow::tell_notice(const history::OpenNotice& notice)
{
    // Fills %1 with the name the old file was kept under and %2 with the reason. Kinds other than
    // damaged and locked show nothing.
    const auto set_aside = [&notice](const QString& what) {
        return what.arg(QString::fromStdString(notice.set_aside), QString::fromStdString(notice.detail));
    };
    if (notice.kind == history::OpenNotice::Kind::damaged)
        services().warning(tr("歷史紀錄"), set_aside(tr("歷史紀錄檔已損壞,已改名為 %1 保留,並開始新的紀錄檔 (%2)")));
    else if (notice.kind == history::OpenNotice::Kind::locked)
        services().warning(tr("歷史紀錄"), set_aside(tr("歷史紀錄檔被其他程式鎖住,已改名為 %1 保留,並開始新的紀錄檔 (%2)")));
}

void MainWindow::tell_history(const history::SaveResult& r)
{
    tell_notice(r.notice);
    // A positive id means the run is in the history. Otherwise kept_in tells the two failures
    // apart: filled, the run was saved to a file that can be imported later; empty, it was not
    // kept at all.
    if (r.id > 0) {
        // the 歷史紀錄 tab lists the new run
        if (history_tab)
            history_tab->run_stored();
        return;
    }
    if (!r.kept_in.empty())
        services().error(tr("歷史紀錄"), tr("這次的結果無法存入歷史紀錄 (%1);已存成 %2,可用 lora-uart-cli history import 匯入")
                                             .arg(QString::fromStdString(r.why), QString::fromStdString(r.kept_in)));
    else
        services().error(tr("歷史紀錄"),
                         tr("這次的結果無法存入歷史紀錄,也無法存成檔案: %1").arg(QString::fromStdString(r.why)));
}

// The first running activity in tab order, whether or not it holds the devices; an empty text
// means nothing runs. F5 and closing the window both depend on this.
QString MainWindow::running_activity() const
{
    for (const Page& page : pages_)
        if (page.activity && page.activity->running())
            return page.activity->activity_name();
    return {};
}

void MainWindow::activity_changed()
{
    const Activity* busy = nullptr;
    for (const Page& page : pages_)
        if (page.activity && page.activity->running() && page.activity->holds_devices())
            busy = page.activity;
    // bytes that arrive between activities (a boot banner, a reply) are the terminal's
    terminal_listens_ = busy == nullptr || busy == terminal_tab;
    // Stays empty when no activity holds the devices. That empty reason is passed on below too, so
    // a tab blocked earlier hears of the change.
    const QString why =
        busy ? tr("「%1」正在進行: 一次只能進行一項工作 (它們共用同一條連線)").arg(busy->activity_name()) : QString();
    for (const Page& page : pages_)
        if (page.activity && page.activity != busy && page.activity->holds_devices())
            page.activity->set_start_blocked(why);
}

void MainWindow::open_guide()
{
    const QString url = footer_url();
    // The order matters: an empty address ends here before anything is opened, and the message
    // below appears only when opening failed.
    if (url.isEmpty() || services_->open_url(url))
        return;
    const QUrl address(url);
    services_->information(tr("使用說明"), tr("這台電腦沒有設定可以開啟使用說明的瀏覽器。請用瀏覽器自行開啟:\n%1")
                                               .arg(address.isLocalFile() ? shown_path(address.toLocalFile()) : url));
}

void MainWindow::stop_activity()
{
    // Asks every running activity to stop, including one that does not hold the devices.
    for (const Page& page : pages_)
        if (page.activity && page.activity->running())
            page.activity->stop_activity();
}

void MainWindow::start_shown_activity()
{
    if (!running_activity().isEmpty())
        return;
    // Compared by scroll area, because that is the widget add_page() gave the notebook; the tab
    // inside it would never match.
    for (const Page& page : pages_)
        if (page.activity && page.shown == notebook->currentWidget())
            page.activity->start_activity();
}

void MainWindow::route(PortPanel* panel, const Bytes& data)
{
    if (terminal_listens_ && terminal_tab)
        terminal_tab->received(panel == panel_a ? 0 : 1, data);
    // Guards links_ against open_link(), which removes and adds entries. Locking the weak pointer
    // below keeps a link alive until its bytes are delivered, even if its owner drops it
    // meanwhile.
    std::lock_guard lock(links_mutex_);
    for (const auto& [listening, weak] : links_) {
        if (listening != panel)
            continue;
        if (auto link = weak.lock())
            link->deliver(data);
    }
}

// Bytes delivered to this panel's links but not yet taken by a run. A panel no live link listens
// to, such as the sender's, gives 0.
std::size_t MainWindow::backlog(PortPanel* panel) const
{
    std::size_t bytes = 0;
    std::lock_guard lock(links_mutex_);
    for (const auto& [listening, weak] : links_) {
        if (listening != panel)
            continue;
        if (auto link = weak.lock())
            bytes += link->pending_bytes();
    }
    return bytes;
}

void MainWindow::refresh_counters()
{
    panel_a->update_stat_display(backlog(panel_a));
    panel_b->update_stat_display(backlog(panel_b));
}

void MainWindow::close_devices()
{
    if (closed_)
        return;
    // closeEvent() and the destructor both come here; the flag makes the second call do nothing,
    // so the settings are saved once, and before the panels are closed.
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
    const QString activity = running_activity();
    // The question is asked only while something runs. Answering no keeps the window, its devices
    // and the activity as they are.
    if (!activity.isEmpty() &&
        !services_->question(tr("關閉視窗"), tr("「%1」正在進行。要中斷它並關閉視窗嗎?").arg(activity))) {
        event->ignore();
        return;
    }
    close_devices();
    event->accept();
}

}  // namespace lora::gui
