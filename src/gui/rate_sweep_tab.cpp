/*
 * Runs a sweep over packet sizes through a device link and presents the answers as a table, a
 * chart, log lines and exported files. start_sweep() checks the fields, opens the link, builds a
 * SweepRun and hands it to the worker, whose callbacks post their news back to the widgets.
 * finish() then records the run, releases the run and the link, and normally replaces answers_,
 * from which the table, the chart, the exports and the transfer to the file tab are all fed. A
 * cancelled sweep takes the same path through finish(), so the buttons are restored in one place.
 */
#include "rate_sweep_tab.h"

#include "layouts.h"
#include "air_line.h"
#include "chart_picture.h"
#include "field_help.h"
#include "radio_settings.h"
#include "port_panel.h"
#include "shared_choices.h"
#include "start_checks.h"
#include "tab_host.h"

#include "serial_lib/history/run_records.h"
#include "serial_lib/sweep/sweep_plan.h"
#include "serial_lib/sweep/probe.h"
#include "serial_lib/sweep/sweep_report.h"
#include "serial_lib/device/device_link.h"
#include "serial_lib/base/format.h"
#include "ui_services.h"

#include <QChart>
#include <QChartView>
#include <QApplication>
#include <QDateTime>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cmath>

namespace lora::gui {

namespace {


// the sizes a sweep covered, for the names its exports offer: "4-8-16-32B"
QStringList sweep_name_settings(const std::vector<SizeAnswer>& answers)
{
    QStringList sizes;
    for (const SizeAnswer& a : answers)
        sizes << QString::number(a.size);
    // Without answers the list is empty, so the file name gets no lone "B".
    return sizes.isEmpty() ? QStringList() : QStringList{sizes.join('-') + "B"};
}

// a field's text alone, checked by the sweep's own rule
std::optional<FieldError> sweep_field_error(PlanField field, const std::string& text)
{
    // The two other fields keep the initial values of SweepFields, so a mistake typed in one field
    // is not reported against another. Any field that is neither sizes nor buffer is taken as the
    // margin.
    SweepFields fields;
    (field == PlanField::sizes ? fields.sizes : field == PlanField::buffer ? fields.buffer : fields.margin_pct) = text;
    return sweep_settings(fields).error;
}

// the results' splitter asks for no more than its least height, so the tab's rows are laid out
// for what they need at the tab's width and the results take the room that is left (down to
// their least, below which the tab scrolls)
class ResultsSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;
    // boundedTo() takes the smaller value for width and height separately, so the hint never
    // exceeds the least size in either.
    QSize sizeHint() const override { return QSplitter::sizeHint().boundedTo(minimumSizeHint()); }
};

}  // namespace

// The host is kept as a reference and must outlive the tab. The tab's layout, the fields and the
// result views are built from top to bottom, and show_radio() and typed_fields() are called on the
// way, each after the widgets it uses exist.
RateSweepTab::RateSweepTab(QWidget* parent, TabHost& host)
    : QWidget(parent), host_(host)
{
    auto* layout = padded_column(this, 6);

    auto* row = spaced_row(6);
    sizes_edit_ = new QLineEdit("4,8,16,32", this);
    sizes_edit_->setFixedWidth(char_width(sizes_edit_, 14) + 12);
    data_frame_check_ = new QCheckBox(tr("加上檔案 DATA 封包 (切片 + 8)"), this);
    data_frame_check_->setChecked(true);
    buffer_edit_ = new QLineEdit("512", this);
    buffer_edit_->setFixedWidth(char_width(buffer_edit_, 7) + 12);
    margin_edit_ = new QLineEdit("3", this);
    margin_edit_->setFixedWidth(char_width(margin_edit_, 4) + 12);
    start_button_ = new QPushButton(tr("開始掃描"), this);
    sizes_edit_->setToolTip(tr("要掃描的測試封包大小,4 到 255 bytes,以逗號分隔"));
    data_frame_check_->setToolTip(tr("也掃描檔案傳輸分頁目前切片大小的 DATA 封包,結果可套用到檔案傳輸"));
    buffer_edit_->setToolTip(tr("模組的 TX 緩衝大小,bytes (16 以上):量測用的每一小串封包都比它少,不會丟包"));
    margin_edit_->setToolTip(tr("在量到的每包成本上再加多少 % 來確認 (0 到 100)"));
    start_button_->setToolTip(tr("找出每種封包大小的安全間隔 (F5;掃描中按 Esc 取消)"));
    // three short rows rather than one that is wider than the smallest window
    add_labelled(row, tr("封包大小 (bytes):"), sizes_edit_, 'Z', this);
    row->addSpacing(10);
    row->addWidget(data_frame_check_);
    row->addStretch(1);
    row->addWidget(start_button_);
    layout->addLayout(row);
    auto* limits_row = spaced_row(6);
    add_labelled(limits_row, tr("模組緩衝 (bytes):"), buffer_edit_, 'U', this);
    limits_row->addSpacing(10);
    add_labelled(limits_row, tr("餘裕 (%):"), margin_edit_, 'M', this);
    limits_row->addStretch(1);
    layout->addLayout(limits_row);
    // typed_fields() hands out the pointers of the three edits, so this has to follow their
    // creation. The same check is used again by start_sweep(), so what is marked while typing and
    // what stops a start agree.
    watch_fields(this, typed_fields(), sweep_field_error);
    // the start button ends the first row
    set_tab_order({data_frame_check_, start_button_, buffer_edit_, margin_edit_});

    // the window's one set of radio settings: the predicted air time and the region's shortest
    // interval beside every answer
    auto* radio_row = spaced_row(6);
    radio_label_ = new QLabel(this);
    radio_label_->setStyleSheet("color: #555;");
    radio_label_->setWordWrap(true);
    radio_button_ = make_radio_button(this, host_);
    radio_row->addWidget(radio_label_, 1);
    radio_row->addWidget(radio_button_);
    layout->addLayout(radio_row);
    show_radio();
    host_.choices().on_air_changed(this, [this] { show_radio(); });

    auto* hint = new QLabel(
        tr("每個大小先送幾小串封包(少於模組緩衝,不會丟包;從 10 ms 起,連線跟得上就縮小間隔)量出連線每包的實際成本,"
           "再以成本加上餘裕送一段夠長的測試,確認延遲沒有增加、遺失不多於寬鬆間隔時;沒通過就依量到的需要加大間隔再確認。"),
        this);
    hint->setStyleSheet("color: #666;");
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // the progress and what can be done with the answers share a row, above the results, so
    // the smallest window shows them without scrolling
    auto* buttons = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    // The bar counts in percent; the progress callback in start_sweep() does the conversion.
    progress_->setRange(0, 100);
    progress_->setValue(0);
    buttons->addWidget(progress_, 1);
    apply_button_ = new QPushButton(tr("套用到檔案傳輸"), this);
    png_button_ = new QPushButton(tr("匯出圖表 PNG..."), this);
    csv_button_ = new QPushButton(tr("匯出 CSV..."), this);
    json_button_ = new QPushButton(tr("匯出 JSON..."), this);
    // There is nothing to export or apply yet. finish() enables these buttons according to the
    // answers it holds.
    for (QPushButton* b : {apply_button_, png_button_, csv_button_, json_button_}) {
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    // the results: the table beside the chart, the sweep's own lines below them
    auto* views = new ResultsSplitter(Qt::Vertical, this);
    views->setChildrenCollapsible(false);
    auto* split = new QSplitter(Qt::Horizontal, views);
    split->setChildrenCollapsible(false);
    table_ = new QTableWidget(0, 9, split);
    // units on a line of their own keep the columns narrow
    QStringList headers;
    for (const QString& h : {tr("大小"), tr("種類"), tr("安全間隔 (ms)"), tr("每包成本 (ms)"), tr("傳輸率 (B/s)"), tr("遺失"),
                             tr("預估 airtime (ms)"), tr("地區最小間隔 (ms)"), tr("備註")})
        headers << QString(h).replace(" (", "\n(");
    table_->setHorizontalHeaderLabels(headers);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->resizeColumnsToContents();
    // a header and three rows at the least
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             3 * table_->verticalHeader()->defaultSectionSize() + 4);

    chart_ = new QChart;
    chart_->setMargins(QMargins(4, 4, 4, 4));
    // flat, like the rest of the tab
    chart_->setDropShadowEnabled(false);
    // in the window the legend is a label that wraps, so no name is cut where the chart is
    // narrow, and the plot has the chart's height to itself; the exported picture has room for
    // the chart's own legend and title
    chart_->legend()->setAlignment(Qt::AlignBottom);
    // export_png() switches the chart's own legend on for the picture and off again afterwards.
    chart_->legend()->setVisible(false);
    auto* chart_box = new QWidget(split);
    chart_box_ = chart_box;
    auto* chart_layout = new QVBoxLayout(chart_box);
    chart_layout->setContentsMargins(0, 0, 0, 0);
    chart_layout->setSpacing(2);
    // The view takes ownership of chart_, which was created without a parent.
    chart_view_ = new QChartView(chart_, chart_box);
    chart_view_->setRenderHint(QPainter::Antialiasing);
    chart_view_->setFocusPolicy(Qt::NoFocus);  // a picture: nothing in it takes keys, and it shows no focus
    chart_view_->setMinimumSize(260, 190);  // below this the axes lose their labels
    legend_label_ = new QLabel(chart_box);
    legend_label_->setWordWrap(true);
    legend_label_->setAlignment(Qt::AlignHCenter);
    chart_layout->addWidget(chart_view_, 1);
    chart_layout->addWidget(legend_label_);
    split->addWidget(table_);
    split->addWidget(chart_box);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // Dragging the handle changes the width of the chart's side, and with it the number of lines
    // the legend wraps to, without the tab itself being resized.
    connect(split, &QSplitter::splitterMoved, this, [this] { fit_legend(); });

    log_view_ = new QPlainTextEdit(views);
    log_view_->setReadOnly(true);
    for (QWidget* view : {static_cast<QWidget*>(table_), static_cast<QWidget*>(log_view_)})
        show_focus_frame(view);
    // Beyond 2000 lines the oldest are dropped, so a long session does not let the log grow
    // without limit.
    log_view_->setMaximumBlockCount(2000);
    log_view_->setMinimumHeight(log_view_->fontMetrics().lineSpacing() * 2 + 12);
    views->addWidget(split);
    views->addWidget(log_view_);
    views->setStretchFactor(0, 4);
    views->setStretchFactor(1, 1);
    layout->addWidget(views, 1);

    connect(start_button_, &QPushButton::clicked, this, [this] {
        // the second click of a double click neither cancels what the first started nor starts
        // again what it cancelled
        if (toggle_guard_.too_soon())
            return;
        // One button serves both actions, and running() decides which one a click means.
        running() ? cancel_sweep() : start_sweep();
    });
    connect(apply_button_, &QPushButton::clicked, this, [this] { apply_to_file_transfer(); });
    connect(png_button_, &QPushButton::clicked, this, [this] { export_png(); });
    connect(csv_button_, &QPushButton::clicked, this, [this] { export_csv(); });
    connect(json_button_, &QPushButton::clicked, this, [this] { export_json(); });
}

RateSweepTab::~RateSweepTab()
{
    // The functions given to the worker hold this and a bare pointer to the run, so the worker has
    // to be let go before the members are destroyed.
    worker_.abandon();
}

// Returns the texts as typed, even when they are not valid numbers, so that apply() can restore a
// half-finished entry unchanged.
RateSweepSettings RateSweepTab::settings() const
{
    return {sizes_edit_->text(), data_frame_check_->isChecked(), buffer_edit_->text(), margin_edit_->text()};
}

// Sets the texts without judging them; start_sweep() refuses bad ones later.
void RateSweepTab::apply(const RateSweepSettings& s)
{
    sizes_edit_->setText(s.sizes);
    data_frame_check_->setChecked(s.data_frame);
    buffer_edit_->setText(s.buffer);
    margin_edit_->setText(s.margin);
}

void RateSweepTab::show_radio()
{
    radio_label_->setText(tr("無線參數 (用來預估 airtime): %1").arg(host_.choices().radio().summary()));
}

void RateSweepTab::set_start_blocked(const QString& why)
{
    // The reason is stored even during a sweep. The button then serves to cancel and must stay
    // usable, and finish() looks at blocked_ when it decides whether the next start is allowed.
    blocked_ = why;
    if (running())
        return;
    start_button_->setEnabled(why.isEmpty());
    start_button_->setToolTip(why.isEmpty() ? tr("找出每種封包大小的安全間隔 (F5;掃描中按 Esc 取消)") : why);
}

std::vector<TypedField> RateSweepTab::typed_fields() const
{
    return {{PlanField::sizes, sizes_edit_, tr("封包大小")},
            {PlanField::buffer, buffer_edit_, tr("模組緩衝")},
            {PlanField::margin, margin_edit_, tr("餘裕")}};
}

void RateSweepTab::start_sweep()
{
    // A start can be asked for by other means than the button, so the conditions are tested here
    // again and not left to its enabled state.
    if (running() || !blocked_.isEmpty())
        return;
    if (!ready_to_start(host_, typed_fields(), sweep_field_error))
        return;
    SweepFromFields from = sweep_settings({sizes_edit_->text().toStdString(), buffer_edit_->text().toStdString(),
                                           margin_edit_->text().toStdString()});
    if (!from.settings)
        return;  // each field was right on its own: no setting is refused for the fields together
    SweepSettings settings = std::move(*from.settings);
    // The baud rate comes from the host's TX side, not from a field of this tab.
    settings.baud = host_.tx_baud();
    // Remembers the slice size this sweep covers, with 0 for none. apply_to_file_transfer()
    // compares it with the file tab's current slice.
    swept_slice_ = 0;
    if (data_frame_check_->isChecked()) {
        // An absent slice, or one of 0 or less, does not stop the sweep: the DATA packet is left
        // out and the typed sizes are swept alone.
        const auto slice = host_.choices().slice();
        if (slice && *slice > 0) {
            settings.data_slice = *slice;
            swept_slice_ = *slice;
        }
    }
    // An empty size list is fine as long as the DATA packet is swept. The test comes before the
    // link is opened, so a sweep with nothing to do never touches the port.
    if (settings.sizes.empty() && !settings.data_slice) {
        host_.services().warning(tr("提醒"), tr("請至少選一個封包大小"));
        return;
    }
    const RadioChoice& radio = host_.choices().radio();
    settings.radio = radio.radio;
    settings.region = radio.region;

    // Without a link the function leaves before any widget has changed, so the tab still shows the
    // previous sweep and its start button.
    link_ = host_.open_link();
    if (!link_)
        return;
    // the table keeps the previous answers until this sweep has its own
    log_view_->clear();
    progress_->setValue(0);
    toggle_guard_.toggled();
    start_button_->setText(tr("取消"));
    for (QPushButton* b : {apply_button_, png_button_, csv_button_, json_button_})
        b->setEnabled(false);

    run_started_ = std::chrono::system_clock::now();
    // The radio settings can be edited while the sweep runs. finish() needs the ones the run began
    // with for its record, so they are kept here.
    run_radio_ = settings.radio;
    // The run works on the object link_ owns, so the link has to stay open as long as the run
    // exists; finish() resets them in that order.
    run_ = std::make_unique<SweepRun>(*link_, settings);
    run_->rssi_byte = radio.rssi_byte;
    // The run reports from the worker, where widgets must not be touched, so the log is written by
    // a posted function. It captures the converted text by value, because the reference to line
    // may no longer be valid when it runs.
    run_->on_line = [this](const std::string& line) {
        const QString text = QString::fromStdString(line);
        worker_.post([this, text] { log_view_->appendPlainText(text); });
    };
    run_->on_progress = [this](int done, int total) {
        // Integer arithmetic: 3 of 8 gives 300 / 8 = 37 percent. The max() prevents a division by
        // zero when the total is 0.
        worker_.post([this, done, total] { progress_->setValue(done * 100 / std::max(1, total)); });
    };
    // The worker gets the work, the function that takes its result and the function that cancels
    // it. The bare pointer stays valid because run_ keeps the ownership and is reset only in
    // finish(), after the work has returned.
    worker_.start(
        [run = run_.get()] {
            // The answers are stored before outcome() is asked. With both calls as arguments of
            // make_pair() the order would be open, and the outcome might be read before the run.
            std::vector<SizeAnswer> answers = run->run();
            return std::make_pair(std::move(answers), run->outcome().end == RunEnd::stopped);
        },
        [this](std::pair<std::vector<SizeAnswer>, bool> ended) { finish(std::move(ended.first), ended.second); },
        [run = run_.get()] { run->cancel(); });
    host_.activity_changed();
}

// Only asks the run to stop. The link, the run and the answers are left alone until finish() is
// called, and the button stays disabled until then so that the request is not repeated.
void RateSweepTab::cancel_sweep()
{
    if (!running())
        return;
    toggle_guard_.toggled();
    if (run_)
        run_->cancel();  // no further packet is sent; the worker reports back
    start_button_->setText(tr("取消中..."));
    start_button_->setEnabled(false);
}

// The order matters here: the record needs the run's outcome and the answers, so it is made before
// run_ is reset and before the answers are moved into answers_. Cancelled sweeps are recorded too.
void RateSweepTab::finish(std::vector<SizeAnswer> answers, bool cancelled)
{
    history::RunRecord record;
    record.kind = history::KIND_SWEEP;
    record.started_at = history::utc_time(run_started_);
    if (run_radio_)
        record.radio = history::radio_texts(*run_radio_);
    history::add_sweep(record, answers);
    history::end_record(record, run_started_, run_ ? run_->outcome() : RunOutcome{RunEnd::stopped, {}});
    // keep_run() returns a text that identifies the record. It is stored along with the answers it
    // belongs to, and the CSV and PNG exports write it into their files.
    std::string identity = host_.keep_run(std::move(record));
    run_.reset();
    link_.reset();
    start_button_->setText(tr("開始掃描"));
    start_button_->setEnabled(blocked_.isEmpty());
    // An entry in the list need not hold a result: a size that was tried without success is there
    // with answered false. This is what tells a cancelled sweep with something to show from one
    // without.
    bool any_answer = false;
    for (const SizeAnswer& a : answers)
        any_answer = any_answer || a.answered;
    if (cancelled)
        log_view_->appendPlainText(tr("掃描已取消,連線已停止傳送。"));
    // Only a cancelled sweep without a single answer leaves the earlier table standing. If one
    // size of four was answered before the cancel, the new answers replace the old ones, and a
    // sweep that ran to its end replaces them even when nothing was answered.
    if (cancelled && !any_answer && !answers_.empty()) {
        log_view_->appendPlainText(tr("表格仍是上一次掃描的結果。"));
    } else {
        answers_ = std::move(answers);
        answers_identity_ = std::move(identity);
        for (const SizeAnswer& a : answers_)
            log_view_->appendPlainText(QString::fromStdString(format_answer(a)));
    }
    show_results();
    const bool any = !answers_.empty();
    png_button_->setEnabled(any);
    csv_button_->setEnabled(any);
    json_button_->setEnabled(any);
    // Exporting needs only a row in the table, but applying needs a DATA packet that was answered,
    // since the interval of a test packet is not what the file tab sends with.
    bool data_answer = false;
    for (const SizeAnswer& a : answers_)
        data_answer = data_answer || (a.data_frame && a.answered);
    apply_button_->setEnabled(data_answer);
    // the answers are the intervals the other tabs measure against
    host_.choices().set_answers(answers_);
    host_.activity_changed();
}

// Rebuilds the table and the chart completely from answers_, so it can be called again with the
// same answers and gives the same view.
void RateSweepTab::show_results()
{
    // Rows beyond the new count are removed. In the others setItem() replaces the old item, and
    // the table owns and deletes it.
    table_->setRowCount(static_cast<int>(answers_.size()));
    auto cell = [](const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return item;
    };
    for (int i = 0; i < static_cast<int>(answers_.size()); ++i) {
        const SizeAnswer& a = answers_[static_cast<std::size_t>(i)];
        const auto fixed = [](double v, int d) { return QString::fromStdString(format_fixed(v, d)); };
        table_->setItem(i, 0, cell(QString::number(a.size)));
        table_->setItem(i, 1, cell(a.data_frame ? tr("檔案 DATA") : tr("測試封包")));
        // A dash marks a measurement that gave no value. In the airtime column a missing
        // prediction leaves the cell blank instead.
        table_->setItem(i, 2, cell(a.answered ? fixed(a.safe_interval_ms, 1) : "—"));
        table_->setItem(i, 3, cell(a.cost_ms ? fixed(*a.cost_ms, 1) : "—"));
        table_->setItem(i, 4, cell(a.answered ? fixed(a.throughput_bps, 0) : "—"));
        table_->setItem(i, 5, cell(a.lost ? QString::number(*a.lost) : "—"));
        table_->setItem(i, 6, cell(a.predicted_airtime_ms ? fixed(*a.predicted_airtime_ms, 1) : ""));
        // Three cases: a known shortest interval is shown as a number, a packet that breaks the
        // dwell limit gets a text in its place, and otherwise the cell stays empty.
        table_->setItem(i, 7,
                        cell(a.region_min_interval_ms ? fixed(*a.region_min_interval_ms, 1)
                                                      : a.dwell_broken ? tr("超過限制") : QString()));
        table_->setItem(i, 8, cell(QString::fromStdString(answer_notes(a))));
    }
    table_->resizeColumnsToContents();

    // This also deletes the old series, so no pointer to one may be kept between calls; new ones
    // are made below.
    chart_->removeAllSeries();
    for (QAbstractAxis* axis : chart_->axes())
        chart_->removeAxis(axis);
    legend_label_->clear();
    fit_legend();
    // Without answers the chart stays empty, with neither axes nor legend.
    if (answers_.empty())
        return;
    auto* safe = new QLineSeries;
    safe->setName(tr("安全間隔"));
    auto* cost = new QLineSeries;
    cost->setName(tr("每包成本"));
    // Made only at the first prediction, so that with unknown radio parameters neither the chart
    // nor the legend names a line without points.
    QLineSeries* airtime = nullptr;
    double top = 0, right = 0;
    for (const SizeAnswer& a : answers_) {
        // A size without an answer adds no point, and the line runs straight from the size before
        // it to the one after.
        if (a.answered)
            safe->append(static_cast<double>(a.size), a.safe_interval_ms);
        if (a.cost_ms)
            cost->append(static_cast<double>(a.size), *a.cost_ms);
        if (a.predicted_airtime_ms) {
            if (!airtime) {
                airtime = new QLineSeries;
                airtime->setName(tr("預估 airtime"));
                QPen pen = airtime->pen();
                pen.setStyle(Qt::DashLine);
                airtime->setPen(pen);
            }
            airtime->append(static_cast<double>(a.size), *a.predicted_airtime_ms);
        }
        // The largest value of the three curves decides the height of the vertical axis; an absent
        // cost or prediction counts as 0.
        top = std::max({top, a.safe_interval_ms, a.cost_ms.value_or(0.0), a.predicted_airtime_ms.value_or(0.0)});
        right = std::max(right, static_cast<double>(a.size));
    }
    auto* x = new QValueAxis;
    x->setTitleText(tr("封包大小 (bytes)"));
    // Leaves some room at the right: a largest size of 32 gives 32 * 1.1 + 1 = 36.2, which
    // applyNiceNumbers() then rounds to even steps. The added 1 keeps the range from being empty
    // when the largest value is 0, and the vertical axis does the same.
    x->setRange(0, right * 1.1 + 1);
    x->setLabelFormat("%.0f");
    x->setTickCount(5);
    x->applyNiceNumbers();
    auto* y = new QValueAxis;
    y->setTitleText("ms");
    y->setLabelFormat("%.0f");
    y->setRange(0, top * 1.15 + 1);
    y->applyNiceNumbers();
    chart_->addAxis(x, Qt::AlignBottom);
    chart_->addAxis(y, Qt::AlignLeft);
    QString legend;
    for (QLineSeries* s : {safe, cost, airtime}) {
        if (!s)
            continue;
        s->setPointsVisible(true);
        // A series can be attached to an axis only when both belong to the chart, so the axes are
        // added before this loop and the series before attachAxis(). The legend reads the colour
        // afterwards, because the chart's theme may set it when the series is added.
        chart_->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
        // The nowrap span keeps a name together with its coloured square when the label wraps; a
        // line can break only between two entries.
        legend += QString("<span style='white-space:nowrap'><span style='color:%1'>■</span> %2</span> &nbsp; ")
                      .arg(s->color().name(), s->name().toHtmlEscaped());
    }
    legend_label_->setText(legend);
    // The legend was measured as empty further up, so its height has to be worked out again now
    // that it has text.
    fit_legend();
}

void RateSweepTab::fit_legend()
{
    // The label's height depends on the width it wraps at, so it is asked for the current width of
    // the box. With a view of at least 190, a spacing of 2 and a legend 36 high the box needs 228,
    // and without this minimum the legend could take its lines from the plot.
    const int legend = legend_label_->text().isEmpty() ? 0 : legend_label_->heightForWidth(chart_box_->width());
    chart_box_->setMinimumHeight(chart_view_->minimumHeight() + chart_box_->layout()->spacing() + legend);
}

void RateSweepTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit_legend();
}

// Uses the first answered DATA packet and stops there. If none is found nothing happens, which the
// button's enabled state normally rules out.
void RateSweepTab::apply_to_file_transfer()
{
    const auto slice = host_.choices().slice();
    for (const SizeAnswer& a : answers_) {
        if (!a.data_frame || !a.answered)
            continue;
        // The interval was measured for one slice size and says nothing about another: swept with
        // 120 and now set to 200, it is refused with a warning. A slice that cannot be read is
        // refused as well and shown as "?".
        if (!slice || *slice != swept_slice_) {
            host_.services().warning(tr("提醒"), tr("掃描時的切片大小是 %1 bytes,檔案傳輸分頁現在是 %2 bytes;請重新掃描")
                                                     .arg(swept_slice_)
                                                     .arg(slice ? QString::number(*slice) : QString("?")));
            return;
        }
        host_.choices().offer_file_interval(a.safe_interval_ms);
        return;
    }
}

// Shared by the text exports: asks for a path, writes the whole text and reports the result in a
// message.
void RateSweepTab::save_text(const QString& title, const QString& filter, const QString& suffix, const std::string& text)
{
    const QString path = host_.services().save_file(title, filter, suffix, export_file_name("rate-sweep", sweep_name_settings(answers_), suffix));
    // An empty path means that the dialog was cancelled, which needs no message.
    if (path.isEmpty())
        return;
    QFile f(path);
    // A file that cannot be opened and a write that comes up short end in the same error. The file
    // is opened without text mode, so line ends are written as they are in the text on every
    // platform.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        host_.services().error(tr("匯出失敗"), tr("無法寫入 %1: %2").arg(shown_path(path), f.errorString()));
        return;
    }
    f.close();
    host_.services().information(tr("完成"), tr("已匯出至:\n%1").arg(shown_path(path)));
}

void RateSweepTab::export_csv()
{
    // the sweep the answers came from, on the first line
    save_text(tr("匯出掃描結果"), tr("CSV 檔案 (*.csv)"), "csv", "# " + answers_identity_ + "\n" + sweep_csv(answers_));
}

void RateSweepTab::export_json()
{
    // JSON has no comment lines, so the identity is not put in front of the text as it is in the
    // CSV file.
    save_text(tr("匯出掃描結果"), tr("JSON 檔案 (*.json)"), "json", sweep_json(answers_) + "\n");
}

void RateSweepTab::export_png()
{
    const QString path = host_.services().save_file(tr("匯出圖表"), tr("PNG 圖片 (*.png)"), "png",
                                                    export_file_name("rate-sweep-chart", sweep_name_settings(answers_), "png"));
    if (path.isEmpty())
        return;
    // laid out at the shown size (800 × 500 at the least), with the chart's own legend and title
    const QSize size = (chart_view_->isVisible() ? chart_view_->size() : QSize(800, 500)).expandedTo(QSize(800, 500));
    // The picture is rendered from the same chart the window shows, so the legend and title are
    // switched on only around the rendering. They are off again before the file is saved, so a
    // failed save cannot leave them in the window.
    chart_->legend()->setVisible(true);
    chart_->setTitle(tr("安全間隔與每包成本"));
    QImage image = chart_picture(chart_, size);
    // Stores the sweep's identity as a text entry inside the PNG, where it travels with the file
    // without being visible in the picture.
    image.setText(QStringLiteral("Description"), QString::fromStdString(answers_identity_));
    chart_->legend()->setVisible(false);
    chart_->setTitle(QString());
    if (!image.save(path, "PNG")) {
        host_.services().error(tr("匯出失敗"), tr("無法寫入 %1").arg(shown_path(path)));
        return;
    }
    host_.services().information(tr("完成"), tr("已匯出至:\n%1").arg(shown_path(path)));
}

}  // namespace lora::gui
