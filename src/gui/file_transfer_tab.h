#pragma once

#include "activity.h"
#include "field_help.h"
#include "run_worker.h"
#include "serial_lib/file_transfer/file_transfer_run.h"

#include <chrono>

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lora {
class DeviceLink;
}

namespace lora::gui {

class AirLine;
class TabHost;

// the file transfer's fields, as remembered between runs of the program
struct FileTransferSettings {
    QString slice = "32";
    QString interval = "80";
    QString save_folder;  // empty: "LoRa UART received" in the user's documents folder
};

// the "檔案傳輸" page: sends a file from the TX device, receives and judges it at the RX device.
// The transfer is a FileTransferRun on a worker thread; the page shows its reports.
class FileTransferTab : public QWidget, public Activity {
    Q_DECLARE_TR_FUNCTIONS(FileTransferTab)

public:
    FileTransferTab(QWidget* parent, TabHost& host);
    // a send still under way is abandoned (no END follows) so that its thread ends now
    ~FileTransferTab() override;

    // Activity
    QString activity_name() const override { return tr("檔案傳輸"); }
    void start_activity() override { start_send(); }
    void stop_activity() override { cancel_send(); }

    void start_send();
    // ends the sending at once; the receiving side gives its verdict
    void cancel_send();
    void choose_file();
    void choose_folder();
    bool running() const override { return worker_.running(); }
    void set_start_blocked(const QString& why) override;
    // the latest report shown (the final one once a transfer is over)
    const FileTransferReport& report() const { return report_; }

    FileTransferSettings settings() const;
    void apply(const FileTransferSettings& s);

    QLineEdit* path_edit() const { return path_edit_; }
    QComboBox* slice_combo() const { return slice_combo_; }
    QLineEdit* interval_edit() const { return interval_edit_; }
    QLineEdit* folder_edit() const { return folder_edit_; }
    QPushButton* start_button() const { return start_button_; }
    AirLine* air_line() const { return air_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QLabel* estimate_label() const { return estimate_; }
    QPushButton* file_button() const { return file_button_; }
    QPushButton* folder_button() const { return folder_button_; }
    QProgressBar* send_progress() const { return send_progress_; }
    QProgressBar* recv_progress() const { return recv_progress_; }
    QLabel* send_status() const { return send_status_; }
    QLabel* recv_status() const { return recv_status_; }

private:
    // the typed fields, in their order on the page
    std::vector<TypedField> typed_fields() const;
    void show_report(const FileTransferReport& r);
    void show_estimate();
    void finish(const FileTransferReport& r);

    TabHost& host_;
    std::shared_ptr<DeviceLink> link_;
    std::unique_ptr<FileTransferRun> run_;
    // what the history keeps of the transfer under way
    std::chrono::system_clock::time_point run_started_;
    FileTransferPlan run_plan_;
    std::uint64_t run_slices_ = 0;
    QString blocked_;  // why the start button is disabled while another activity runs
    RunWorker worker_;
    FileTransferReport report_;

    QLineEdit* path_edit_;
    QPushButton* file_button_;
    QComboBox* slice_combo_;
    QLineEdit* interval_edit_;
    QPushButton* start_button_;
    AirLine* air_;
    QPushButton* cancel_button_;
    QLabel* estimate_;
    QProgressBar* send_progress_;
    QLabel* send_status_;
    QLineEdit* folder_edit_;
    QPushButton* folder_button_;
    QProgressBar* recv_progress_;
    QLabel* recv_status_;
};

}  // namespace lora::gui
