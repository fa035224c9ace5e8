#include "packet_test_tab.h"

#include "debug_log_tab.h"
#include "main_window.h"
#include "serial_lib/device/call_queue.h"
#include "port_panel.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/base/format.h"
#include "ui_services.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace lora::gui {

namespace {
// the start button's caption while the RX line settles before the first packet
constexpr const char* SETTLING_CAPTION = QT_TRANSLATE_NOOP("PacketTestTab", "等待線路安靜...");
}  // namespace

PacketTestTab::PacketTestTab(QWidget* parent, MainWindow* app)
    : QWidget(parent), app_(app), ui_calls_(new CallQueue(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(6);
    size_combo_ = new QComboBox(this);
    size_combo_->addItems({"4", "8", "16", "32"});
    size_combo_->setMinimumContentsLength(6);
    size_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    count_edit_ = new QLineEdit("50", this);
    count_edit_->setFixedWidth(char_width(count_edit_, 8) + 12);
    interval_edit_ = new QLineEdit("100", this);
    interval_edit_->setFixedWidth(char_width(interval_edit_, 8) + 12);
    start_button_ = new QPushButton(tr("開始測試"), this);
    row->addWidget(new QLabel(tr("封包大小 (bytes):"), this));
    row->addWidget(size_combo_);
    row->addSpacing(10);
    row->addWidget(new QLabel(tr("送出數量:"), this));
    row->addWidget(count_edit_);
    row->addSpacing(10);
    row->addWidget(new QLabel(tr("間隔 (ms):"), this));
    row->addWidget(interval_edit_);
    row->addSpacing(10);
    row->addWidget(start_button_);
    row->addStretch(1);
    layout->addLayout(row);

    auto* hint = new QLabel(
        tr("建議先用 4 byte 測試連線是否正常,若成功率不佳再逐步放大到 8/16/32 byte,"
        "藉此判斷問題是出在封包大小(airtime/切片)還是整體連線。\n"
        "注意: 封包測試與檔案傳輸共用同一條實體線路,請不要同時進行,否則兩邊的資料會在傳輸過程中互相干擾。"),
        this);
    hint->setStyleSheet("color: #666;");
    hint->setWordWrap(true);
    hint->setMaximumWidth(760);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addSpacing(4);
    layout->addWidget(hint);
    layout->addSpacing(12);

    auto* stats = new QGroupBox(tr("即時統計"), this);
    auto* stats_layout = new QVBoxLayout(stats);
    stats_layout->setContentsMargins(10, 10, 10, 10);
    stats_layout->setSpacing(4);
    summary_ = new QLabel(tr("尚未開始測試"), stats);
    QFont f = summary_->font();
    f.setPointSize(12);
    f.setBold(true);
    summary_->setFont(f);
    detail_ = new QLabel(stats);
    detail_->setStyleSheet("color: #666;");
    stats_layout->addWidget(summary_);
    stats_layout->addWidget(detail_);
    // the link's timing: periods, one-way delays, trend, and whether the link keeps up
    timing_ = new QLabel(stats);
    timing_->setStyleSheet("color: #666;");
    timing_->setWordWrap(true);
    stats_layout->addWidget(timing_);
    layout->addWidget(stats);
    layout->addStretch(1);

    connect(size_combo_, &QComboBox::activated, this, [this] { _reset_counters(); });
    connect(start_button_, &QPushButton::clicked, this, [this] { start_test(); });
}

PacketTestTab::~PacketTestTab()
{
    stop_worker();
}

void PacketTestTab::stop_worker()
{
    if (interrupter_)
        interrupter_->interrupt();
    if (worker_.joinable())
        worker_.join();
}

void PacketTestTab::_reset_counters()
{
    counter_.reset(static_cast<std::size_t>(size_combo_->currentText().toInt()));
    sent_count = 0;
    _refresh_stat_label();
}

void PacketTestTab::size_restored()
{
    if (!_testing)
        counter_.reset(static_cast<std::size_t>(size_combo_->currentText().toInt()));
}

void PacketTestTab::_refresh_stat_label()
{
    const long long sent = sent_count.load();
    summary_->setText(QString::fromStdString(counter_.summary(sent)));
    detail_->setText(QString::fromStdString(counter_.detail(sent)));
    // the timing line sorts the delays: at most four times a second while packets pour in,
    // and always for the final word
    const double now = monotonic_seconds();
    if (!counter_.finished() && _listening && now - timing_refreshed_ < 0.25)
        return;
    timing_refreshed_ = now;
    const TimingSummary t = counter_.timing(sent_packets_);
    timing_->setText(sent > 0 || t.samples > 0 ? QString::fromStdString(format_timing(t)) : QString());
}

void PacketTestTab::start_test()
{
    if (_testing)
        return;
    PortPanel* tx = app_->get_tx_panel();
    if (!tx) {
        app_->services().warning(tr("提醒"), tr("請先開啟一個角色設為 TX 的裝置"));
        return;
    }
    if (!app_->get_rx_panel()) {
        app_->services().warning(tr("提醒"), tr("請先開啟一個角色設為 RX 的裝置(同一台 PC 上另一個裝置)"));
        return;
    }
    const auto size = parse_decimal(size_combo_->currentText().toStdString());
    const auto count = parse_decimal(count_edit_->text().toStdString());
    const auto interval_ms = parse_decimal(interval_edit_->text().toStdString());
    // a negative interval is refused like letters: a pause cannot be negative
    if (!size || !count || !interval_ms || *interval_ms < 0) {
        app_->services().warning(tr("提醒"), tr("數量/間隔請輸入數字"));
        return;
    }

    _reset_counters();
    sent_packets_.clear();
    app_->debug_logger->clear();
    app_->debug_log_tab->refresh(true);

    // nothing received counts until the RX line has settled (the worker says when)
    listen_from_ = std::numeric_limits<double>::infinity();
    listen_until_ = std::numeric_limits<double>::infinity();
    _testing = true;
    _listening = true;
    start_button_->setEnabled(false);
    start_button_->setText(tr(SETTLING_CAPTION));

    stop_worker();  // the previous worker has finished its work; let its thread go
    interrupter_ = std::make_unique<Interrupter>();
    worker_ = std::thread(&PacketTestTab::run_worker, this, tx, app_->get_rx_panel(),
                          TestSendPlan{*size, *count, static_cast<double>(*interval_ms) / 1000.0});
}

void PacketTestTab::run_worker(PortPanel* tx, PortPanel* rx, TestSendPlan plan)
{
    // the panels' devices are looked up each time: they may be closed or reopened meanwhile
    TestOutcome outcome = run_packet_test(
        [tx] { return tx->serial_pair(); }, [rx] { return rx->serial_pair(); }, plan,
        *app_->debug_logger, sent_count, sent_packets_, *interrupter_, [this](double from) {
            listen_from_ = from;
            ui_calls_->post([this] { start_button_->setText(tr("測試中...")); });
        });
    listen_until_ = monotonic_seconds();
    ui_calls_->post([this, outcome] { finish_test(outcome); });
}

void PacketTestTab::finish_test(TestOutcome outcome)
{
    // chunks that arrived before the end but still wait in the window's queue come first
    const double until = listen_until_;
    if (app_->has_incoming_until(until)) {
        QTimer::singleShot(30, this, [this, outcome] { finish_test(outcome); });
        return;
    }
    counter_.finish(std::move(outcome));
    _testing = false;
    _listening = false;
    _refresh_stat_label();
    start_button_->setEnabled(true);
    start_button_->setText(tr("開始測試"));
}

void PacketTestTab::handle_incoming(PortPanel* panel, const Bytes& data, const Stamp& arrival)
{
    if (!_listening)
        return;
    if (arrival.mono < listen_from_ || arrival.mono > listen_until_)
        return;
    PortPanel* rx = app_->get_rx_panel();
    if (!rx || panel != rx)
        return;
    const std::vector<CountedPacket> packets = counter_.feed(data, arrival, sent_packets_);
    if (packets.empty())
        return;
    for (const CountedPacket& p : packets)
        log_received(*app_->debug_logger, p);
    _refresh_stat_label();
}

}  // namespace lora::gui
