#include "port_panel.h"

#include "layouts.h"
#include "link_words.h"
#include "sim_channel_dialog.h"
#include "serial_lib/base/format.h"
#include "serial_lib/device/call_queue.h"
#include "serial_lib/device/adapter_latency.h"
#include "serial_lib/device/device_texts.h"
#include "serial_lib/sim/builtin_ports.h"
#include "serial_lib/sim/port_catalog.h"
#include "ui_services.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace lora::gui {

int char_width(const QWidget* widget, int chars)
{
    return widget->fontMetrics().averageCharWidth() * chars;
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    return QLabel::sizeHint();  // the whole text where there is room; minimumSizeHint where not
}

bool ElidedLabel::elided() const
{
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

namespace {

QString role_name(Role role)
{
    return QString::fromStdString(role_text(role));
}

QComboBox* make_combo(QWidget* parent, bool editable, const QStringList& items)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(editable);
    combo->addItems(items);
    combo->setMinimumContentsLength(12);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

// the role holding what the open list says beside a port's name
constexpr int LIST_NOTE_ROLE = Qt::UserRole + 1;

// The open list gives each port with its note ("/dev/pts/6  —  模擬器 A (pid 4744)"): which
// simulator and which of its ends a bare device name is. The field keeps the name alone.
class PortListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString note = index.data(LIST_NOTE_ROLE).toString();
        if (!note.isEmpty())
            option->text += QStringLiteral("  —  ") + note;
    }
};

}  // namespace

PortPanel::PortPanel(QWidget* parent, const QString& title, std::function<UiServices&()> services,
                     DataCallback on_data, StatusCallback on_status_change)
    : QGroupBox(title, parent),
      services_(std::move(services)),
      on_data_(std::move(on_data)),
      on_status_change_(std::move(on_status_change)),
      ui_calls_(new CallQueue(this))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(4);

    port_combo_ = make_combo(this, true, {});
    port_combo_->setItemDelegate(new PortListDelegate(port_combo_));
    baud_combo_ = make_combo(this, true, {"9600", "19200", "38400", "57600", "115200"});
    baud_combo_->setCurrentText("115200");
    role_combo_ = make_combo(this, false, {role_name(Role::tx), role_name(Role::rx)});
    role_combo_->setMinimumContentsLength(3);
    refresh_button_ = new QPushButton(tr("刷新"), this);
    refresh_button_->setMinimumWidth(char_width(refresh_button_, 5) + 16);
    open_button_ = new QPushButton(tr("開啟"), this);
    open_button_->setMinimumWidth(char_width(open_button_, 10) + 16);
    status_label_ = new ElidedLabel(this);
    show_status(QString::fromStdString(ltr("link", STATUS_CLOSED)), "#777");
    counter_label_ = new QLabel(QString::fromStdString(format_port_counters(0, 0)), this);
    counter_label_->setStyleSheet("color: #555;");
    // what the platform says of the chosen port, so a simulator or an adapter is recognisable
    description_label_ = new ElidedLabel(this);
    description_label_->setStyleSheet("color: #777;");
    channel_button_ = tipped_button(tr("通道…"), tr("內建模擬器的通道: 一般、重播一筆存下的測試,或通道模型檔"), this);
    channel_button_->hide();

    baud_combo_->setToolTip(tr("UART 速率 (bits/s),要和模組的設定相同;開啟後不能更改"));
    role_combo_->setToolTip(tr("TX 送出、RX 接收:兩個裝置一邊一個"));
    refresh_button_->setToolTip(tr("重新列出連接埠 (每秒也會自動更新)"));
    open_button_->setToolTip(tr("開啟或關閉這個連接埠"));

    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    grid->addWidget(new QLabel("COM Port:", this), 0, 0, left);
    grid->addWidget(port_combo_, 0, 1, 1, 2);
    grid->addWidget(refresh_button_, 0, 3, left);
    grid->addWidget(new QLabel("Baud rate:", this), 1, 0, left);
    grid->addWidget(baud_combo_, 1, 1);
    grid->addWidget(new QLabel(tr("角色:"), this), 1, 2, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(role_combo_, 1, 3);
    grid->addWidget(open_button_, 2, 0, left);
    grid->addWidget(status_label_, 2, 1, 1, 4);
    // under 刷新 and the role, in their column: it takes no width of its own
    grid->addWidget(channel_button_, 2, 3);
    grid_ = grid;
    // the counters whole, what the platform says of the port in the room they leave (whole beside
    // a run's counters at the smallest window, cut short with all of it on hover beside a long
    // test's gigabytes): neither widens the panel
    auto* counter_row = spaced_row(12);
    counter_row->addWidget(counter_label_);
    counter_row->addWidget(description_label_, 1);
    grid->addLayout(counter_row, 3, 0, 1, 5);
    // on a wide window the fields keep their size; the texts beside them get the room
    grid->setColumnStretch(4, 1);
    for (QComboBox* combo : {port_combo_, baud_combo_})
        combo->setMaximumWidth(char_width(combo, 36));
    // the built-in simulator's name whole, in either language: the combo's size for that text,
    // with the edit field's own margins (2 px a side and its frame)
    int name_width = 0;
    for (const char* name : {BUILTIN_PORT_A, BUILTIN_PORT_B})
        name_width = std::max(name_width, port_combo_->fontMetrics().horizontalAdvance(QString::fromStdString(ltr("link", name))));
    QStyleOptionComboBox option;
    option.initFrom(port_combo_);
    option.editable = true;
    const QSize for_name = port_combo_->style()->sizeFromContents(
        QStyle::CT_ComboBox, &option, QSize(name_width + 6, port_combo_->fontMetrics().height()), port_combo_);
    port_combo_->setMinimumWidth(std::max(port_combo_->sizeHint().width(), for_name.width()));

    connect(refresh_button_, &QPushButton::clicked, this, [this] { refresh_ports(); });
    connect(port_combo_, &QComboBox::currentTextChanged, this, [this] { show_description(); });
    connect(open_button_, &QPushButton::clicked, this, [this] { toggle_open(); });

    refresh_ports();
}

PortPanel::~PortPanel()
{
    // an open the driver has not answered is left behind, not waited for
    if (opening_)
        opening_->cancel_open();
    if (opener_.joinable())
        opener_.join();
    if (auto sp = device())
        sp->close();
}

void PortPanel::toggle_open()
{
    if (opening_ || is_open())
        close();
    else
        open();
}

void PortPanel::open()
{
    const QString port = port_combo_->currentText().trimmed();
    if (port.isEmpty()) {
        services_().warning(tr("提醒"), tr("請先選擇 COM Port"));
        return;
    }
    const auto baud = parse_decimal(baud_combo_->currentText().toStdString());
    if (!baud || *baud < INT_MIN || *baud > INT_MAX) {
        services_().warning(tr("提醒"), tr("Baud rate 必須是數字"));
        return;
    }
    const QString role = role_combo_->currentText();
    if (opening_)
        return;

    auto sp = std::make_shared<SerialDevice>(port.toStdString(), static_cast<int>(*baud),
                                             [this](const Bytes& data) { _handle_data(data); });
    sp->set_open_time_limit(open_time_limit_);
    set_device(sp);
    opening_ = sp;
    open_given_up_ = false;
    show_status(tr("● 開啟中..."), "#b26a00");
    open_button_->setText(tr("取消"));
    open_button_->setToolTip(tr("不再等待這個連接埠開啟"));
    for (QWidget* w : {static_cast<QWidget*>(port_combo_), static_cast<QWidget*>(baud_combo_),
                       static_cast<QWidget*>(role_combo_), static_cast<QWidget*>(refresh_button_)})
        w->setEnabled(false);
    // the driver may take its time, or never answer: the window does not wait for it
    if (opener_.joinable())
        opener_.join();
    opener_ = std::thread([this, sp] {
        std::string error;
        try {
            sp->open();
        } catch (const std::exception& e) {
            error = device_error_text(e);
        }
        ui_calls_->post([this, sp, error] { _on_opened(sp, error); });
    });
}

void PortPanel::_on_opened(const std::shared_ptr<SerialDevice>& sp, const std::string& error)
{
    if (opener_.joinable())
        opener_.join();
    opening_.reset();
    open_button_->setToolTip(tr("開啟或關閉這個連接埠"));
    if (!error.empty()) {
        show_status(QString::fromStdString(ltr("link", STATUS_CLOSED)), "#777");
        show_closed();
        // a given-up open needs no box; the device is held while the box is shown
        if (!open_given_up_)
            services_().error(tr("開啟失敗"), QString::fromUtf8(error.c_str()));
        if (device() == sp)
            set_device(nullptr);
        return;
    }
    const std::string port = sp->port();
    show_status(QString::fromStdString(format_open_status(port, sp->baudrate(), role())),
                "#1e8e3e");
    open_button_->setText(tr("關閉"));
    // what the device was opened with cannot change while it is open
    shown_open_ = true;
    show_description();  // the channel is chosen for the next opening: its button goes
    if (on_status_change_)
        on_status_change_(this);
}

void PortPanel::close()
{
    if (opening_) {
        // the answer comes back through _on_opened, which shows the panel closed
        open_given_up_ = true;
        opening_->cancel_open();
        return;
    }
    if (auto sp = device())
        sp->close();
    show_status(QString::fromStdString(ltr("link", STATUS_CLOSED)), "#777");
    show_closed();
}

void PortPanel::show_status(const QString& text, const char* colour)
{
    status_label_->setText(text);
    status_label_->setToolTip(text);
    status_label_->setStyleSheet(QString("color: %1;").arg(colour));
}

void PortPanel::show_closed()
{
    open_button_->setText(tr("開啟"));
    for (QWidget* w : {static_cast<QWidget*>(port_combo_), static_cast<QWidget*>(baud_combo_),
                       static_cast<QWidget*>(role_combo_), static_cast<QWidget*>(refresh_button_)})
        w->setEnabled(true);
    shown_open_ = false;
    show_description();
    if (on_status_change_)
        on_status_change_(this);
}

void PortPanel::update_stat_display(std::size_t backlog)
{
    auto sp = device();
    if (!sp)
        return;
    std::string text = format_port_counters(sp->bytes_sent(), sp->bytes_received());
    if (backlog > 0)
        text += format_backlog(backlog);
    counter_label_->setText(QString::fromStdString(text));
    // a device that went away while open: say so, let it go, and be ready to open it again
    if (shown_open_ && sp->is_lost()) {
        sp->close();
        show_status(QString::fromStdString(format_lost_status(sp->last_error().value_or(ltr("link", DEVICE_LOST_TEXT)))),
                    "#c62828");
        show_closed();
    }
}

Role PortPanel::role() const
{
    return parse_role(role_combo_->currentText().toStdString()).value_or(Role::tx);
}

void PortPanel::show_role(Role role)
{
    role_combo_->setCurrentText(role_name(role));
}

bool PortPanel::is_open() const
{
    auto sp = device();
    return sp && sp->is_open();
}

std::shared_ptr<SerialDevice> PortPanel::device() const
{
    std::lock_guard lock(device_mutex_);
    return device_;
}

void PortPanel::preset(const QString& port, Role role)
{
    port_combo_->setCurrentText(port);
    show_role(role);
}

DeviceSettings PortPanel::settings() const
{
    // while open, what the device runs at
    QString baud = baud_combo_->currentText();
    if (auto sp = device(); sp && shown_open_)
        baud = QString::number(sp->baudrate());
    return {QString::fromStdString(port_identity(port_combo_->currentText().trimmed().toStdString())), baud, role()};
}

void PortPanel::set_default_choice(int index, Role role)
{
    default_index_ = index;
    show_role(role);
    if (port_combo_->count() > 0)
        port_combo_->setCurrentIndex(std::min(index, port_combo_->count() - 1));
}

void PortPanel::apply(const DeviceSettings& s)
{
    // a port that is not there now: the first one listed, as on a first start
    const QString port = QString::fromStdString(port_from_identity(s.port.toStdString()));
    if (!port.isEmpty() && port_combo_->findText(port) >= 0)
        port_combo_->setCurrentText(port);
    if (!s.baud.isEmpty())
        baud_combo_->setCurrentText(s.baud);
    show_role(s.role);
}

void PortPanel::set_device(std::shared_ptr<SerialDevice> sp)
{
    std::lock_guard lock(device_mutex_);
    device_ = std::move(sp);
}

void PortPanel::_handle_data(const Bytes& data)
{
    if (on_data_)
        on_data_(this, data);
}

void PortPanel::refresh_ports()
{
    listed_.clear();  // rebuilt, even when the same ports are there
    show_ports(available_ports());
}

void PortPanel::show_ports(const std::vector<PortInfo>& ports)
{
    if (shown_open_ || opening_)
        return;  // the list is locked while the device is open
    QStringList names;
    for (const auto& p : ports)
        names << QString::fromStdString(p.name);
    if (names == listed_ && port_combo_->count() == names.size())
        return;  // nothing was plugged or pulled: leave the user's list alone
    listed_ = names;
    const QString current = port_combo_->currentText();
    const QSignalBlocker quiet(port_combo_);
    port_combo_->clear();
    descriptions_.clear();
    for (PortInfo p : ports) {
        // read once for each new list (刷新 reads it anew): an adapter's latency timer
        if (!p.latency_timer_ms)
            p.latency_timer_ms = adapter_latency_timer(p.name);
        const QString name = QString::fromStdString(p.name);
        port_combo_->addItem(name);
        port_combo_->setItemData(port_combo_->count() - 1,
                                 QString::fromStdString(format_port_tooltip(p.name, p.description, p.manufacturer,
                                                                            p.serial_number, p.vendor_id, p.product_id,
                                                                            p.latency_timer_ms)),
                                 Qt::ToolTipRole);
        // what the platform or a simulator says of a bare device name (which simulator, which end);
        // the built-in pair's names say it themselves
        if (!builtin_port_side(p.name))
            port_combo_->setItemData(port_combo_->count() - 1, QString::fromStdString(p.description), LIST_NOTE_ROLE);
        descriptions_[name] = {QString::fromStdString(format_port_line(p.description, p.latency_timer_ms)),
                               p.latency_timer_ms.value_or(0) > LATENCY_TIMER_WARN_ABOVE_MS
                                   ? QString::fromStdString(latency_timer_advice(p.name, *p.latency_timer_ms))
                                   : QString()};
    }
    // a port already typed or chosen stays, even if it has vanished from the list
    if (current.isEmpty() && port_combo_->count() > 0)
        port_combo_->setCurrentIndex(std::min(default_index_, port_combo_->count() - 1));
    else
        port_combo_->setCurrentText(current);
    show_description();
}

void PortPanel::set_channel_action(std::function<void()> action)
{
    channel_action_ = static_cast<bool>(action);
    connect(channel_button_, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    show_description();
}

void PortPanel::show_description()
{
    const QString name = port_combo_->currentText();
    const auto it = descriptions_.find(name);
    PortLine line = it == descriptions_.end() ? PortLine{} : it->second;
    const bool builtin = builtin_port_side(name.toStdString()).has_value();
    // chosen for the next opening, while the pair is closed here
    const bool channel = builtin && channel_action_ && !shown_open_;
    channel_button_->setVisible(channel);
    if (grid_)
        grid_->addWidget(status_label_, 2, 1, 1, channel ? 2 : 4);
    if (builtin) {
        if (const QString channel = builtin_channel_words(); !channel.isEmpty())
            line.text = channel;
    }
    description_label_->setText(line.text);
    // a latency timer that shows in the delays: in the warning's colour, how to lower it on hover
    description_label_->setToolTip(line.advice.isEmpty() ? line.text : line.text + "\n" + line.advice);
    description_label_->setStyleSheet(line.advice.isEmpty() ? "color: #777;" : "color: #b26a00;");
    port_combo_->setToolTip(port_combo_->itemData(port_combo_->currentIndex(), Qt::ToolTipRole).toString());
}

}  // namespace lora::gui
