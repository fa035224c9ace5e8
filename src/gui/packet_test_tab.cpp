/*
 * Sends numbered test packets from a TX port, counts them at an RX port, and shows, exports and
 * records what came of it. start_test() and calibrate() each build a plan and hand it to
 * begin_run(), which opens the link, clears the old figures and puts a PacketTestRun on worker_.
 * While it goes, packets feed a shared LiveHistory that a timer draws through show_live(), and
 * reports are posted to show_report(). finish() then frees the run, unlocks the fields and stores
 * the record. calibrating_ holds the packet size during a calibration and is empty otherwise, so
 * it also tells the two kinds of run apart.
 */
#include "packet_test_tab.h"

#include "layouts.h"
#include "air_line.h"
#include "field_help.h"
#include "link_words.h"
#include "live_chart.h"
#include "port_panel.h"
#include "shared_choices.h"
#include "start_checks.h"
#include "tab_host.h"
#include "ui_services.h"

#include "serial_lib/base/format.h"
#include "serial_lib/device/device_link.h"
#include "serial_lib/history/channel_model.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/log/csv_stream.h"
#include "serial_lib/packet_test/adapter_calibration.h"
#include "serial_lib/packet_test/live_history.h"
#include "serial_lib/packet_test/packet_test_plan.h"
#include "serial_lib/packet_test/packet_test_texts.h"
#include "serial_lib/base/utf8_path.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <limits>
#include <utility>

namespace lora::gui {

namespace {
// the start button while a test runs
constexpr const char* STOP_CAPTION = QT_TRANSLATE_NOOP("PacketTestTab", "停止測試");
// Marked for translation here and passed through tr() where it is used: the constructor,
// set_start_blocked() and finish() all put this same tip back on the button.
constexpr const char* START_TIP = QT_TRANSLATE_NOOP("PacketTestTab", "送出編號的測試封包並在 RX 端計數 (F5)");
// a field's text alone, checked by the plan's own rule
std::optional<FieldError> packet_test_field_error(PlanField field, const std::string& text)
{
    // All four start unset and the switch fills one, so an error in another field cannot be
    // reported against this one.
    PacketTestFields fields{std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    switch (field) {
    case PlanField::size:
        fields.size = text;
        break;
    case PlanField::count:
        fields.count = text;
        break;
    case PlanField::interval:
        fields.interval_ms = text;
        break;
    default:
        // an empty time is no limit
        if (QString::fromStdString(text).trimmed().isEmpty())
            return std::nullopt;
        // A blank time has returned by now, as start_test() also leaves a blank duration unset
        // instead of passing an empty text to the plan.
        fields.duration = text;
        break;
    }
    // Only the error is of use here; the plan made from a single field is thrown away.
    return packet_test_plan(fields).error;
}
}  // namespace

PacketTestTab::PacketTestTab(QWidget* parent, TabHost& host)
    : QWidget(parent), host_(host)
{
    auto* layout = padded_column(this, 0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(6);
    size_combo_ = new QComboBox(this);
    size_combo_->addItems({"4", "8", "16", "32"});
    size_combo_->setMinimumContentsLength(3);
    size_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    count_edit_ = new QLineEdit("50", this);
    count_edit_->setFixedWidth(char_width(count_edit_, 7) + 12);
    interval_edit_ = new QLineEdit("100", this);
    interval_edit_->setFixedWidth(char_width(interval_edit_, 6) + 12);
    duration_edit_ = new QLineEdit(this);
    duration_edit_->setPlaceholderText(tr("不限"));
    // The wider of six characters and the placeholder, so a longer translation of the placeholder
    // is still readable in full.
    duration_edit_->setFixedWidth(
        std::max(char_width(duration_edit_, 6), duration_edit_->fontMetrics().horizontalAdvance(duration_edit_->placeholderText())) + 12);
    start_button_ = new QPushButton(tr("開始測試"), this);
    start_anyway_button_ = tipped_button(
        tr("仍要開始"), tr("RX 線路一直有資料進來(可能是上一次測試的封包還在模組裡)。仍要開始的話,結果會註明線路沒有安靜下來。"),
        this);
    // Stays hidden until show_report() sees the run waiting a second or more for a quiet line.
    start_anyway_button_->setVisible(false);
    calibrate_button_ = tipped_button(
        tr("校正..."), tr("拿掉模組、把兩個轉接器 TX→RX 直接對接,量出轉接器本身的延遲 (200 包);之後這一對連接埠的延遲會扣掉它"),
        this);
    clear_calibration_button_ = tipped_button(tr("清除校正"), tr("忘記這一對連接埠的校正,延遲照量到的顯示"), this);
    clear_calibration_button_->setVisible(false);
    size_combo_->setToolTip(tr("每個測試封包的大小: 4、8、16 或 32 bytes (含 3 bytes 的編號與檢查碼)"));
    count_edit_->setToolTip(tr("要送出的封包數;0 表示一直送到按停止或到達測試時間"));
    duration_edit_->setToolTip(tr("測試多久: 例如 90s、30m、8h、1h30m (只寫數字是秒);空白表示不限。和送出數量一起時,先到者為準"));
    interval_edit_->setToolTip(tr("從一包開始送出到下一包開始的時間,ms (0 以上,可有小數);應不小於模組送出一包的 airtime"));
    start_button_->setToolTip(tr(START_TIP));
    add_labelled(row,
                 {{tr("封包大小 (bytes):"), size_combo_, 'Z'},
                  {tr("送出數量:"), count_edit_, 'N'},
                  {tr("間隔 (ms):"), interval_edit_, 'I'},
                  {tr("時間:"), duration_edit_, 'T'}},
                 this, 6);
    row->addWidget(start_button_);
    row->addWidget(start_anyway_button_);
    row->addStretch(1);
    layout->addLayout(row);
    // The air time line gets functions instead of the widgets: it reads the size and the interval
    // as they stand when it asks, and writes an interval back through the last one. That write
    // goes through setText(), so it fires textChanged like typing does, which refreshes this line
    // and clears the figures of a finished run.
    air_ = new AirLine(
        this, host_, [this] { return parse_decimal(size_combo_->currentText().toStdString()); },
        [this] { return parse_ms(interval_edit_->text()); },
        [this](double ms) { interval_edit_->setText(QString::fromStdString(format_number(ms))); });
    layout->addSpacing(4);
    layout->addWidget(air_);
    // currentTextChanged also fires when apply() selects a size from code, so the air time follows
    // restored settings as well as the user's choice.
    connect(size_combo_, &QComboBox::currentTextChanged, this, [this] { air_->refresh(); });
    connect(interval_edit_, &QLineEdit::textChanged, this, [this] { air_->refresh(); });
    // The same fields and the same check are given to ready_to_start() in start_test(), so what is
    // marked while typing and what is refused at the start follow one rule.
    watch_fields(this, typed_fields(), packet_test_field_error);

    auto* hint = new QLabel(
        tr("建議先用 4 byte 測試連線是否正常,若成功率不佳再逐步放大到 8/16/32 byte,"
           "藉此判斷問題是出在封包大小(airtime/切片)還是整體連線。\n"
           "注意: 封包測試與檔案傳輸共用同一條實體線路,請不要同時進行,否則兩邊的資料會在傳輸過程中互相干擾。"),
        this);
    hint->setStyleSheet("color: #666;");
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addSpacing(4);
    layout->addLayout(wrapped_row(hint, 760));
    layout->addSpacing(6);

    auto* stats = new QGroupBox(tr("即時統計"), this);
    auto* stats_layout = new QVBoxLayout(stats);
    stats_layout->setContentsMargins(10, 6, 10, 6);
    stats_layout->setSpacing(2);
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
    // beside it, the calibration that takes the adapters' own delay off its delays
    auto* timing_row = spaced_row(8);
    timing_row->addWidget(timing_, 1);
    auto* calibration_column = new QVBoxLayout;
    calibration_column->setSpacing(2);
    calibration_column->addWidget(calibrate_button_);
    calibration_column->addWidget(clear_calibration_button_);
    calibration_column->addStretch(1);
    timing_row->addLayout(calibration_column);
    stats_layout->addLayout(timing_row);
    // read at arm's length during a walking test
    last_good_ = new QLabel(stats);
    QFont big = last_good_->font();
    big.setPointSize(20);
    big.setBold(true);
    last_good_->setFont(big);
    last_good_->setWordWrap(true);  // beside the exports: the smallest window breaks it rather than scroll sideways
    rolling_ = new QLabel(stats);
    rolling_->setStyleSheet("color: #333;");
    rolling_->setWordWrap(true);
    layout->addWidget(stats);
    layout->addSpacing(8);

    chart_ = new LiveChart(this);
    layout->addWidget(chart_, 1);
    png_button_ = new QPushButton(tr("匯出圖表 PNG..."), this);
    csv_button_ = new QPushButton(tr("匯出每段統計 CSV..."), this);
    stream_button_ = new QPushButton(tr("串流到 CSV..."), this);
    png_button_->setToolTip(tr("把圖表存成 PNG (至少 1600 px 寬)"));
    csv_button_->setToolTip(tr("每 10 秒一段: 送出、正確、損壞、遺失、成功率與延遲"));
    stream_button_->setToolTip(tr("選一個 CSV 檔,之後每次測試的每一包都會即時附加到檔案 (長時間測試不佔記憶體)"));
    stream_label_ = new ElidedLabel(this);  // the whole path in its tooltip
    stream_label_->setStyleSheet("color: #555;");
    stream_label_->setVisible(false);  // while nothing is streamed
    // Nothing to export yet; show_live() enables them once a run has data, and show_zero_counts()
    // disables them again.
    for (QPushButton* b : {png_button_, csv_button_})
        b->setEnabled(false);
    // the live figures, and beside them what can be kept of the run (the chart, the intervals,
    // every packet as it comes): beside rather than below the chart, so the default window
    // holds the whole tab
    auto* live_row = spaced_row(8);
    auto* live_column = new QVBoxLayout;
    live_column->setSpacing(2);
    live_column->addWidget(last_good_);
    live_column->addWidget(rolling_);
    live_column->addWidget(stream_label_);
    live_row->addLayout(live_column, 1);
    auto* keep_column = new QVBoxLayout;
    keep_column->setSpacing(2);
    for (QPushButton* b : {png_button_, csv_button_, stream_button_})
        keep_column->addWidget(b);
    keep_column->addStretch(1);
    live_row->addLayout(keep_column);
    stats_layout->addLayout(live_row);
    // the chart's own field comes after the buttons above it, as the tab reads
    setTabOrder(stream_button_, chart_->window_box());
    // Runs only between begin_run() and finish(). The figures are redrawn twice a second from a
    // snapshot, however fast packets arrive, so a short interval does not flood the window with
    // repaints.
    live_timer_ = new QTimer(this);
    live_timer_->setInterval(500);
    connect(live_timer_, &QTimer::timeout, this, [this] { show_live(); });
    connect(png_button_, &QPushButton::clicked, this, [this] { export_chart_png(); });
    connect(csv_button_, &QPushButton::clicked, this, [this] { export_intervals_csv(); });
    connect(stream_button_, &QPushButton::clicked, this, [this] { choose_stream(); });

    // a run's figures no longer describe the settings once one is changed
    const auto settings_changed = [this] {
        // live_ is empty until the first run and after show_zero_counts(), so editing a field
        // before any test leaves the "not started" text alone, and further keystrokes do not clear
        // again.
        if (live_)
            show_zero_counts();
    };
    connect(size_combo_, &QComboBox::activated, this, settings_changed);
    for (QLineEdit* edit : {count_edit_, interval_edit_, duration_edit_})
        connect(edit, &QLineEdit::textChanged, this, settings_changed);
    connect(start_button_, &QPushButton::clicked, this, [this] {
        // a double click does not start a test and stop it again
        if (!toggle_guard_.too_soon())
            running() ? stop_test() : start_test();
    });
    connect(start_anyway_button_, &QPushButton::clicked, this, [this] { start_anyway(); });
    connect(calibrate_button_, &QPushButton::clicked, this, [this] { calibrate(); });
    connect(clear_calibration_button_, &QPushButton::clicked, this, [this] { clear_calibration(); });
    // the air time's line sits between the start and the calibration on the page
    set_tab_order({start_button_, start_anyway_button_, air_->radio_button(), air_->take_button(), calibrate_button_,
                   clear_calibration_button_, png_button_});
}

PacketTestTab::~PacketTestTab()
{
    // The worker's job holds a bare pointer to run_, and its callbacks hold this tab. The
    // destructor's body runs before the members are destroyed, so the worker is let go while the
    // run and the link still exist.
    worker_.abandon();
}

QString PacketTestTab::activity_name() const
{
    return calibrating_ ? tr("校正") : tr("封包測試");
}

PacketTestSettings PacketTestTab::settings() const
{
    return {size_combo_->currentText(), count_edit_->text(), interval_edit_->text(), duration_edit_->text()};
}

void PacketTestTab::apply(const PacketTestSettings& s)
{
    // A size the list does not offer, such as "12", leaves the present choice as it is. The other
    // three are taken as they come and are checked when a test starts.
    if (size_combo_->findText(s.size) >= 0)
        size_combo_->setCurrentText(s.size);
    count_edit_->setText(s.count);
    interval_edit_->setText(s.interval);
    duration_edit_->setText(s.duration);
}

// The PlanField beside each widget decides which branch of packet_test_field_error() judges its
// text, so a new field needs an entry here and a case there.
std::vector<TypedField> PacketTestTab::typed_fields() const
{
    return {{PlanField::size, size_combo_, tr("封包大小")},
            {PlanField::count, count_edit_, tr("送出數量")},
            {PlanField::interval, interval_edit_, tr("間隔")},
            {PlanField::duration, duration_edit_, tr("時間")}};
}

void PacketTestTab::show_zero_counts()
{
    // During a run the figures belong to that run. begin_run() therefore calls this before it
    // creates the new one.
    if (running())
        return;
    // every figure of the run shown goes together: none is left to speak for the new settings
    summary_->setText(QString::fromStdString(format_summary(0, 0, 0, 0, 0.0)));
    detail_->clear();
    timing_->clear();
    last_good_->clear();
    rolling_->clear();
    chart_->clear();
    live_.reset();
    for (QPushButton* b : {png_button_, csv_button_})
        b->setEnabled(false);
    // Comes after timing_ was cleared: refresh_calibration() writes the calibration line only into
    // an empty label or over its own earlier line.
    refresh_calibration();
}

void PacketTestTab::refresh_calibration()
{
    if (running())
        return;
    const auto delay = host_.adapter_delay();
    clear_calibration_button_->setVisible(delay.has_value());
    calibrate_button_->setEnabled(blocked_.isEmpty());
    // before any test: what will be taken off the delays of this pair
    if (timing_->text().isEmpty() || timing_shows_calibration_) {
        // Reached only when the label is empty or already holds this line, so the timing of a
        // finished run is not overwritten. Without a calibration the label becomes empty and the
        // flag goes back to false.
        timing_->setText(
            delay ? QString::fromStdString(format_calibration_applied(host_.port_pair().toStdString(), *delay)) : QString());
        timing_shows_calibration_ = delay.has_value();
    }
}

void PacketTestTab::clear_calibration()
{
    if (running())
        return;
    // An empty value stands for "no calibration"; the refresh after it hides the clear button and
    // removes the line about the correction.
    host_.set_adapter_delay(std::nullopt);
    refresh_calibration();
}

void PacketTestTab::calibrate()
{
    if (running() || !blocked_.isEmpty())
        return;
    if (!host_.role_open(Role::tx) || !host_.role_open(Role::rx)) {
        host_.services().warning(tr("提醒"), tr("請先開啟要校正的兩個連接埠: 一個角色設為 TX,另一個設為 RX"));
        return;
    }
    const auto size = parse_decimal(size_combo_->currentText().toStdString());
    if (!size)
        return;
    if (!host_.services().question(
            tr("校正"),
            tr("校正會量出兩個 USB 轉接器本身的延遲: 送出 %1 包 %2 bytes 的測試封包。\n\n"
               "請先拿掉 LoRa 模組,把 TX 轉接器的 TX 腳直接接到 RX 轉接器的 RX 腳 (GND 相連,兩邊 baud rate 相同)。\n\n"
               "結果保存給 %3;之後這一對連接埠的封包測試,延遲會扣掉轉接器的部分。要開始嗎?")
                .arg(CALIBRATION_PACKETS)
                .arg(*size)
                .arg(host_.port_pair())))
        return;
    const QString mark = tr("校正 %1: %2, %3 bytes × %4 包 (轉接器直接對接)")
                             .arg(QTime::currentTime().toString("HH:mm:ss"), host_.port_pair())
                             .arg(*size)
                             .arg(CALIBRATION_PACKETS);
    // Must be set before begin_run(), which reads it for the record's kind and to skip the burst
    // model for a calibration.
    calibrating_ = *size;
    begin_run(calibration_plan(*size, host_.tx_baud()), mark);
    // begin_run() returns without starting when the link does not open. The size is dropped then,
    // or activity_name() would go on naming a calibration.
    if (!running())
        calibrating_.reset();
}

// The stream button is locked with the fields because finish() still reads stream_path_, to decide
// whether to detach the stream and to name the file in an error. The path has to stay the same
// from start to end of a run.
void PacketTestTab::set_fields_enabled(bool enabled)
{
    // a size, count or interval changed during a test would no longer describe its packets
    for (QWidget* w : {static_cast<QWidget*>(size_combo_), static_cast<QWidget*>(count_edit_),
                       static_cast<QWidget*>(interval_edit_), static_cast<QWidget*>(duration_edit_),
                       static_cast<QWidget*>(stream_button_)})
        w->setEnabled(enabled);
}

void PacketTestTab::set_start_blocked(const QString& why)
{
    // Kept even while a test runs, when the buttons are left alone: the start button is then the
    // stop button and must not be disabled. finish() applies the stored reason afterwards.
    blocked_ = why;
    if (running())
        return;
    start_button_->setEnabled(why.isEmpty());
    start_button_->setToolTip(why.isEmpty() ? tr(START_TIP) : why);
    calibrate_button_->setEnabled(why.isEmpty());
}

void PacketTestTab::stop_test()
{
    if (!run_)
        return;
    // Stopping has two steps. The first press ends the sending and waits for packets still under
    // way, and the button then offers to end at once; the second gives up that wait and disables
    // the button until finish(). stops_ counts the presses, and begin_run() sets it back to 0.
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
    if (!ready_to_start(host_, typed_fields(), packet_test_field_error))
        return;
    // decimals as the sweep gives its answers; a negative pause or count is refused like letters
    const QString duration_text = duration_edit_->text().trimmed();
    PacketTestFields fields{size_combo_->currentText().toStdString(), count_edit_->text().toStdString(),
                            interval_edit_->text().toStdString(), std::nullopt};
    if (!duration_text.isEmpty())
        fields.duration = duration_text.toStdString();
    const PlanFromFields from = packet_test_plan(fields);
    if (!from.plan)
        return;  // each field was right on its own: no plan is refused for the fields together
    if (!air_->confirm_start())
        return;
    PacketTestPlan plan = *from.plan;  // a count of 0: until stopped, or until the time is up
    // The fields do not carry these: the RSSI setting and the radio come from the shared choices,
    // the adapter delay from the calibration of the port pair. The air time is filled in only when
    // the radio's settings are known.
    plan.rssi_byte = host_.choices().radio().rssi_byte;
    plan.adapters = host_.adapter_delay();
    if (const auto& radio = host_.choices().radio().radio)
        plan.air_time = lora_airtime(*radio, static_cast<std::size_t>(plan.size));
    // the rows of earlier runs stay; the log's statistics start over at this mark
    const bool unlimited = plan.count == std::numeric_limits<long long>::max();
    // An unlimited count is held as the largest long long, so it is shown as a word instead of
    // that number. With the default fields the mark reads 4 bytes × 50, interval 100 ms; the
    // interval is quoted as typed, not from the plan.
    QString mark = tr("封包測試 %1: %2 bytes × %3 包, 間隔 %4 ms")
                       .arg(QTime::currentTime().toString("HH:mm:ss"))
                       .arg(plan.size)
                       .arg(unlimited ? tr("不限") : QString::number(plan.count))
                       .arg(interval_edit_->text().trimmed());
    if (plan.duration)
        mark += tr(", 時間 %1").arg(duration_text);
    // Whatever came before, this run is a packet test: run_record() and the worker's job both take
    // an empty value to mean that.
    calibrating_.reset();
    begin_run(plan, mark);
}

void PacketTestTab::begin_run(const PacketTestPlan& plan, const QString& mark)
{
    // Opened before anything is cleared, so when it fails the figures of the last run stay on the
    // page and no mark is written to the log.
    link_ = host_.open_link();
    if (!link_)
        return;

    host_.log().mark(mark.toStdString());
    host_.log_cleared();
    show_zero_counts();
    // show_zero_counts() may just have put the calibration line into timing_. It is taken out
    // again, and the flag dropped, so that later refreshes leave this run's timing alone.
    timing_shows_calibration_ = false;
    timing_->clear();
    stops_ = 0;
    toggle_guard_.toggled();
    start_button_->setText(tr(STOP_CAPTION));
    start_button_->setToolTip(tr("停止送出,等待途中的封包後結束 (Esc)"));
    set_fields_enabled(false);
    calibrate_button_->setEnabled(false);
    clear_calibration_button_->setEnabled(false);

    // run_record() reads the start time and the plan from these two members, so both are set
    // before it is called below.
    run_started_ = std::chrono::system_clock::now();
    run_plan_ = plan;
    // the run is known from its start: the rows streamed and a chart exported while it goes name it
    history::RunRecord started = host_.completed_run(run_record());
    // Taken before the outcome is set, for the rows streamed to the file. The second identity,
    // with the outcome "in progress", is the one an export made during the run carries; finish()
    // replaces it with the one keep_run() returns.
    const std::string identity = history::run_identity(started);
    started.outcome = history::OUTCOME_IN_PROGRESS;
    run_identity_ = history::run_identity(started);

    // the rows of this run go to the chosen file as they are logged
    if (!stream_path_.isEmpty()) {
        // A file that cannot be opened costs only the streaming: the user is told and the test
        // goes on. The stream is then not attached, which finish() checks before it detaches.
        try {
            // Append, because the chosen path stays in force for later tests and each adds its
            // rows to the same file.
            stream_.open(utf8_path(stream_path_.toStdString()), LogCsvStream::Mode::append, identity);
            stream_.attach(host_.log());
        } catch (const LinkLibraryError&) {
            host_.services().error(tr("串流失敗"), tr("無法寫入 %1;這次測試不會串流到檔案").arg(shown_path(stream_path_)));
        }
    }

    // The 100 is the packet window that show_live() names in its caption, and the 10.0 matches the
    // ten seconds in the interval export's tooltip; change them together.
    live_ = std::make_shared<LiveHistory>(100, 10.0, plan.rssi_byte);
    // Parts of the export file names, fixed at the start. The plan's interval is in seconds:
    // 0.0125 becomes 12.5 and gives "12.5ms", beside "4B" for a size of 4.
    run_settings_ = {QString("%1B").arg(plan.size), QString("%1ms").arg(QString::number(plan.interval * 1000.0, 'g', 6))};
    run_ = std::make_unique<PacketTestRun>(*link_, plan, &host_.log());
    // every packet's fate, for the Debug Log's per-packet view and its CSV
    records_ = std::make_shared<PacketRecords>();
    run_->keep_records(records_);
    QString settings = host_.port_pair().isEmpty() ? mark : mark + "  " + host_.port_pair();
    if (plan.rssi_byte != RssiByte::off)
        settings += QString(", RSSI byte %1").arg(QLatin1String(rssi_byte_key(plan.rssi_byte)));
    host_.show_packet_records(records_, settings);
    // The callback keeps its own share of the history and does not touch the tab, so packets can
    // be counted away from the window's thread.
    run_->on_packet = [live = live_](const CountedPacket& p) { live->packet(p); };
    // Widgets may only be touched on the window's thread, so the report is copied and posted
    // there. The finished report is not posted, since the job's result carries it to finish().
    run_->on_report = [this, live = live_](const PacketTestReport& r) {
        live->report(r);
        if (r.phase != RunPhase::finished)
            worker_.post([this, r] { show_report(r); });
    };
    live_timer_->start();
    // The job works through a bare pointer, so run_ has to live until finish() resets it. The
    // records are shared and the interval copied, and whether this is a test is settled now, so
    // the job reads no member of the tab.
    worker_.start(
        [run = run_.get(), records = records_, interval = plan.interval, test = !calibrating_] {
            Finished f{run->run(), {}, {}};
            f.packets = history::stored_packets(*records);
            // fitted here, off the window's thread: a long run has many packets
            if (const auto channel = test ? history::packets_channel_model(f.packets, interval) : std::nullopt)
                f.bursts = history::burst_text(*channel);
            return f;
        },
        [this](Finished f) { finish(std::move(f)); },
                  // the window goes: nothing more is sent, nothing more waited for
                  [run = run_.get()] {
                      // Two calls, like two presses of the stop button: the second gives up the
                      // wait that the first one begins.
                      run->cancel();
                      run->cancel();
                  });
    host_.activity_changed();
}

void PacketTestTab::start_anyway()
{
    if (run_)
        run_->start_anyway();
    start_anyway_button_->setVisible(false);
}

void PacketTestTab::show_summary(const PacketTestReport& r)
{
    summary_->setText(QString::fromStdString(r.summary));
    detail_->setText(QString::fromStdString(packet_detail_text(r.advice, r.detail)));
    // the Debug Log shows this run's own figures, not a count of its rows
    host_.log().set_run_summary(r.summary);
}

void PacketTestTab::show_report(const PacketTestReport& r)
{
    if (!run_)
        return;  // a report that came after the final word
    report_ = r;
    const bool settling = r.phase == RunPhase::settling;
    // After a stop the button shows the next step, and a report still coming in must not put the
    // first caption back.
    if (stops_ == 0)
        start_button_->setText(tr(STOP_CAPTION));
    // the line has been busy for a while: the user may start all the same
    start_anyway_button_->setVisible(settling && r.settle_waited >= 1.0);
    show_summary(r);
    // While the line is settling the timing label is left as it was; there is no timing of this
    // run's packets to show yet.
    if (!settling) {
        // the tail waiting for the module's backlog says so, and for how long at most
        const std::string backlog = backlog_text(r.backlog);
        timing_->setText(QString::fromStdString(backlog.empty() ? r.timing_text : backlog + "\n" + r.timing_text));
    }
}

void PacketTestTab::finish(Finished f)
{
    const PacketTestReport& r = f.report;
    // The run was built on *link_, so it goes first and the link after it. With run_ empty,
    // show_report() drops a report that is still queued.
    run_.reset();
    link_.reset();
    live_timer_->stop();
    // One more look after the timer has stopped, for the packets that came since its last tick.
    show_live();
    // an age would stand still from now on: when the last good packet came, by the clock
    if (live_) {
        const LiveSnapshot snap = live_->snapshot();
        std::optional<std::string> at;
        // The age is taken back from the present time: 12.4 s at 14:05:30 is 12400 ms earlier,
        // shown as 14:05:17. Without a good packet, at stays empty and the formatter is told so.
        if (snap.last_good_age_s)
            at = QTime::currentTime().addMSecs(-qRound64(*snap.last_good_age_s * 1000.0)).toString("HH:mm:ss").toStdString();
        last_good_->setText(QString::fromStdString(format_last_good_at_end(at)));
    }
    if (!stream_path_.isEmpty() && stream_.attached() && !stream_.detach())
        host_.services().error(tr("串流失敗"), tr("寫入 %1 時失敗,檔案裡的紀錄不完整").arg(shown_path(stream_path_)));
    report_ = r;
    show_summary(r);
    // Added after show_summary(), so the burst text appears on this page while the log keeps the
    // plain summary. It is empty for a calibration and when no model could be fitted.
    if (!f.bursts.empty())
        summary_->setText(QString::fromStdString(r.summary + "\n" + f.bursts));
    // Written without the backlog line that show_report() may have put above it, as nothing is
    // waited for any more.
    timing_->setText(QString::fromStdString(r.timing_text));
    start_anyway_button_->setVisible(false);
    set_fields_enabled(true);
    start_button_->setText(tr("開始測試"));
    start_button_->setEnabled(blocked_.isEmpty());
    start_button_->setToolTip(blocked_.isEmpty() ? tr(START_TIP) : blocked_);
    calibrate_button_->setEnabled(blocked_.isEmpty());
    clear_calibration_button_->setEnabled(true);
    host_.activity_changed();
    // calibrating_ must still be set here, because run_record() takes the record's kind from it;
    // it is cleared only further down.
    history::RunRecord record = run_record();
    history::add_packet_test(record, r);
    // Moved, as a long run holds many packets. r refers to f.report, a separate member, and stays
    // valid for the lines below.
    record.packets = std::move(f.packets);
    // the interval reports, as the command line keeps its own
    if (live_)
        for (const IntervalFigures& f : live_->intervals())
            record.intervals.push_back(history::interval_figures(f));
    history::end_record(record, run_started_, r.outcome);
    run_identity_ = host_.keep_run(std::move(record));
    // Reads the size and empties calibrating_ in one step, so the next run does not start out as a
    // calibration.
    if (const auto size = std::exchange(calibrating_, std::nullopt)) {
        // the run measured the adapters: keep what it found, or say why not
        const CalibrationOutcome outcome = judge_calibration(r, *size, host_.tx_baud());
        // Only a usable result is stored; a calibration that failed leaves the delay kept earlier
        // for this pair in force.
        if (outcome.delay)
            host_.set_adapter_delay(outcome.delay);
        // timing_shows_calibration_ is still false from begin_run(), so refresh_calibration()
        // takes this text for a run's own and does not replace it.
        timing_->setText(QString::fromStdString(outcome.text));
        clear_calibration_button_->setVisible(host_.adapter_delay().has_value());
        if (outcome.delay)
            host_.services().information(tr("校正"), QString::fromStdString(outcome.text));
        else
            host_.services().warning(tr("校正"), QString::fromStdString(outcome.text));
    }
}

// Holds only what is known at the start: kind, time and plan. begin_run() uses it to name the run,
// and finish() adds the figures, packets, intervals and outcome.
history::RunRecord PacketTestTab::run_record() const
{
    history::RunRecord record;
    record.kind = calibrating_ ? history::KIND_CALIBRATION : history::KIND_PACKET_TEST;
    record.started_at = history::utc_time(run_started_);
    history::add_packet_test_plan(record, run_plan_);
    return record;
}

void PacketTestTab::show_live()
{
    if (!live_)
        return;
    const LiveSnapshot snap = live_->snapshot();
    // Until the run has really started, the labels and the chart stay empty and the exports stay
    // disabled.
    if (!snap.started)
        return;
    last_good_->setText(QString::fromStdString(format_last_good(snap.last_good_age_s)));
    rolling_->setText(QString::fromStdString(format_rolling(format_last_packets_window(100), snap.last_packets)) + "\n" +
                      QString::fromStdString(format_rolling(format_last_minute_window(), snap.last_minute)));
    chart_->show_snapshot(snap);
    if (records_)
        chart_->show_records(records_);
    png_button_->setEnabled(true);
    // The chart can be saved from the start of the run, the table only once the history has an
    // entry.
    csv_button_->setEnabled(!snap.history.empty());
}

void PacketTestTab::choose_stream()
{
    // streaming on: the button stops it; off: it asks for the file
    const QString path =
        !stream_path_.isEmpty()
            ? QString()
            : host_.services().save_file(tr("串流到 CSV"), tr("CSV 檔案 (*.csv)"), "csv",
                                         export_file_name("packet-test", {size_combo_->currentText().trimmed() + "B",
                                                                          interval_edit_->text().trimmed() + "ms"},
                                                          "csv"));
    // An empty path means no streaming, whether the user stopped it or closed the file dialog, and
    // every label below follows from that one value. Nothing is opened here: begin_run() opens the
    // file when the next test starts.
    stream_path_ = path;
    stream_label_->setText(path.isEmpty() ? QString() : tr("每一包即時附加到: %1").arg(shown_path(path)));
    stream_label_->setToolTip(shown_path(path));
    stream_label_->setVisible(!path.isEmpty());
    stream_button_->setText(path.isEmpty() ? tr("串流到 CSV...") : tr("停止串流"));
    stream_button_->setToolTip(path.isEmpty() ? tr("選一個 CSV 檔,之後每次測試的每一包都會即時附加到檔案 (長時間測試不佔記憶體)")
                                              : tr("不再把之後的測試附加到 %1").arg(shown_path(path)));
}

void PacketTestTab::export_chart_png()
{
    // Named after the settings the run began with, not after what the fields hold now.
    const QString path = host_.services().save_file(tr("匯出圖表"), tr("PNG 圖片 (*.png)"), "png",
                                                    export_file_name("packet-test-chart", run_settings_, "png"));
    if (path.isEmpty())
        return;
    // the run it shows travels with the picture
    QImage picture = chart_->picture();
    // During a run this is the identity marked as in progress, afterwards the one of the record
    // that was kept.
    picture.setText(QStringLiteral("Description"), QString::fromStdString(run_identity_));
    if (!picture.save(path, "PNG")) {
        host_.services().error(tr("匯出失敗"), tr("無法寫入 %1").arg(shown_path(path)));
        return;
    }
    host_.services().information(tr("完成"), tr("已匯出至:\n%1").arg(shown_path(path)));
}

void PacketTestTab::export_intervals_csv()
{
    if (!live_)
        return;
    const QString path = host_.services().save_file(tr("匯出每段統計"), tr("CSV 檔案 (*.csv)"), "csv",
                                                    export_file_name("packet-test-intervals", run_settings_, "csv"));
    if (path.isEmpty())
        return;
    // Binary mode keeps '\n' as a single byte on Windows too, and an existing file is replaced,
    // unlike the stream, which appends.
    std::ofstream out(utf8_path(path.toStdString()), std::ios::binary | std::ios::trunc);
    out << "# " << run_identity_ << '\n' << intervals_csv(live_->intervals());
    // Closed before the check, because buffered data may fail to reach the disk only at this
    // point. A file that never opened is caught by the same test, since the failed state stays set
    // through the writes.
    out.close();
    if (!out) {
        host_.services().error(tr("匯出失敗"), tr("無法寫入 %1").arg(shown_path(path)));
        return;
    }
    host_.services().information(tr("完成"), tr("已匯出至:\n%1").arg(shown_path(path)));
}

}  // namespace lora::gui
