#pragma once

#include "field_help.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lora {
class CallQueue;
class DeviceLink;
}  // namespace lora

namespace lora::gui {

class TabHost;

// the packet test's fields, as remembered between runs of the program
struct PacketTestSettings {
    QString size = "4";
    QString count = "50";
    QString interval = "100";
};

// the "封包測試" page: numbered test packets from the TX device, counted at the RX device. The
// test itself is a PacketTestRun on a worker thread; the page shows its reports.
class PacketTestTab : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(PacketTestTab)

public:
    PacketTestTab(QWidget* parent, TabHost& host);
    ~PacketTestTab() override;

    void start_test();
    // the first call ends the sending and waits for the packets on their way; a second one
    // stops waiting too
    void stop_test();
    // another activity runs (why, as the start button's tooltip), or none (empty)
    void set_start_blocked(const QString& why);
    // while the line settles: start on a line that did not go quiet
    void start_anyway();
    bool running() const { return static_cast<bool>(run_); }
    // the latest report shown (the final one once a test is over)
    const PacketTestReport& report() const { return report_; }

    PacketTestSettings settings() const;
    void apply(const PacketTestSettings& s);

    QComboBox* size_combo() const { return size_combo_; }
    QLineEdit* count_edit() const { return count_edit_; }
    QLineEdit* interval_edit() const { return interval_edit_; }
    QPushButton* start_button() const { return start_button_; }
    QPushButton* start_anyway_button() const { return start_anyway_button_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* detail_label() const { return detail_; }
    QLabel* timing_label() const { return timing_; }

private:
    void show_report(const PacketTestReport& r);
    void finish(const PacketTestReport& r);
    void show_zero_counts();
    void set_fields_enabled(bool enabled);
    void stop_worker();

    TabHost& host_;
    CallQueue* ui_calls_;  // the worker's way onto the UI thread
    std::shared_ptr<DeviceLink> link_;
    std::unique_ptr<PacketTestRun> run_;
    std::thread worker_;
    PacketTestReport report_;
    int stops_ = 0;    // stop_test calls during this run
    ToggleGuard toggle_guard_;
    QString blocked_;  // why the start button is disabled while another activity runs

    QComboBox* size_combo_;
    QLineEdit* count_edit_;
    QLineEdit* interval_edit_;
    QPushButton* start_button_;
    QPushButton* start_anyway_button_;
    QLabel* summary_;
    QLabel* detail_;
    QLabel* timing_;
};

}  // namespace lora::gui
