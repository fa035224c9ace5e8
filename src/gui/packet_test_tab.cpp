#include "packet_test_tab.h"

#include "field_help.h"
#include "port_panel.h"
#include "tab_host.h"
#include "ui_services.h"

#include "serial_lib/base/format.h"
#include "serial_lib/device/call_queue.h"
#include "serial_lib/device/device_link.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/packet_test_texts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

namespace lora::gui {

namespace {
// the start button while a test runs
constexpr const char* STOP_CAPTION = QT_TRANSLATE_NOOP("PacketTestTab", "停止測試");
constexpr const char* START_TIP = QT_TRANSLATE_NOOP("PacketTestTab", "送出編號的測試封包並在 RX 端計數 (F5)");
}  // namespace

PacketTestTab::PacketTestTab(QWidget* parent, TabHost& host)
    : QWidget(parent), host_(host), ui_calls_(new CallQueue(this))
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
    start_anyway_button_ = new QPushButton(tr("仍要開始"), this);
    start_anyway_button_->setToolTip(
        tr("RX 線路一直有資料進來(可能是上一次測試的封包還在模組裡)。仍要開始的話,結果會註明線路沒有安靜下來。"));
    start_anyway_button_->setVisible(false);
    size_combo_->setToolTip(tr("每個測試封包的大小: 4、8、16 或 32 bytes (含 3 bytes 的編號與檢查碼)"));
    count_edit_->setToolTip(tr("要送出的封包數,1 以上"));
    interval_edit_->setToolTip(tr("每包送出後暫停多久,ms (0 以上,可有小數);應不小於模組送出一包的 airtime"));
    start_button_->setToolTip(tr(START_TIP));
    row->addWidget(buddy_label(tr("封包大小 (bytes):"), size_combo_, 'Z', this));
    row->addWidget(size_combo_);
    row->addSpacing(10);
    row->addWidget(buddy_label(tr("送出數量:"), count_edit_, 'N', this));
    row->addWidget(count_edit_);
    row->addSpacing(10);
    row->addWidget(buddy_label(tr("間隔 (ms):"), interval_edit_, 'I', this));
    row->addWidget(interval_edit_);
    row->addSpacing(10);
    row->addWidget(start_button_);
    row->addWidget(start_anyway_button_);
    row->addStretch(1);
    layout->addLayout(row);

    auto* hint = new QLabel(
        tr("建議先用 4 byte 測試連線是否正常,若成功率不佳再逐步放大到 8/16/32 byte,"
           "藉此判斷問題是出在封包大小(airtime/切片)還是整體連線。\n"
           "注意: 封包測試與檔案傳輸共用同一條實體線路,請不要同時進行,否則兩邊的資料會在傳輸過程中互相干擾。"),
        this);
    hint->setStyleSheet("color: #666;");
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addSpacing(4);
    layout->addLayout(wrapped_row(hint, 760));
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
    summary_->setWordWrap(true);
    detail_ = new QLabel(stats);
    detail_->setStyleSheet("color: #666;");
    detail_->setWordWrap(true);
    stats_layout->addWidget(summary_);
    stats_layout->addWidget(detail_);
    // the link's timing: periods, one-way delays, growth, and whether the link keeps up
    timing_ = new QLabel(stats);
    timing_->setStyleSheet("color: #666;");
    timing_->setWordWrap(true);
    stats_layout->addWidget(timing_);
    layout->addWidget(stats);
    layout->addStretch(1);

    connect(size_combo_, &QComboBox::activated, this, [this] { show_zero_counts(); });
    connect(start_button_, &QPushButton::clicked, this, [this] {
        // a double click does not start a test and stop it again
        if (!toggle_guard_.too_soon())
            running() ? stop_test() : start_test();
    });
    connect(start_anyway_button_, &QPushButton::clicked, this, [this] { start_anyway(); });
}

PacketTestTab::~PacketTestTab()
{
    stop_worker();
}

void PacketTestTab::stop_worker()
{
    if (run_) {
        // the window goes: nothing more is sent, nothing more waited for
        run_->cancel();
        run_->cancel();
    }
    if (worker_.joinable())
        worker_.join();
}

PacketTestSettings PacketTestTab::settings() const
{
    return {size_combo_->currentText(), count_edit_->text(), interval_edit_->text()};
}

void PacketTestTab::apply(const PacketTestSettings& s)
{
    if (size_combo_->findText(s.size) >= 0)
        size_combo_->setCurrentText(s.size);
    count_edit_->setText(s.count);
    interval_edit_->setText(s.interval);
}

void PacketTestTab::show_zero_counts()
{
    if (running())
        return;
    summary_->setText(QString::fromStdString(format_summary(0, 0, 0, 0, 0.0)));
    detail_->clear();
    timing_->clear();
}

void PacketTestTab::set_fields_enabled(bool enabled)
{
    // a size, count or interval changed during a test would no longer describe its packets
    for (QWidget* w : {static_cast<QWidget*>(size_combo_), static_cast<QWidget*>(count_edit_),
                       static_cast<QWidget*>(interval_edit_)})
        w->setEnabled(enabled);
}

void PacketTestTab::set_start_blocked(const QString& why)
{
    blocked_ = why;
    if (running())
        return;
    start_button_->setEnabled(why.isEmpty());
    start_button_->setToolTip(why.isEmpty() ? tr(START_TIP) : why);
}

void PacketTestTab::stop_test()
{
    if (!run_)
        return;
    run_->cancel();
    toggle_guard_.toggled();
    if (++stops_ == 1) {
        start_button_->setText(tr("立即結束"));
        start_button_->setToolTip(tr("不再等待途中的封包,立即結束 (Esc)"));
    } else {
        start_button_->setText(tr("結束中..."));
        start_button_->setEnabled(false);
    }
}

void PacketTestTab::start_test()
{
    if (running() || !blocked_.isEmpty())
        return;
    if (!host_.role_open("TX")) {
        host_.services().warning(tr("提醒"), tr("請先開啟一個角色設為 TX 的裝置"));
        return;
    }
    if (!host_.role_open("RX")) {
        host_.services().warning(tr("提醒"), tr("請先開啟一個角色設為 RX 的裝置(同一台 PC 上另一個裝置)"));
        return;
    }
    const auto size = parse_decimal(size_combo_->currentText().toStdString());
    const auto count = parse_decimal(count_edit_->text().toStdString());
    // decimals as the sweep gives its answers; a negative pause is refused like letters
    const auto interval_ms = parse_ms(interval_edit_->text());
    if (!size || !count || !interval_ms) {
        host_.services().warning(tr("提醒"), tr("數量/間隔請輸入數字"));
        return;
    }
    link_ = host_.open_link();
    if (!link_)
        return;

    // the rows of earlier runs stay; the log's statistics start over at this mark
    host_.log().mark(tr("封包測試 %1: %2 bytes × %3 包, 間隔 %4 ms")
                         .arg(QTime::currentTime().toString("HH:mm:ss"))
                         .arg(*size)
                         .arg(*count)
                         .arg(interval_edit_->text().trimmed())
                         .toStdString());
    host_.log_cleared();
    show_zero_counts();
    stops_ = 0;
    toggle_guard_.toggled();
    host_.activity_started(this, tr("封包測試"));
    start_button_->setText(tr(STOP_CAPTION));
    start_button_->setToolTip(tr("停止送出,等待途中的封包後結束 (Esc)"));
    set_fields_enabled(false);

    PacketTestPlan plan;
    plan.size = *size;
    plan.count = *count;
    plan.interval = *interval_ms / 1000.0;
    run_ = std::make_unique<PacketTestRun>(*link_, plan, &host_.log());
    run_->on_report = [this](const PacketTestReport& r) {
        if (r.phase != RunPhase::finished)
            ui_calls_->post([this, r] { show_report(r); });
    };
    worker_ = std::thread([this, run = run_.get()] {
        const PacketTestReport final = run->run();
        ui_calls_->post([this, final] { finish(final); });
    });
}

void PacketTestTab::start_anyway()
{
    if (run_)
        run_->start_anyway();
    start_anyway_button_->setVisible(false);
}

void PacketTestTab::show_report(const PacketTestReport& r)
{
    if (!run_)
        return;  // a report that came after the final word
    report_ = r;
    const bool settling = r.phase == RunPhase::settling;
    if (stops_ == 0)
        start_button_->setText(tr(STOP_CAPTION));
    // the line has been busy for a while: the user may start all the same
    start_anyway_button_->setVisible(settling && r.settle_waited >= 1.0);
    summary_->setText(QString::fromStdString(r.summary));
    detail_->setText(QString::fromStdString(r.detail));
    if (!settling)
        timing_->setText(QString::fromStdString(r.timing_text));
}

void PacketTestTab::finish(const PacketTestReport& r)
{
    if (worker_.joinable())
        worker_.join();
    run_.reset();
    link_.reset();
    report_ = r;
    summary_->setText(QString::fromStdString(r.summary));
    detail_->setText(QString::fromStdString(r.detail));
    timing_->setText(QString::fromStdString(r.timing_text));
    start_anyway_button_->setVisible(false);
    set_fields_enabled(true);
    start_button_->setText(tr("開始測試"));
    start_button_->setEnabled(blocked_.isEmpty());
    start_button_->setToolTip(blocked_.isEmpty() ? tr(START_TIP) : blocked_);
    host_.activity_ended(this);
}

}  // namespace lora::gui
