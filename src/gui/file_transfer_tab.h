#pragma once

#include <QCoreApplication>
#include "serial_lib/base/bytes.h"
#include "serial_lib/file_transfer/file_sender.h"
#include "serial_lib/file_transfer/file_receiver.h"

#include <QWidget>

#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lora {
class CallQueue;
}

namespace lora::gui {

class MainWindow;
class PortPanel;

// the "檔案傳輸" page: sends a file from the TX device, receives and judges it at the RX device
class FileTransferTab : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(FileTransferTab)

public:
    FileTransferTab(QWidget* parent, MainWindow* app);
    ~FileTransferTab() override;

    void start_send();
    void handle_incoming(PortPanel* panel, const Bytes& data);
    void choose_file();
    void choose_folder();

    std::shared_ptr<FileSender> sender;
    std::shared_ptr<FileReceiver> receiver;

    QLineEdit* path_edit() const { return path_edit_; }
    QComboBox* slice_combo() const { return slice_combo_; }
    QLineEdit* interval_edit() const { return interval_edit_; }
    QLineEdit* folder_edit() const { return folder_edit_; }
    QPushButton* start_button() const { return start_button_; }
    QPushButton* file_button() const { return file_button_; }
    QPushButton* folder_button() const { return folder_button_; }
    QProgressBar* send_progress() const { return send_progress_; }
    QProgressBar* recv_progress() const { return recv_progress_; }
    QLabel* send_status() const { return send_status_; }
    QLabel* recv_status() const { return recv_status_; }

    // worker-thread callbacks of the sender (the tab outlives its worker: see the destructor)
    void _on_send_progress(std::uint64_t sent, std::uint64_t total);
    void _on_packet_sent(const std::string& name, int seq, std::size_t size);
    // UI-thread callbacks of the receiver
    void _on_recv_progress(std::uint64_t received, std::uint64_t total);
    void _on_recv_complete(const std::string& path, bool ok, const ReceiveInfo& info);
    void _on_packet_received(const std::string& name, int seq, bool ok, std::size_t size);

private:
    void show_receive_failure(const std::string& message);

    MainWindow* app_;
    CallQueue* ui_calls_;  // the workers' way onto the UI thread
    std::thread worker_;
    bool sending_ = false;  // UI thread only
    QString recv_failure_;  // the last file-system failure of the transfer being received

    QLineEdit* path_edit_;
    QPushButton* file_button_;
    QComboBox* slice_combo_;
    QLineEdit* interval_edit_;
    QPushButton* start_button_;
    QProgressBar* send_progress_;
    QLabel* send_status_;
    QLineEdit* folder_edit_;
    QPushButton* folder_button_;
    QProgressBar* recv_progress_;
    QLabel* recv_status_;
};

}  // namespace lora::gui
