/*
 * Builds the page for sending a file from the TX device and receiving it at the RX device, and
 * runs one transfer at a time. start_send() goes through its checks and questions, then opens the
 * link, builds the run and hands it to the worker. While the run works, its reports are posted to
 * show_report(); the final one goes to finish() instead, which keeps the history record, releases
 * the run and then its link, and shows the verdict. An existing run_ marks a transfer whose final
 * report has not been handled yet.
 */
#include "file_transfer_tab.h"

#include "layouts.h"
#include "air_line.h"
#include "field_help.h"
#include "link_words.h"
#include "port_panel.h"
#include "shared_choices.h"
#include "tab_host.h"

#include "serial_lib/history/run_records.h"
#include "ui_services.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/device/device_link.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/file_transfer/transfer_ending.h"
#include "serial_lib/file_transfer/transfer_names.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/packet_test_plan.h"

#include <QComboBox>
#include <QDir>
#include <QStandardPaths>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace lora::gui {

namespace {

// The text starts at the top left, so a status that grows to a second line keeps its first line in
// place.
QLabel* grey_label(const QString& text, const char* colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString("color: %1;").arg(colour));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The bar's range is 0 to 100, so the value is clamped before the cast. The cast drops the
// fraction: 99.9 shows as 99, and the bar is full only at a real 100.
int percent_value(double pct)
{
    return static_cast<int>(std::clamp(pct, 0.0, 100.0));
}

// the one the command line uses too
QString default_save_folder()
{
    // The lora:: prefix is needed: without it the name would find this very function, which would
    // then call itself without end.
    return QString::fromStdString(lora::default_save_folder());
}

// a transfer this long is started only when the user says so
constexpr double LONG_TRANSFER_SECONDS = 600.0;

// a field's text alone: the slice a whole number up to a frame's payload, the interval by the
// packet test's rule
std::optional<FieldError> file_field_error(PlanField field, const std::string& text)
{
    // The text is passed as the plan's third value with the other three absent, so that it is the
    // only one there to judge.
    if (field != PlanField::size)
        return packet_test_plan({std::nullopt, std::nullopt, text, std::nullopt}).error;
    // Text that is no number and a number out of range end in the same error, which carries both
    // limits for the message. 0 is refused; FILE_MAX_PAYLOAD itself is accepted.
    const auto slice = parse_decimal(text);
    if (slice && *slice >= 1 && *slice <= static_cast<long long>(FILE_MAX_PAYLOAD))
        return std::nullopt;
    return FieldError{field, text, FieldRule::whole_number, 1.0, static_cast<double>(FILE_MAX_PAYLOAD)};
}

}  // namespace

// host is kept as a reference, so it must outlive the page. The widgets are made before the
// callbacks and connections that read them; keep that order when adding a field.
FileTransferTab::FileTransferTab(QWidget* parent, TabHost& host)
    : QWidget(parent), host_(host)
{
    auto* layout = padded_column(this, 10);

    auto* send_box = new QGroupBox(tr("傳送 (使用角色為 TX 的裝置)"), this);
    auto* send_layout = padded_column(send_box, 0);

    auto* file_row = spaced_row(8);
    file_button_ = new QPushButton(tr("選擇檔案..."), send_box);
    path_edit_ = new QLineEdit(send_box);
    path_edit_->setPlaceholderText(tr("選擇檔案,或在這裡貼上檔案路徑"));
    path_edit_->setToolTip(tr("要送出的檔案 (可貼上或輸入路徑)"));
    file_button_->setToolTip(tr("選擇要送出的檔案"));
    path_edit_->setMinimumWidth(char_width(path_edit_, 55));
    file_row->addWidget(file_button_);
    file_row->addWidget(path_edit_, 1);
    send_layout->addLayout(file_row);

    auto* setting_row = new QHBoxLayout;
    setting_row->setContentsMargins(0, 8, 0, 0);
    setting_row->setSpacing(6);
    slice_combo_ = new QComboBox(send_box);
    slice_combo_->addItems({"4", "8", "16", "32", "64", "128", "192"});
    slice_combo_->setCurrentText("32");
    slice_combo_->setMinimumContentsLength(8);
    slice_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    interval_edit_ = new QLineEdit("80", send_box);
    interval_edit_->setFixedWidth(char_width(interval_edit_, 8) + 12);
    start_button_ = new QPushButton(tr("開始傳送"), send_box);
    cancel_button_ = tipped_button(tr("取消傳送"), tr("停止傳送(Esc),接收端隨即判定收到了什麼"), send_box);
    cancel_button_->setEnabled(false);
    slice_combo_->setToolTip(tr("每個 DATA 封包帶多少檔案資料,bytes (封包另加 8 bytes 標頭與檢查碼)"));
    interval_edit_->setToolTip(tr("從一包開始送出到下一包開始的時間,ms (0 以上,可有小數);應不小於一個 DATA 封包的 airtime"));
    start_button_->setToolTip(tr("送出檔案並在 RX 端接收、比對 MD5 (F5)"));
    add_labelled(setting_row, {{tr("切片大小(bytes):"), slice_combo_, 'L'}, {tr("傳送間隔(ms):"), interval_edit_, 'I'}},
                 send_box, 10);
    setting_row->addWidget(start_button_);
    setting_row->addWidget(cancel_button_);
    setting_row->addStretch(1);
    send_layout->addLayout(setting_row);
    // a DATA frame on the air: the slice and 8 bytes of header and checksum
    air_ = new AirLine(
        send_box, host_,
        [this]() -> std::optional<long long> {
            // A slice of 32 makes a frame of 32 + 8 = 40 bytes. Without a usable slice there is no
            // frame length to give, so the answer is absent, not 0.
            const auto slice = parse_decimal(slice_combo_->currentText().toStdString());
            if (!slice || *slice < 1)
                return std::nullopt;
            return *slice + static_cast<long long>(FILE_OVERHEAD);
        },
        [this] { return parse_ms(interval_edit_->text()); },
        [this](double ms) { interval_edit_->setText(QString::fromStdString(format_number(ms))); });
    send_layout->addWidget(air_);
    // The air line reads the fields only through the callbacks it was given, so each change of
    // slice or interval has to tell it to read them again.
    connect(slice_combo_, &QComboBox::currentTextChanged, this, [this] { air_->refresh(); });
    connect(interval_edit_, &QLineEdit::textChanged, this, [this] { air_->refresh(); });
    // typed_fields() copies the widget pointers, so this can come only after both the combo box
    // and the interval field exist.
    watch_fields(this, typed_fields(), file_field_error);

    auto* hint = grey_label(
        tr("提示: 傳送間隔一定要 >= LoRa 模組實際送出一包所需的 airtime,不然模組緩衝區會塞爆開始丟包,"
        "而且通常要到傳輸快結束才會被發現。建議先在「封包測試」分頁用同樣的切片大小測出仍能 100% "
        "成功的最小間隔,再拿來設定這裡。"),
        "#666", send_box);
    send_layout->addLayout(wrapped_row(hint, 760));
    send_layout->addSpacing(4);
    // how long the sending will take at these settings
    estimate_ = grey_label(QString(), "#555", send_box);
    send_layout->addWidget(estimate_);

    send_progress_ = new QProgressBar(send_box);
    send_progress_->setRange(0, 100);
    send_progress_->setValue(0);
    send_layout->addSpacing(4);
    send_layout->addWidget(send_progress_);
    send_layout->addSpacing(4);
    send_status_ = grey_label(tr("尚未傳送"), "#555", send_box);
    send_layout->addWidget(send_status_);
    layout->addWidget(send_box);

    auto* recv_box = new QGroupBox(tr("接收 (使用角色為 RX 的裝置)"), this);
    auto* recv_layout = padded_column(recv_box, 0);
    auto* folder_row = spaced_row(8);
    folder_edit_ = new QLineEdit(default_save_folder(), recv_box);
    folder_edit_->setMinimumWidth(char_width(folder_edit_, 45));
    folder_button_ = new QPushButton(tr("瀏覽..."), recv_box);
    folder_edit_->setToolTip(tr("收到的檔案存在這裡 (不存在會自動建立);同名的檔案不會被覆蓋"));
    folder_button_->setToolTip(tr("選擇儲存資料夾"));
    add_labelled(folder_row, tr("儲存資料夾:"), folder_edit_, 'D', recv_box, 1);
    folder_row->addWidget(folder_button_);
    recv_layout->addLayout(folder_row);
    recv_progress_ = new QProgressBar(recv_box);
    recv_progress_->setRange(0, 100);
    recv_progress_->setValue(0);
    recv_layout->addSpacing(8);
    recv_layout->addWidget(recv_progress_);
    recv_layout->addSpacing(4);
    recv_status_ = grey_label(tr("尚未接收"), "#555", recv_box);
    recv_layout->addLayout(wrapped_row(recv_status_, 760));
    layout->addWidget(recv_box);
    layout->addStretch(1);

    connect(file_button_, &QPushButton::clicked, this, [this] { choose_file(); });
    connect(folder_button_, &QPushButton::clicked, this, [this] { choose_folder(); });
    connect(start_button_, &QPushButton::clicked, this, [this] { start_send(); });
    connect(cancel_button_, &QPushButton::clicked, this, [this] { cancel_send(); });
    // The path, the interval and the slice below are what the estimate is worked out from on this
    // page; another field that affects the duration would need its own connection here.
    for (QLineEdit* e : {path_edit_, interval_edit_})
        connect(e, &QLineEdit::textChanged, this, [this] { show_estimate(); });
    connect(slice_combo_, &QComboBox::currentTextChanged, this, [this] { show_estimate(); });
    // the sweep covers the DATA frame of this slice size and offers its interval back
    const auto publish_slice = [this] {
        // Text that is no number is published as an absent slice.
        host_.choices().set_slice(parse_decimal(slice_combo_->currentText().toStdString()));
    };
    // Called once by hand: the first choice was set before the connection below existed, so no
    // signal would announce it.
    publish_slice();
    connect(slice_combo_, &QComboBox::currentTextChanged, this, publish_slice);
    // The offer is written with one decimal, as "37.2". Setting the text fires textChanged, so the
    // air line, the field's mark and the estimate follow without further calls.
    host_.choices().on_file_interval_offered(
        this, [this](double ms) { interval_edit_->setText(QString::fromStdString(format_fixed(ms, 1))); });
}

// Runs at each edit, so a half-typed path or number is normal here: it only empties the label and
// raises no warning.
void FileTransferTab::show_estimate()
{
    const std::string path = path_edit_->text().toStdString();
    // With an error code, a path that cannot be looked up counts as no file instead of throwing
    // out of a signal handler.
    std::error_code ec;
    const auto slice = parse_decimal(slice_combo_->currentText().toStdString());
    const auto interval_ms = parse_ms(interval_edit_->text());
    if (path.empty() || !std::filesystem::is_regular_file(utf8_path(path), ec) || !slice || *slice < 1 ||
        !interval_ms) {
        estimate_->clear();
        return;
    }
    const std::uint64_t size = std::filesystem::file_size(utf8_path(path), ec);
    // Rounds up, as the last slice may be short: 100 bytes in slices of 32 give (100 + 31) / 32 =
    // 4. The check above keeps the divisor at 1 or more. An empty file gives 0 slices.
    const std::uint64_t slices = (size + static_cast<std::uint64_t>(*slice) - 1) / static_cast<std::uint64_t>(*slice);
    // The field is in milliseconds and the calculation in seconds: 80 becomes 0.08. The TX
    // device's baud rate goes in too.
    const double seconds = transfer_seconds(size, static_cast<std::size_t>(*slice),
                                            static_cast<double>(*interval_ms) / 1000.0, host_.tx_baud());
    estimate_->setText(tr("預計傳送時間 %1(%2 個切片)")
                           .arg(QString::fromStdString(format_duration(seconds)))
                           .arg(slices));
}

void FileTransferTab::cancel_send()
{
    // stop_activity() comes here too, whether or not a transfer is under way.
    if (!run_)
        return;
    // This only asks the run to stop. run_ stays in place until finish() has the final report,
    // because the worker's thread is still using it.
    run_->cancel();
    cancel_button_->setEnabled(false);
    send_status_->setText(tr("取消中..."));
}

FileTransferTab::~FileTransferTab()
{
    // The thread works on run_ through a bare pointer, so it is stopped while run_ and link_ still
    // exist. worker_ is also declared after both and is therefore destroyed before them; keep that
    // order in the class.
    worker_.abandon();
}

FileTransferSettings FileTransferTab::settings() const
{
    // The texts are returned as typed, with no check, so a wrong interval is remembered too.
    return {slice_combo_->currentText(), interval_edit_->text(), folder_edit_->text()};
}

void FileTransferTab::apply(const FileTransferSettings& s)
{
    // A remembered slice that is not in the list, such as "50", is ignored and the present choice
    // stays.
    if (slice_combo_->findText(s.slice) >= 0)
        slice_combo_->setCurrentText(s.slice);
    // The interval is taken over unchecked; the watcher on the field marks it if it is wrong, and
    // start_send() refuses it.
    interval_edit_->setText(s.interval);
    folder_edit_->setText(s.save_folder.isEmpty() ? default_save_folder() : shown_path(s.save_folder));
}

void FileTransferTab::choose_file()
{
    const QString path = host_.services().open_file(tr("選擇要傳送的檔案"));
    // An empty path leaves the field as it was. A new one fires textChanged, which brings the
    // estimate up to date.
    if (!path.isEmpty())
        path_edit_->setText(shown_path(path));
}

void FileTransferTab::choose_folder()
{
    const QString path = host_.services().choose_folder(tr("選擇接收檔案儲存位置"));
    if (!path.isEmpty())
        folder_edit_->setText(shown_path(path));
}

void FileTransferTab::set_start_blocked(const QString& why)
{
    // The reason is stored even during a transfer, when the button is left alone: finish() looks
    // at it to decide whether the button may come back.
    blocked_ = why;
    if (running())
        return;
    start_button_->setEnabled(why.isEmpty());
    start_button_->setToolTip(why.isEmpty() ? tr("送出檔案並在 RX 端接收、比對 MD5 (F5)") : why);
}

// The order matters beyond the page: mark_fields() returns the first wrong field, so with both
// wrong the slice is the one named and focused.
std::vector<TypedField> FileTransferTab::typed_fields() const
{
    return {{PlanField::size, slice_combo_, tr("切片大小")}, {PlanField::interval, interval_edit_, tr("傳送間隔")}};
}

void FileTransferTab::start_send()
{
    // start_activity() gets here without the button, so a disabled button alone would not keep a
    // second transfer from starting.
    if (running() || !blocked_.isEmpty())
        return;  // one transfer, one activity at a time
    // a wrong field is marked where it is and named, before anything else is asked or started
    if (const auto wrong = mark_fields(typed_fields(), file_field_error)) {
        wrong->widget->setFocus(Qt::OtherFocusReason);
        host_.services().warning(tr("提醒"), wrong->text);
        return;
    }
    if (!host_.role_open(Role::tx)) {
        host_.services().warning(tr("提醒"), tr("請先開啟一個角色為 TX 的裝置"));
        return;
    }
    const std::string path = path_edit_->text().toStdString();
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(utf8_path(path), ec)) {
        host_.services().warning(tr("提醒"), tr("請先選擇要傳送的檔案"));
        return;
    }
    // decimals as the sweep gives its answers; each field was right on its own
    const auto slice = parse_decimal(slice_combo_->currentText().toStdString());
    const auto interval_ms = parse_ms(interval_edit_->text());
    // The plan below dereferences both values, so neither may be absent here.
    if (!slice || !interval_ms)
        return;
    if (!host_.role_open(Role::rx)) {
        host_.services().warning(tr("提醒"), tr("請先開啟一個角色為 RX 的裝置(同一台 PC 上另一個裝置)"));
        return;
    }
    // Asked while there is still nothing to release: up to this point a return leaves neither a
    // link nor a run behind.
    if (!air_->confirm_start())
        return;
    // From here until the worker starts, each way out has to give the link back, or it would stay
    // held with no transfer using it.
    link_ = host_.open_link();
    if (!link_)
        return;

    FileTransferPlan plan;
    plan.path = path;
    plan.slice = static_cast<std::size_t>(*slice);
    plan.interval = static_cast<double>(*interval_ms) / 1000.0;
    plan.baud = host_.tx_baud();
    // Without known radio settings air_time keeps the plan's default. Otherwise it is the airtime
    // of the whole frame, so the overhead is added to the slice.
    if (const auto& radio = host_.choices().radio().radio)
        plan.air_time = lora_airtime(*radio, plan.slice + FILE_OVERHEAD);
    plan.rssi_byte = host_.choices().radio().rssi_byte;
    const std::string folder = folder_edit_->text().toStdString();
    // A cleared folder field means the default folder, the same meaning an empty save_folder has
    // in apply().
    plan.save_dir = folder.empty() ? default_save_folder().toStdString() : folder;
    try {
        // If the constructor throws, run_ is never assigned, so the handlers release the link
        // alone. The folder's error has a handler of its own, ahead of the general one, so that
        // the message blames the folder and not the file.
        run_ = std::make_unique<FileTransferRun>(*link_, plan, &host_.log());
    } catch (const SaveFolderError& e) {
        link_.reset();
        host_.services().warning(tr("提醒"), tr("儲存資料夾不能用,沒有開始傳送: %1").arg(QString::fromStdString(format_save_folder_error(e))));
        return;
    } catch (const std::exception& e) {
        link_.reset();
        host_.services().warning(tr("提醒"), tr("無法傳送這個檔案: %1").arg(QString::fromStdString(e.what())));
        return;
    }
    // with the RSSI byte on, a frame split into sub-packets would carry the byte inside it
    if (const auto split = rssi_split(run_->frames(), plan.rssi_byte,
                                      host_.choices().radio().radio.value_or(tool_default_radio()))) {
        // This check needs the run's frames, so it can come only after the run is built. Where the
        // radio settings are not known, the tool's default radio is judged instead.
        QString text = tr("RX 模組附加 RSSI byte 時,每個訊框都要放得進一個子封包,但 %1 訊框有 %2 bytes,子封包只有 %3 bytes: "
                          "模組會把它分成幾包送出,每包後面都附加自己的 RSSI byte。")
                           .arg(QString::fromStdString(split->frame_type))
                           .arg(split->frame_bytes)
                           .arg(split->sub_packet);
        // A largest_slice of 0 means there is no smaller slice to suggest, so the advice turns to
        // a larger sub-packet.
        text += split->largest_slice > 0 ? tr("請選 %1 bytes 以下的切片,或在無線參數關掉 RSSI 附加。").arg(split->largest_slice)
                                         : tr("請在無線參數選較大的子封包,或關掉 RSSI 附加。");
        // The run was built on *link_, so it goes first and the link after it.
        run_.reset();
        link_.reset();
        host_.services().warning(tr("沒有開始傳送"), text);
        return;
    }
    // a long transfer is not started without the user's word
    const double seconds = run_->expected_seconds();
    // Only more than 600 seconds asks: a transfer of exactly ten minutes starts at once. A no
    // releases the run and the link, as in the refusals above.
    if (seconds > LONG_TRANSFER_SECONDS &&
        !host_.services().question(tr("傳送時間很長"),
                                   tr("以這個切片大小和間隔,傳送這個檔案預計要 %1。要開始嗎?")
                                       .arg(QString::fromStdString(format_duration(seconds))))) {
        run_.reset();
        link_.reset();
        return;
    }

    // Only the file's name goes into the mark, not its folder. The interval is written as typed,
    // less the spaces around it.
    host_.log().mark(tr("檔案傳輸 %1: %2, 切片 %3 bytes, 間隔 %4 ms")
                         .arg(QTime::currentTime().toString("HH:mm:ss"))
                         .arg(QString::fromStdString(path_utf8(utf8_path(path).filename())))
                         .arg(*slice)
                         .arg(interval_edit_->text().trimmed())
                         .toStdString());
    // The widgets are reset before the worker starts, so these lines cannot wipe out a report of
    // the new run.
    start_button_->setEnabled(false);
    cancel_button_->setEnabled(true);
    send_progress_->setValue(0);
    recv_progress_->setValue(0);
    send_status_->setText(tr("等待線路安靜..."));
    recv_status_->setText(tr("尚未接收"));
    // Set before the worker starts, so no report is missed. The report is captured by value
    // because the posted call runs after this callback's reference may have gone. The finished one
    // is left out, as finish() receives it from the worker.
    run_->on_report = [this](const FileTransferReport& r) {
        if (r.phase != RunPhase::finished)
            worker_.post([this, r] { show_report(r); });
    };
    // The start time, the plan and the slice count are kept for the history record that finish()
    // builds; plan itself is a local that ends with this function.
    run_started_ = std::chrono::system_clock::now();
    run_plan_ = plan;
    run_slices_ = run_->frames().slices();
    // The first function is the work, the second takes its result, the third cancels it. The work
    // and the cancel hold a bare pointer, so run_ must not be reset or replaced before the thread
    // has ended.
    worker_.start([run = run_.get()] { return run->run(); }, [this](const FileTransferReport& final) { finish(final); },
                  [run = run_.get()] { run->cancel(); });
    host_.activity_changed();
}

void FileTransferTab::show_report(const FileTransferReport& r)
{
    if (!run_)
        return;  // a report that came after the final word
    report_ = r;
    switch (r.phase) {
    // Nothing has been sent while the line settles, so the bars and the receiving status stay as
    // start_send() set them.
    case RunPhase::settling:
        send_status_->setText(tr("等待線路安靜..."));
        return;
    case RunPhase::sending:
        // Before the first byte there is no progress to count, so a general text stands in; the
        // time left is added to both forms.
        send_status_->setText(
            (r.sent_bytes == 0 ? tr("傳送中...")
                               : QString::fromStdString(format_transfer_progress(tr("已送出").toStdString(),
                                                                                 r.sent_bytes, r.total_bytes))) +
            tr(",剩餘約 %1").arg(QString::fromStdString(format_duration(r.seconds_left))));
        break;
    default:
        // Any phase other than settling and sending is shown as waiting for the receiving side; a
        // backlog still waiting adds a second line.
        send_status_->setText(tr("傳送完成,等待對方確認接收結果...") +
                              (r.backlog.waiting() ? "\n" + QString::fromStdString(backlog_text(r.backlog)) : QString()));
        break;
    }
    send_progress_->setValue(percent_value(transfer_percent(r.sent_bytes, r.total_bytes)));
    QString text;
    // Until a size is announced or bytes arrive, the receiving bar and its text are left alone.
    if (r.announced_bytes > 0 || r.received_bytes > 0) {
        recv_progress_->setValue(percent_value(transfer_percent(r.received_bytes, r.announced_bytes)));
        text = QString::fromStdString(format_transfer_progress(tr("已收到").toStdString(), r.received_bytes, r.announced_bytes));
    }
    // a transfer whose folder or file failed never completes: keep saying why
    if (!r.receive_error.empty())
        text += (text.isEmpty() ? "" : "\n") + tr("接收失敗: %1").arg(QString::fromStdString(r.receive_error));
    // With neither progress nor an error to tell, the label keeps "尚未接收".
    if (!text.isEmpty())
        recv_status_->setText(text);
}

// The record is completed from the run before the run is released, and handed on before the
// widgets are updated.
void FileTransferTab::finish(const FileTransferReport& r)
{
    history::RunRecord record;
    record.kind = history::KIND_FILE_TRANSFER;
    record.started_at = history::utc_time(run_started_);
    history::add_file_transfer(record, run_plan_, r, run_slices_);
    // the run's thread has ended: its slices are read here
    if (run_)
        history::add_slices(record, run_->slice_fates());
    // The run goes before the link it was built on. With run_ empty, show_report() drops any
    // report still to come, so the final texts below are not overwritten.
    run_.reset();
    link_.reset();
    history::end_record(record, run_started_, r.outcome);
    // the Debug Log's per-packet view shows the same records, a row per slice in slice order (the
    // damaged frames that named none last)
    auto slices = std::make_shared<std::vector<history::PacketRecord>>(record.packets);
    // A copy is sorted, so the history keeps its own order. Negative numbers count as the largest:
    // 2, -1, 0 becomes 0, 2, -1. The sort is stable, so records with the same number keep their
    // order.
    std::stable_sort(slices->begin(), slices->end(), [](const history::PacketRecord& a, const history::PacketRecord& b) {
        const auto key = [](long long n) { return n < 0 ? std::numeric_limits<long long>::max() : n; };
        return key(a.number) < key(b.number);
    });
    // their CSV is headed by the run as the history keeps it
    const std::string identity = host_.keep_run(std::move(record));
    // The identity is what keep_run() returned, so the run has to be kept before its slices are
    // shown. The record has been moved from by then; only the copy is used.
    host_.show_slice_records(std::move(slices), QString::fromStdString(identity));
    report_ = r;
    send_progress_->setValue(percent_value(transfer_percent(r.sent_bytes, r.total_bytes)));
    const TransferEnding ending = transfer_ending(r);
    // the send section follows the receiving side's verdict
    switch (ending.send) {
    case TransferEnding::Send::failed:
        send_status_->setText(tr("傳送失敗: %1").arg(QString::fromStdString(r.outcome.fault)));
        break;
    case TransferEnding::Send::cancelled:
        send_status_->setText(tr("傳送已取消"));
        break;
    case TransferEnding::Send::finished:
        // The receiving side's verdict is shown only for a send that ran to its end; a failed or
        // cancelled one has its own text above.
        switch (ending.peer) {
        case TransferEnding::Peer::whole:
            send_status_->setText(tr("傳送完成,對方收到完整的檔案。"));
            break;
        case TransferEnding::Peer::incomplete:
            send_status_->setText(tr("傳送完成,但對方收到的檔案不完整。"));
            break;
        case TransferEnding::Peer::no_verdict:
            send_status_->setText(tr("傳送完成,但沒有等到對方的接收結果。"));
            break;
        }
        break;
    }
    // The final report never goes through show_report(), so both bars are set here once more.
    recv_progress_->setValue(percent_value(transfer_percent(r.received_bytes, r.announced_bytes)));
    const QString where = shown_path(QString::fromStdString(r.path));
    QString head;
    // Where nothing was received the heading stays empty and the verdict text stands alone.
    switch (ending.received) {
    case TransferEnding::Received::complete:
        head = tr("接收完成: %1").arg(where);
        break;
    case TransferEnding::Received::complete_unsaved:
        head = tr("接收完成,但檔案沒有存成: %1").arg(where);
        break;
    case TransferEnding::Received::partial_saved:
        head = tr("接收未完成,已收到的部分存成: %1").arg(where);
        break;
    case TransferEnding::Received::incomplete:
        head = tr("接收未完成");
        break;
    case TransferEnding::Received::nothing:
        break;
    }
    QString text = QString::fromStdString(file_verdict_text(r));
    if (!head.isEmpty())
        text = head + "\n" + text;
    // The reason goes above the heading and the verdict. It is left out for a complete file, whose
    // heading already tells whether it was saved.
    if (!r.receive_error.empty() && !r.complete)
        text = tr("接收失敗: %1").arg(QString::fromStdString(r.receive_error)) + "\n" + text;
    recv_status_->setText(text);
    // Another activity may have blocked the start during the transfer, so the button comes back
    // only if no reason is stored.
    start_button_->setEnabled(blocked_.isEmpty());
    cancel_button_->setEnabled(false);
    host_.activity_changed();
}

}  // namespace lora::gui
