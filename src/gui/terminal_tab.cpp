/*
 * Shows the bytes that pass through the device a panel has open, and sends it typed lines, saved
 * commands or a sequence of them. refresh_device() asks the host which device is open, and
 * attach() builds a new TerminalSession when it changed. Chunks in both directions reach pending_
 * through the session's callback; flush() moves them into view_ on a timer, and show_lines()
 * copies just the changed lines to the text widget. session_mutex_ guards the session against the
 * reading thread, pending_mutex_ guards the queue. Starting or ending a send is reported with
 * host_.activity_changed().
 */
#include "terminal_tab.h"

#include "layouts.h"
#include "field_help.h"
#include "log_table_model.h"
#include "tab_host.h"
#include "ui_services.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/device/serial_device.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/terminal/terminal_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <fstream>

namespace lora::gui {

namespace {

// The most sent texts kept for ↑ and ↓; send_line() drops the oldest beyond it.
constexpr int HISTORY_MAX = 100;

QString panel_name(int index)
{
    return index == 0 ? TerminalTab::tr("裝置 A") : TerminalTab::tr("裝置 B");
}

}  // namespace

// The order matters: the combo boxes are filled and preset before their signals are connected, so
// that sets off no handler, and refresh_device() comes last because update_controls() touches
// widgets from every row.
TerminalTab::TerminalTab(QWidget* parent, TabHost& host) : QWidget(parent), host_(host)
{
    auto* root = new QVBoxLayout(this);

    // the device, its state and its control lines
    auto* device_row = new QHBoxLayout;
    device_combo_ = new QComboBox(this);
    device_combo_->addItems({panel_name(0), panel_name(1)});
    device_combo_->setToolTip(tr("終端機使用的裝置: 在它的面板開啟的那一個 (終端機不另開連接埠)"));
    device_row->addWidget(new QLabel(tr("裝置:"), this));
    device_row->addWidget(device_combo_);
    state_label_ = new QLabel(this);
    state_label_->setWordWrap(true);
    device_row->addWidget(state_label_, 1);
    rts_box_ = new QCheckBox("RTS", this);
    dtr_box_ = new QCheckBox("DTR", this);
    rts_box_->setToolTip(tr("設定 RTS 控制線 (很多轉接器把模組的模式腳接在這裡)"));
    dtr_box_->setToolTip(tr("設定 DTR 控制線 (很多轉接器把模組的模式腳接在這裡)"));
    device_row->addWidget(rts_box_);
    device_row->addWidget(dtr_box_);
    lines_label_ = new QLabel(this);
    device_row->addWidget(lines_label_);
    root->addLayout(device_row);

    // how the view shows what came and went
    auto* view_row = new QHBoxLayout;
    show_combo_ = new QComboBox(this);
    show_combo_->addItems({tr("文字 (UTF-8)"), tr("文字 (Latin-1)"), tr("十六進位")});
    split_combo_ = new QComboBox(this);
    split_combo_->addItems({tr("依行尾分行"), tr("每段資料一行")});
    split_combo_->setToolTip(tr("依收到的行尾 (CR、LF、CR+LF) 分行,或每次收到的一段資料一行"));
    clear_button_ = new QPushButton(tr("清除"), this);
    save_button_ = tipped_button(tr("儲存..."), tr("把畫面上的內容存成文字檔"), this);
    view_row->addWidget(new QLabel(tr("顯示:"), this));
    view_row->addWidget(show_combo_);
    view_row->addWidget(split_combo_);
    view_row->addStretch(1);
    view_row->addWidget(clear_button_);
    view_row->addWidget(save_button_);
    root->addLayout(view_row);

    view_edit_ = new QPlainTextEdit(this);
    view_edit_->setReadOnly(true);
    view_edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("monospace");
    mono.setStyleHint(QFont::TypeWriter);
    view_edit_->setFont(mono);
    view_edit_->setMinimumHeight(120);
    root->addWidget(view_edit_, 1);

    // the send line
    auto* send_row = new QHBoxLayout;
    send_edit_ = new QPlainTextEdit(this);
    send_edit_->setFont(mono);
    send_edit_->setFixedHeight(send_edit_->fontMetrics().lineSpacing() * 2 + 12);
    send_edit_->setPlaceholderText(tr("要送出的內容 (Enter 送出,Shift+Enter 換行,↑/↓ 之前送過的)"));
    // Enter, ↑ and ↓ are taken in eventFilter() before the editor sees them.
    send_edit_->installEventFilter(this);
    input_combo_ = new QComboBox(this);
    input_combo_->addItems({tr("文字"), tr("十六進位")});
    input_combo_->setToolTip(tr("十六進位: 例如 C1 00 06 或 0xC1,0x00"));
    ending_combo_ = new QComboBox(this);
    ending_combo_->addItems({tr("無行尾"), "CR", "LF", "CR+LF"});
    ending_combo_->setCurrentIndex(3);
    limit_spin_ = new QSpinBox(this);
    limit_spin_->setRange(0, 65536);
    limit_spin_->setValue(512);
    limit_spin_->setSuffix(" B");
    // Qt shows this text in place of the number at the range's minimum, here 0.
    limit_spin_->setSpecialValueText(tr("不限"));
    limit_spin_->setToolTip(tr("模組緩衝一次收得下的一行長度 (含行尾);0: 不限"));
    send_button_ = new QPushButton(tr("傳送"), this);
    stop_button_ = new QPushButton(tr("停止"), this);
    progress_ = new QProgressBar(this);
    progress_->setMaximumWidth(110);
    progress_->setVisible(false);
    send_row->addWidget(send_edit_, 1);
    auto* send_options = new QGridLayout;
    send_options->addWidget(input_combo_, 0, 0);
    send_options->addWidget(ending_combo_, 0, 1);
    send_options->addWidget(new QLabel(tr("每行上限:"), this), 1, 0, Qt::AlignRight);
    send_options->addWidget(limit_spin_, 1, 1);
    send_row->addLayout(send_options);
    auto* send_buttons = new QVBoxLayout;
    send_buttons->addWidget(send_button_);
    send_buttons->addWidget(stop_button_);
    send_row->addLayout(send_buttons);
    root->addLayout(send_row);
    auto* message_row = new QHBoxLayout;
    message_label_ = new QLabel(this);
    message_label_->setWordWrap(true);
    message_row->addWidget(message_label_, 1);
    message_row->addWidget(progress_);
    root->addLayout(message_row);

    // saved commands, and a sequence of them with a wait after each
    auto* saved_row = new QHBoxLayout;
    command_list_ = new QListWidget(this);
    command_list_->setMaximumHeight(command_list_->fontMetrics().lineSpacing() * 4 + 10);
    saved_row->addWidget(command_list_, 1);
    auto* saved_grid = new QGridLayout;
    name_edit_ = new QLineEdit(this);
    name_edit_->setPlaceholderText(tr("名稱"));
    wait_spin_ = new QDoubleSpinBox(this);
    wait_spin_->setRange(SEQUENCE_WAIT_MIN, SEQUENCE_WAIT_MAX);
    wait_spin_->setDecimals(1);
    wait_spin_->setSingleStep(0.1);
    wait_spin_->setValue(0.5);
    wait_spin_->setSuffix(" s");
    wait_spin_->setToolTip(tr("依序執行時,這一步之後等多久再送下一步"));
    keep_button_ = tipped_button(tr("存為指令"), tr("把送出列的內容 (文字或十六進位) 存成一個指令"), this);
    send_saved_button_ = new QPushButton(tr("送出指令"), this);
    remove_button_ = new QPushButton(tr("刪除"), this);
    sequence_button_ = tipped_button(tr("依序執行"), tr("依序送出所有存下的指令,每一步之後等它設定的時間"), this);
    saved_grid->addWidget(name_edit_, 0, 0);
    saved_grid->addWidget(wait_spin_, 0, 1);
    saved_grid->addWidget(keep_button_, 0, 2);
    saved_grid->addWidget(send_saved_button_, 1, 0);
    saved_grid->addWidget(remove_button_, 1, 1);
    saved_grid->addWidget(sequence_button_, 1, 2);
    saved_row->addLayout(saved_grid);
    root->addLayout(saved_row);

    // listening_ is what received() compares a chunk's panel with, so it has to follow the box.
    // The text already shown stays: neither the switch nor attach() clears the view.
    connect(device_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        listening_ = index;
        refresh_device();
    });
    // A new way of showing or splitting can change every line, so nothing of the old text is kept:
    // with shown_ at 0 and the editor empty, show_lines() writes all of view_ again from its first
    // line.
    const auto reshow = [this] {
        TerminalViewOptions options = view_.options();
        options.show = show_combo_->currentIndex() == 0   ? TerminalShow::Utf8
                       : show_combo_->currentIndex() == 1 ? TerminalShow::Latin1
                                                          : TerminalShow::Hex;
        options.split = split_combo_->currentIndex() == 0 ? TerminalSplit::PerLineEnding : TerminalSplit::PerChunk;
        view_.set_options(options);
        shown_ = 0;
        view_edit_->clear();
        show_lines({0, 0});
    };
    connect(show_combo_, &QComboBox::currentIndexChanged, this, reshow);
    connect(split_combo_, &QComboBox::currentIndexChanged, this, reshow);
    connect(clear_button_, &QPushButton::clicked, this, [this] { clear_view(); });
    connect(save_button_, &QPushButton::clicked, this, [this] { save_view(); });
    connect(send_button_, &QPushButton::clicked, this, [this] { send_line(); });
    connect(stop_button_, &QPushButton::clicked, this, [this] { stop_activity(); });
    // clicked and not toggled: refresh_device() sets these boxes from the device's reported state,
    // and setChecked() emits no clicked, so showing a state never drives the line.
    connect(rts_box_, &QCheckBox::clicked, this, [this](bool on) { set_control_line(ControlLine::rts, on); });
    connect(dtr_box_, &QCheckBox::clicked, this, [this](bool on) { set_control_line(ControlLine::dtr, on); });
    connect(keep_button_, &QPushButton::clicked, this, [this] { save_command(); });
    connect(send_saved_button_, &QPushButton::clicked, this, [this] { send_saved(); });
    connect(remove_button_, &QPushButton::clicked, this, [this] { remove_command(); });
    connect(sequence_button_, &QPushButton::clicked, this, [this] { run_sequence(); });
    connect(command_list_, &QListWidget::itemDoubleClicked, this, [this] { send_saved(); });
    // The row is -1 when nothing is selected, hence the range test. Setting the wait here also
    // fires the handler below, which writes it to the row just selected.
    connect(command_list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < static_cast<int>(commands_.size())) {
            const SavedCommand& c = commands_[static_cast<std::size_t>(row)];
            name_edit_->setText(QString::fromStdString(c.name));
            wait_spin_->setValue(c.wait_after);
        }
        update_controls();
    });
    // a changed wait belongs to the command selected
    connect(wait_spin_, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        const int row = command_list_->currentRow();
        if (row >= 0 && row < static_cast<int>(commands_.size()))
            commands_[static_cast<std::size_t>(row)].wait_after = clamp_sequence_wait(seconds);
    });

    for (QWidget* view : std::initializer_list<QWidget*>{view_edit_, send_edit_, command_list_})
        show_focus_frame(view);

    flush_timer_ = new QTimer(this);
    connect(flush_timer_, &QTimer::timeout, this, [this] { flush(); });
    // Chunks are gathered for 50 ms, so a fast stream costs about 20 edits of the text widget a
    // second instead of one for each chunk.
    flush_timer_->start(50);
    // a panel opened or closed, and the modem lines, looked at twice a second
    device_timer_ = new QTimer(this);
    connect(device_timer_, &QTimer::timeout, this, [this] { refresh_device(); });
    device_timer_->start(500);
    refresh_device();
}

// Ends the session while the widgets, the mutexes and the queue that its callbacks use still
// exist.
TerminalTab::~TerminalTab()
{
    attach(nullptr);
}

// True from the start of a send or sequence until the session ends it; the other methods ask here
// before they start one.
bool TerminalTab::running() const
{
    return session_ && session_->sending();
}

void TerminalTab::stop_activity()
{
    if (session_)
        session_->stop();
}

// `why` is the reason shown to the user, and an empty one lifts the block. While blocked the tab
// goes on showing what arrives but sends nothing.
void TerminalTab::set_start_blocked(const QString& why)
{
    blocked_ = why;
    update_controls();
}

// Takes a chunk read by either panel's device and drops those of the panel not chosen. The lock is
// held for the whole call, so attach() cannot take the session away halfway through.
void TerminalTab::received(int index, const Bytes& chunk)
{
    std::lock_guard lock(session_mutex_);
    if (index == listening_ && session_)
        session_->received(chunk);
}

TerminalSettings TerminalTab::settings() const
{
    return {QString::fromStdString(save_commands(commands_))};
}

// Replaces the whole command list; nothing is merged with the commands already there.
void TerminalTab::apply(const TerminalSettings& s)
{
    commands_ = load_commands(s.commands.toStdString());
    show_commands();
}

// Read anew for each send, so a change of the boxes counts from the next one.
TerminalInputFormat TerminalTab::input_format() const
{
    TerminalInputFormat format;
    format.mode = input_combo_->currentIndex() == 1 ? TerminalInputMode::Hex : TerminalInputMode::Text;
    // Typed text is encoded the way the view decodes it: Latin-1 when the view shows Latin-1,
    // UTF-8 for both the UTF-8 and the hexadecimal view.
    format.encoding = show_combo_->currentIndex() == 1 ? TerminalEncoding::Latin1 : TerminalEncoding::Utf8;
    // In the order of ending_combo_'s items, so the index picks the ending: 3 is CR+LF. The clamp
    // turns the -1 of an empty selection into 0, no ending.
    static constexpr LineEnding endings[] = {LineEnding::None, LineEnding::Cr, LineEnding::Lf, LineEnding::CrLf};
    format.ending = endings[std::clamp(ending_combo_->currentIndex(), 0, 3)];
    format.line_limit = static_cast<std::size_t>(limit_spin_->value());
    return format;
}

// Changes device and session together, so session_ is set exactly when device_ is; send_line()
// relies on this when it tests device_ and then uses session_. A null device leaves the tab
// detached.
void TerminalTab::attach(std::shared_ptr<SerialDevice> device)
{
    std::unique_ptr<TerminalSession> old;
    {
        std::lock_guard lock(session_mutex_);
        old = std::move(session_);
        device_ = std::move(device);
        if (device_) {
            TerminalSession::Callbacks callbacks;
            // Touches no widget, since it may run on another thread: the chunk goes to the log and
            // into the queue, and flush() shows it later. If the session calls this from within
            // received(), session_mutex_ is already held, so code holding pending_mutex_ must not
            // go on to take session_mutex_.
            callbacks.on_chunk = [this](const TerminalChunk& chunk) {
                // the Debug Log shows the terminal's bytes as rows of their own, in no test's counts
                LogEvent event;
                event.terminal = true;
                event.direction = chunk.direction == TerminalDirection::Sent ? Direction::tx : Direction::rx;
                event.seq = -1;
                event.size = static_cast<long long>(chunk.bytes.size());
                event.ok = true;
                // The view prints this same time, so a row in the log can be matched with its line
                // in the terminal.
                event.ts = chunk.at.wall;
                event.raw = chunk.bytes;
                host_.log().append(std::move(event));
                std::lock_guard pending_lock(pending_mutex_);
                pending_.push_back(chunk);
            };
            callbacks.on_progress = [this](const TerminalSendProgress& progress) {
                // Queued to the tab's own thread with a copy of the progress; Qt discards the call
                // if the tab is destroyed before it runs.
                QMetaObject::invokeMethod(this, [this, progress] { show_progress(progress); }, Qt::QueuedConnection);
            };
            callbacks.on_done = [this](const TerminalSendResult& result) {
                QMetaObject::invokeMethod(this, [this, result] { send_done(result); }, Qt::QueuedConnection);
            };
            session_ = std::make_unique<TerminalSession>(*device_, std::move(callbacks));
        }
    }
    // stops a send under way and waits for it, outside the lock the reading thread takes
    old.reset();
}

// Runs every half second and when the device box changes. Comparing the pointers also catches a
// device closed and another opened in the same panel, which the panel's index alone would not
// show.
void TerminalTab::refresh_device()
{
    const int index = device_combo_->currentIndex();
    std::shared_ptr<SerialDevice> device = host_.open_device(index);
    if (device != device_) {
        // Asked before attach(), which ends the old session together with its send; afterwards
        // running() would say false and the host would not be told that the activity is over.
        const bool was_sending = running();
        attach(device);
        if (was_sending)
            host_.activity_changed();
    }
    if (!device_) {
        lines_label_->setText({});
    } else if (blocked_.isEmpty() && !running()) {
        // as the platform reports them: a line it cannot report shows "—", never as off (not
        // while a send is under way: the device answers between its writes, which would hold
        // the window up to a slice's time on the line)
        const LineStates states = device_->line_states();
        const auto shown = [](const char* name, const std::optional<bool>& on) {
            return QStringLiteral("%1 %2").arg(name, !on ? QStringLiteral("—") : *on ? QStringLiteral("●") : QStringLiteral("○"));
        };
        lines_label_->setText(QStringList{shown("CTS", states.cts), shown("DSR", states.dsr), shown("CD", states.cd),
                                          shown("RI", states.ri)}
                                  .join("  "));
        lines_label_->setToolTip(states.none_reported() ? tr("這個連接埠無法回報控制線的狀態 (—)")
                                                        : tr("● 有訊號  ○ 沒有訊號  — 無法回報"));
        // A line the platform cannot report leaves its box as the user last set it.
        if (states.rts)
            rts_box_->setChecked(*states.rts);
        if (states.dtr)
            dtr_box_->setChecked(*states.dtr);
    }
    update_controls();
}

// Derives every control's state from the device, the block, the send under way and the selection,
// so it has to be called after a change to any of them.
void TerminalTab::update_controls()
{
    const bool open = device_ != nullptr;
    const bool sending = running();
    const bool may_send = open && blocked_.isEmpty() && !sending;
    // A closed device is named before a block, because the user has to open it first in either
    // case.
    if (!open)
        state_label_->setText(tr("%1 尚未開啟: 請先在上方「%1」面板按「開啟」").arg(panel_name(device_combo_->currentIndex())));
    else if (!blocked_.isEmpty())
        state_label_->setText(tr("唯讀: %1").arg(blocked_));
    else
        state_label_->setText(tr("%1 (%2 baud)").arg(QString::fromStdString(device_->port())).arg(device_->baudrate()));
    state_label_->setStyleSheet(open && blocked_.isEmpty() ? QString() : QStringLiteral("color: #a05a00;"));
    // Locked during a send, because changing the device would end the session that is sending.
    device_combo_->setEnabled(!sending);
    for (QWidget* w : std::initializer_list<QWidget*>{send_button_, rts_box_, dtr_box_, sequence_button_, send_saved_button_})
        w->setEnabled(may_send);
    // The loop above gave these two the general state; each also needs something to send, a
    // selected row or a list that is not empty.
    send_saved_button_->setEnabled(may_send && command_list_->currentRow() >= 0);
    sequence_button_->setEnabled(may_send && !commands_.empty());
    remove_button_->setEnabled(command_list_->currentRow() >= 0 && !sending);
    send_edit_->setReadOnly(!blocked_.isEmpty());
    stop_button_->setEnabled(sending);
    send_button_->setToolTip(!blocked_.isEmpty() ? blocked_ : tr("送出送出列的內容 (Enter、F5)"));
}

void TerminalTab::set_control_line(ControlLine line, bool on)
{
    if (!device_)
        return;
    try {
        device_->set_control_line(line, on);
        message_label_->setText({});
    } catch (const std::exception& e) {
        (line == ControlLine::rts ? rts_box_ : dtr_box_)->setChecked(!on);
        message_label_->setText(QString::fromStdString(e.what()));
    }
}

QString TerminalTab::fault_text(const TerminalInputFault& fault) const
{
    return QString::fromStdString(terminal_input_fault_text(fault));
}

// Tests the conditions itself because Enter comes here from eventFilter() whatever state the
// button is in. The typed text is cleared only if the session took the bytes; after a fault or a
// refusal it stays for another try.
void TerminalTab::send_line()
{
    if (!device_ || !blocked_.isEmpty() || running())
        return;
    const QString typed = send_edit_->toPlainText();
    const TerminalInput input = encode_terminal_input(typed.toStdString(), input_format());
    if (!input.ok()) {
        message_label_->setText(fault_text(*input.fault));
        return;
    }
    if (input.bytes.empty())
        return;
    // The same text sent twice in a row is kept once: A, A, B, A leaves A, B, A. An empty send
    // line is not kept even when it yields bytes.
    if (!typed.isEmpty() && (history_.isEmpty() || history_.back() != typed)) {
        history_.append(typed);
        while (history_.size() > HISTORY_MAX)
            history_.removeFirst();
    }
    // One past the newest entry, so the next ↑ recalls what was just sent.
    history_at_ = static_cast<int>(history_.size());
    message_label_->setText({});
    // Set before the send starts, so send_done() has a total to name even if no progress was
    // reported.
    send_total_ = input.bytes.size();
    if (session_->send(input.bytes)) {
        send_edit_->clear();
        host_.activity_changed();
    }
    update_controls();
}

// Sends the selected command as a sequence of one step. A double click on the list comes here too,
// past the button's state, so the conditions are tested again.
void TerminalTab::send_saved()
{
    const int row = command_list_->currentRow();
    if (!session_ || !blocked_.isEmpty() || running() || row < 0 || row >= static_cast<int>(commands_.size()))
        return;
    // Line ending, encoding and line limit come from the boxes as they are now; a saved command
    // keeps just its name, text, mode and wait.
    if (session_->run_sequence({commands_[static_cast<std::size_t>(row)]}, input_format()))
        host_.activity_changed();
    update_controls();
}

// Hands over the whole list in the order shown, under the same conditions as a single command.
void TerminalTab::run_sequence()
{
    if (!session_ || !blocked_.isEmpty() || running() || commands_.empty())
        return;
    message_label_->setText({});
    if (session_->run_sequence(commands_, input_format()))
        host_.activity_changed();
    update_controls();
}

// Stores the typed text unencoded and unchecked, so a mistake in hexadecimal input does not show
// up here.
void TerminalTab::save_command()
{
    const QString name = name_edit_->text().trimmed();
    const QString typed = send_edit_->toPlainText();
    if (name.isEmpty() || typed.isEmpty()) {
        message_label_->setText(tr("要存成指令,請先在送出列輸入內容,並在「名稱」填上名字"));
        return;
    }
    SavedCommand command;
    command.name = name.toStdString();
    command.typed = typed.toStdString();
    command.mode = input_combo_->currentIndex() == 1 ? TerminalInputMode::Hex : TerminalInputMode::Text;
    command.wait_after = clamp_sequence_wait(wait_spin_->value());
    // the same name again replaces the command it names
    const auto same = std::find_if(commands_.begin(), commands_.end(), [&](const SavedCommand& c) { return c.name == command.name; });
    // Replacing in place keeps the command's position, and with it its turn in the sequence; a new
    // name goes to the end.
    if (same != commands_.end())
        *same = command;
    else
        commands_.push_back(command);
    show_commands();
    message_label_->setText({});
}

void TerminalTab::remove_command()
{
    const int row = command_list_->currentRow();
    if (row < 0 || row >= static_cast<int>(commands_.size()))
        return;
    commands_.erase(commands_.begin() + row);
    show_commands();
}

// Rebuilds the list so that row i is commands_[i], which the methods that use currentRow() as an
// index depend on. It has to follow any change in the number or order of the commands.
void TerminalTab::show_commands()
{
    command_list_->clear();
    for (const SavedCommand& c : commands_) {
        const QString what = c.mode == TerminalInputMode::Hex ? tr("十六進位") : tr("文字");
        // simplified() affects the display alone: it turns line breaks and runs of blanks into
        // single spaces, so a command of several lines takes one row.
        command_list_->addItem(tr("%1 — %2: %3 (之後等 %4 s)")
                                   .arg(QString::fromStdString(c.name), what, QString::fromStdString(c.typed).simplified())
                                   .arg(QString::fromStdString(format_number(c.wait_after))));
    }
    update_controls();
}

void TerminalTab::save_view()
{
    const QString path = host_.services().save_file(tr("儲存終端機內容"), tr("文字檔 (*.txt)"), "txt",
                                                    export_file_name("terminal", {}, "txt"));
    if (path.isEmpty())
        return;
    // Binary keeps the line ends as saved_text() wrote them, where text mode would change them on
    // Windows.
    std::ofstream out(utf8_path(path.toStdString()), std::ios::binary);
    out << view_.saved_text();
    // Closed before the test, because closing writes out what is still buffered. A file that did
    // not open, a failed write and a failed close all leave the stream in a failed state, so one
    // test covers them.
    out.close();
    if (!out)
        host_.services().error(tr("儲存失敗"), tr("無法寫入 %1").arg(shown_path(path)));
}

// The queue is emptied as well, or the next flush() would bring back chunks that came before the
// click.
void TerminalTab::clear_view()
{
    {
        std::lock_guard lock(pending_mutex_);
        pending_.clear();
    }
    view_.clear();
    shown_ = 0;
    view_edit_->clear();
}

void TerminalTab::flush()
{
    std::vector<TerminalChunk> chunks;
    {
        std::lock_guard lock(pending_mutex_);
        // Swapped out so that the lock is held for a moment only; adding lines and editing the
        // text happen without it.
        chunks.swap(pending_);
    }
    if (chunks.empty())
        return;
    // Begins as "nothing changed": the first changed line is one past the last.
    TerminalViewChange change{0, view_.lines().size()};
    for (TerminalChunk& chunk : chunks) {
        const TerminalViewChange one = view_.add(std::move(chunk));
        // lines dropped from the front move every index down
        change.first_changed = std::min(change.first_changed > one.dropped ? change.first_changed - one.dropped : 0,
                                        one.first_changed);
        change.dropped += one.dropped;
    }
    show_lines(change);
}

void TerminalTab::show_lines(const TerminalViewChange& change)
{
    QScrollBar* bar = view_edit_->verticalScrollBar();
    // Asked before the text changes: the view follows new lines only if it was at the bottom, so
    // someone reading further up is not pulled away.
    const bool at_end = bar->value() == bar->maximum();
    QTextDocument* doc = view_edit_->document();
    QTextCursor cursor(doc);
    // one block per line of the view: the oldest go, the changed ones are written anew
    const auto cut_from = [&](std::size_t first) {
        if (first >= shown_)
            return;
        if (first == 0) {
            view_edit_->clear();
        } else {
            const QTextBlock before = doc->findBlockByNumber(static_cast<int>(first) - 1);
            // A block's length counts its separator, so this is the end of the text before the
            // cut: "abc" at position 0 has length 4 and the cut starts at 3. The separator goes
            // too, and insertBlock() below adds it again.
            cursor.setPosition(before.position() + before.length() - 1);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        shown_ = first;
    };
    // Everything shown has been dropped, so there is no block left from which to keep text.
    if (change.dropped >= shown_) {
        cut_from(0);
    } else if (change.dropped > 0) {
        cursor.setPosition(0);
        cursor.setPosition(doc->findBlockByNumber(static_cast<int>(change.dropped)).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        shown_ -= change.dropped;
    }
    // first_changed counts the lines after the drop, so this has to follow the removal at the
    // front.
    cut_from(change.first_changed);
    const auto& lines = view_.lines();
    cursor.movePosition(QTextCursor::End);
    for (std::size_t i = shown_; i < lines.size(); ++i) {
        const TerminalLine& line = lines[i];
        QString text;
        // A line separator breaks the row without starting a new block, so a line with a gap text
        // above it is still one block and block numbers go on matching line indexes.
        if (line.gap_before)
            text += QString::fromStdString(terminal_gap_text(*line.gap_before)) + QChar(QChar::LineSeparator);
        text += local_time(line.at.wall) + (line.direction == TerminalDirection::Sent ? " TX " : " RX ") +
                QString::fromStdString(line.text);
        // An empty document already has one block, which the first line fills.
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(text);
    }
    shown_ = lines.size();
    if (at_end)
        bar->setValue(bar->maximum());
}

void TerminalTab::show_progress(const TerminalSendProgress& progress)
{
    progress_->setVisible(true);
    send_total_ = progress.total;
    // At least 1, because a Qt progress bar with a range of 0 to 0 shows a busy animation instead
    // of a value.
    progress_->setMaximum(static_cast<int>(std::max<std::size_t>(progress.total, 1)));
    progress_->setValue(static_cast<int>(progress.sent));
    // Steps count from 0 and are shown from 1: step 0 of 3 reads "1/3".
    if (progress.steps > 1)
        progress_->setFormat(tr("%1/%2 步").arg(progress.step + 1).arg(progress.steps));
    else
        progress_->setFormat("%p%");
}

// Runs on the UI thread once the session reports the end, whether the send finished or not. The
// host is told here so that it can let other activities start again.
void TerminalTab::send_done(const TerminalSendResult& result)
{
    progress_->setVisible(false);
    // a finished send says so on the view itself; what went otherwise stays under the send line
    message_label_->setText(result.end == TerminalSendEnd::Finished
                                ? QString()
                                : QString::fromStdString(terminal_send_result_text(result, send_total_)));
    host_.activity_changed();
    update_controls();
}

// Moves through the sent texts; the position one past the newest stands for an empty line. With 3
// entries and history_at_ at 3, ↑ gives 2, the newest, and ↓ goes back to 3 and empties the
// editor. At either end the clamp holds the position.
void TerminalTab::recall(int step)
{
    if (history_.isEmpty())
        return;
    history_at_ = std::clamp(history_at_ + step, 0, static_cast<int>(history_.size()));
    send_edit_->setPlainText(history_at_ < history_.size() ? history_[history_at_] : QString());
    send_edit_->moveCursor(QTextCursor::End);
}

// Returning true keeps the key from the editor, so Enter adds no line break and a recall does not
// also move the cursor. Shift+Enter and the arrows inside a text of several lines pass through as
// usual.
bool TerminalTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == send_edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QTextCursor cursor = send_edit_->textCursor();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            send_line();
            return true;
        }
        // ↑ on the first line and ↓ on the last go through what was sent before
        if (key->key() == Qt::Key_Up && cursor.blockNumber() == 0) {
            recall(-1);
            return true;
        }
        // Block numbers count typed lines and not wrapped rows, so on a long wrapped last line ↓
        // recalls from any of its rows.
        if (key->key() == Qt::Key_Down && cursor.blockNumber() == send_edit_->document()->blockCount() - 1) {
            recall(+1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lora::gui
