#include "file_transfer_tab.h"

#include "main_window.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/device/call_queue.h"
#include "port_panel.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/base/format.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/base/utf8_path.h"
#include "ui_services.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <thread>

namespace lora::gui {

namespace {

QLabel* grey_label(const QString& text, const char* colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString("color: %1;").arg(colour));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

int percent_value(double pct)
{
    return static_cast<int>(std::clamp(pct, 0.0, 100.0));
}

}  // namespace

FileTransferTab::FileTransferTab(QWidget* parent, MainWindow* app)
    : QWidget(parent), app_(app), ui_calls_(new CallQueue(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    auto* send_box = new QGroupBox(tr("傳送 (使用角色為 TX 的裝置)"), this);
    auto* send_layout = new QVBoxLayout(send_box);
    send_layout->setContentsMargins(10, 10, 10, 10);
    send_layout->setSpacing(0);

    auto* file_row = new QHBoxLayout;
    file_row->setSpacing(8);
    file_button_ = new QPushButton(tr("選擇檔案..."), send_box);
    path_edit_ = new QLineEdit(send_box);
    path_edit_->setReadOnly(true);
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
    setting_row->addWidget(new QLabel(tr("切片大小(bytes):"), send_box));
    setting_row->addWidget(slice_combo_);
    setting_row->addSpacing(10);
    setting_row->addWidget(new QLabel(tr("傳送間隔(ms):"), send_box));
    setting_row->addWidget(interval_edit_);
    setting_row->addSpacing(10);
    setting_row->addWidget(start_button_);
    setting_row->addStretch(1);
    send_layout->addLayout(setting_row);

    auto* hint = grey_label(
        tr("提示: 傳送間隔一定要 >= LoRa 模組實際送出一包所需的 airtime,不然模組緩衝區會塞爆開始丟包,"
        "而且通常要到傳輸快結束才會被發現。建議先在「封包測試」分頁用同樣的切片大小測出仍能 100% "
        "成功的最小間隔,再拿來設定這裡。"),
        "#666", send_box);
    hint->setWordWrap(true);
    hint->setMaximumWidth(760);
    send_layout->addWidget(hint);
    send_layout->addSpacing(4);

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
    auto* recv_layout = new QVBoxLayout(recv_box);
    recv_layout->setContentsMargins(10, 10, 10, 10);
    recv_layout->setSpacing(0);
    auto* folder_row = new QHBoxLayout;
    folder_row->setSpacing(8);
    folder_edit_ = new QLineEdit(
        QString::fromStdString(path_utf8(std::filesystem::current_path() / "received")), recv_box);
    folder_edit_->setMinimumWidth(char_width(folder_edit_, 45));
    folder_button_ = new QPushButton(tr("瀏覽..."), recv_box);
    folder_row->addWidget(new QLabel(tr("儲存資料夾:"), recv_box));
    folder_row->addWidget(folder_edit_, 1);
    folder_row->addWidget(folder_button_);
    recv_layout->addLayout(folder_row);
    recv_progress_ = new QProgressBar(recv_box);
    recv_progress_->setRange(0, 100);
    recv_progress_->setValue(0);
    recv_layout->addSpacing(8);
    recv_layout->addWidget(recv_progress_);
    recv_layout->addSpacing(4);
    recv_status_ = grey_label(tr("尚未接收"), "#555", recv_box);
    recv_status_->setWordWrap(true);
    recv_status_->setMaximumWidth(760);
    recv_layout->addWidget(recv_status_);
    layout->addWidget(recv_box);
    layout->addStretch(1);

    connect(file_button_, &QPushButton::clicked, this, [this] { choose_file(); });
    connect(folder_button_, &QPushButton::clicked, this, [this] { choose_folder(); });
    connect(start_button_, &QPushButton::clicked, this, [this] { start_send(); });

    // a frame start that never completes must not hold back what follows once the line is quiet
    auto* stall_timer = new QTimer(this);
    stall_timer->setInterval(250);
    connect(stall_timer, &QTimer::timeout, this, [this] {
        if (!receiver)
            return;
        std::shared_ptr<FileReceiver> current = receiver;
        try {
            current->check_stalled(monotonic_seconds());
        } catch (const std::exception& e) {
            show_receive_failure(e.what());
        }
    });
    stall_timer->start();
}

FileTransferTab::~FileTransferTab()
{
    // a send still under way is abandoned (no END follows) so that its thread ends now
    if (sender)
        sender->cancel();
    if (worker_.joinable())
        worker_.join();
}

void FileTransferTab::choose_file()
{
    const QString path = app_->services().open_file(tr("選擇要傳送的檔案"));
    if (!path.isEmpty())
        path_edit_->setText(path);
}

void FileTransferTab::choose_folder()
{
    const QString path = app_->services().choose_folder(tr("選擇接收檔案儲存位置"));
    if (!path.isEmpty())
        folder_edit_->setText(path);
}

void FileTransferTab::start_send()
{
    if (sending_)
        return;  // one send at a time; it cannot be cancelled from here
    PortPanel* tx = app_->get_tx_panel();
    if (!tx) {
        app_->services().warning(tr("提醒"), tr("請先開啟一個角色為 TX 的裝置"));
        return;
    }
    const std::string path = path_edit_->text().toStdString();
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(utf8_path(path), ec)) {
        app_->services().warning(tr("提醒"), tr("請先選擇要傳送的檔案"));
        return;
    }
    const auto slice = parse_decimal(slice_combo_->currentText().toStdString());
    const auto interval_ms = parse_decimal(interval_edit_->text().toStdString());
    if (!slice || !interval_ms || *slice < 0) {
        app_->services().warning(tr("提醒"), tr("傳送間隔請輸入數字"));
        return;
    }

    sender = std::make_shared<FileSender>(
        tx->serial_pair(), static_cast<std::size_t>(*slice),
        [this](std::uint64_t sent, std::uint64_t total) { _on_send_progress(sent, total); },
        [this](const std::string& name, int seq, std::size_t size) { _on_packet_sent(name, seq, size); },
        static_cast<double>(*interval_ms) / 1000.0);

    sending_ = true;
    start_button_->setEnabled(false);
    send_progress_->setValue(0);
    send_status_->setText(tr("傳送中..."));

    if (worker_.joinable())
        worker_.join();  // the previous send has ended: its button was enabled again
    worker_ = std::thread([this, s = sender, path] {
        QString status = tr("傳送完成,等待對方確認接收結果...");
        try {
            s->send_file(path);
        } catch (const std::exception& e) {
            status = tr("傳送失敗: %1").arg(QString::fromUtf8(e.what()));
        }
        ui_calls_->post(
            [this, status] {
                send_status_->setText(status);
                start_button_->setEnabled(true);
                sending_ = false;
            });
    });
}

void FileTransferTab::_on_send_progress(std::uint64_t sent, std::uint64_t total)
{
    const QString text = QString::fromStdString(format_transfer_progress(tr("已送出").toStdString(), sent, total));
    const int value = percent_value(transfer_percent(sent, total));
    ui_calls_->post(
        [this, text, value] {
            send_progress_->setValue(value);
            send_status_->setText(text);
        });
}

void FileTransferTab::_on_packet_sent(const std::string& name, int seq, std::size_t size)
{
    log_file_packet(*app_->debug_logger, "TX", name, seq, true, size);
}

void FileTransferTab::handle_incoming(PortPanel* panel, const Bytes& data)
{
    PortPanel* rx = app_->get_rx_panel();
    if (!rx || panel != rx)
        return;

    // the folder is made by the receiver when a transfer starts (its META), never here: not
    // per keystroke, and not by the bytes of a packet test
    const std::string folder = folder_edit_->text().toStdString();
    if (!receiver) {
        receiver = std::make_shared<FileReceiver>(
            folder,
            [this](std::uint64_t received, std::uint64_t total) { _on_recv_progress(received, total); },
            [this](const std::string& path, bool ok, const ReceiveInfo& info) {
                _on_recv_complete(path, ok, info);
            },
            [this](const std::string& name, int seq, bool ok, std::size_t size) {
                _on_packet_received(name, seq, ok, size);
            });
        receiver->on_error = [this](const std::string& message) { show_receive_failure(message); };
        receiver->on_duplicate = [this](const std::string& name, int seq, bool, std::size_t size) {
            log_duplicate_file_packet(*app_->debug_logger, name, seq, size);
        };
    } else if (!folder.empty() && folder != receiver->save_dir) {
        receiver->save_dir = folder;
    }
    // keeps the receiver alive through feed even if on_complete releases it
    std::shared_ptr<FileReceiver> current = receiver;
    current->feed(data);
}

void FileTransferTab::show_receive_failure(const std::string& message)
{
    recv_failure_ = tr("接收失敗: %1").arg(QString::fromStdString(message));
    recv_status_->setText(recv_failure_);
}

void FileTransferTab::_on_recv_progress(std::uint64_t received, std::uint64_t total)
{
    recv_progress_->setValue(percent_value(transfer_percent(received, total)));
    QString text = QString::fromStdString(format_transfer_progress(tr("已收到").toStdString(), received, total));
    // a transfer whose folder or file failed never completes: keep saying why under the progress
    if (!recv_failure_.isEmpty())
        text += "\n" + recv_failure_;
    recv_status_->setText(text);
}

void FileTransferTab::_on_recv_complete(const std::string& path, bool ok, const ReceiveInfo& info)
{
    recv_failure_.clear();
    const QString where = QString::fromStdString(path);
    const QString head = info.write_error.empty() ? tr("接收完成: %1").arg(where) : tr("接收完成,但檔案沒有存成: %1").arg(where);
    recv_status_->setText(head + "\n" + QString::fromStdString(format_verdict(ok, info)));
    // the receiver stays: frames behind END in the same chunk start the next transfer
}

void FileTransferTab::_on_packet_received(const std::string& name, int seq, bool ok, std::size_t size)
{
    log_file_packet(*app_->debug_logger, "RX", name, seq, ok, size);
}

}  // namespace lora::gui
