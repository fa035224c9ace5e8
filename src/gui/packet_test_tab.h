#pragma once

#include "activity.h"
#include "field_help.h"
#include "run_worker.h"
#include "serial_lib/log/csv_stream.h"
#include "serial_lib/history/run_records.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace lora {
class DeviceLink;
class LiveHistory;
}  // namespace lora

namespace lora::gui {

class AirLine;
class LiveChart;
class TabHost;

// the packet test's fields, as remembered between runs of the program
struct PacketTestSettings {
    QString size = "4";
    QString count = "50";
    QString interval = "100";
    QString duration;  // empty: no limit
};

// the "封包測試" page: numbered test packets from the TX device, counted at the RX device. The
// test itself is a PacketTestRun on a worker thread; the page shows its reports.
class PacketTestTab : public QWidget, public Activity {
    Q_DECLARE_TR_FUNCTIONS(PacketTestTab)

public:
    PacketTestTab(QWidget* parent, TabHost& host);
    // a test still under way ends at once, before anything it uses goes
    ~PacketTestTab() override;

    // Activity: a packet test, or the calibration while one runs
    QString activity_name() const override;
    void start_activity() override { start_test(); }
    void stop_activity() override { stop_test(); }

    void start_test();
    // measures the adapters' own delay with the two wired TX→RX (asks first), and keeps it for the
    // open pair of ports
    void calibrate();
    // forgets the open pair's calibration
    void clear_calibration();
    // shows whether the open pair of ports is calibrated (after a panel opened or closed)
    void refresh_calibration();
    // the first call ends the sending and waits for the packets on their way; a second one
    // stops waiting too
    void stop_test();
    void set_start_blocked(const QString& why) override;
    // while the line settles: start on a line that did not go quiet
    void start_anyway();
    bool running() const override { return worker_.running(); }
    // the latest report shown (the final one once a test is over)
    const PacketTestReport& report() const { return report_; }

    PacketTestSettings settings() const;
    void apply(const PacketTestSettings& s);

    QComboBox* size_combo() const { return size_combo_; }
    QLineEdit* count_edit() const { return count_edit_; }
    QLineEdit* interval_edit() const { return interval_edit_; }
    QLineEdit* duration_edit() const { return duration_edit_; }
    QLabel* last_good_label() const { return last_good_; }
    QLabel* rolling_label() const { return rolling_; }
    LiveChart* chart() const { return chart_; }
    QPushButton* stream_button() const { return stream_button_; }
    QLabel* stream_label() const { return stream_label_; }
    // where the packet rows of every run are appended as they happen (empty: nowhere)
    const QString& stream_path() const { return stream_path_; }
    void choose_stream();
    void export_chart_png();
    void export_intervals_csv();
    QPushButton* start_button() const { return start_button_; }
    AirLine* air_line() const { return air_; }
    QPushButton* start_anyway_button() const { return start_anyway_button_; }
    QPushButton* calibrate_button() const { return calibrate_button_; }
    QPushButton* clear_calibration_button() const { return clear_calibration_button_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* detail_label() const { return detail_; }
    QLabel* timing_label() const { return timing_; }

private:
    // starts a run of `plan`; `mark` heads its rows in the log
    void begin_run(const PacketTestPlan& plan, const QString& mark);
    // the summary and detail lines, here and in the Debug Log
    void show_summary(const PacketTestReport& r);
    void show_report(const PacketTestReport& r);
    // what a run's thread hands over as it ends: the final report, every packet's fate, and
    // where its losses came in bursts, the line that says so
    struct Finished {
        PacketTestReport report;
        std::vector<history::PacketRecord> packets;
        std::string bursts;
    };
    void finish(Finished f);
    // the run begun at run_started_ with run_plan_ as the history keeps it, before its outcome
    history::RunRecord run_record() const;
    void show_zero_counts();
    void set_fields_enabled(bool enabled);
    void show_live();
    // the typed fields, in their order on the page
    std::vector<TypedField> typed_fields() const;

    TabHost& host_;
    std::shared_ptr<DeviceLink> link_;
    std::unique_ptr<PacketTestRun> run_;
    RunWorker worker_;
    PacketTestReport report_;
    int stops_ = 0;    // stop_test calls during this run
    std::optional<long long> calibrating_;  // the run under way is a calibration at this size
    bool timing_shows_calibration_ = false;  // the timing line says which calibration applies
    ToggleGuard toggle_guard_;
    QString blocked_;  // why the start button is disabled while another activity runs

    QComboBox* size_combo_;
    QLineEdit* count_edit_;
    QLineEdit* interval_edit_;
    QLineEdit* duration_edit_;
    QPushButton* start_button_;
    AirLine* air_;
    QPushButton* start_anyway_button_;
    QPushButton* calibrate_button_;
    QPushButton* clear_calibration_button_;
    QLabel* summary_;
    QLabel* detail_;
    QLabel* timing_;
    // a long run as it goes: the age of the last good packet, rolling figures, the chart
    QLabel* last_good_;
    QLabel* rolling_;
    LiveChart* chart_;
    QPushButton* png_button_;
    QPushButton* csv_button_;
    QPushButton* stream_button_;
    QLabel* stream_label_;
    QTimer* live_timer_;
    std::shared_ptr<LiveHistory> live_;
    std::shared_ptr<PacketRecords> records_;  // the newest run's, shown beside the log
    QString stream_path_;
    QStringList run_settings_;  // the last run's size and interval, for the names its exports offer
    LogCsvStream stream_;  // the file the running test appends its rows to
    // what the history keeps of the run under way: its start, its plan, each packet's fate
    std::chrono::system_clock::time_point run_started_;
    PacketTestPlan run_plan_;
    std::string run_identity_;  // the run shown in one line, for its exported files (in progress while it runs)
};

}  // namespace lora::gui
