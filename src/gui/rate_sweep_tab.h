#pragma once

#include "activity.h"
#include "field_help.h"
#include "run_worker.h"
#include "serial_lib/sweep/rate_sweep.h"

#include <chrono>

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QChart;
class QChartView;
class QLabel;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace lora {
class DeviceLink;
class SweepRun;
}  // namespace lora

namespace lora::gui {

class TabHost;

// the sweep's fields, as remembered between runs of the program
struct RateSweepSettings {
    QString sizes = "4,8,16,32";
    bool data_frame = true;
    QString buffer = "512";
    QString margin = "3";
};

// the "速率掃描" page: the smallest safe interval for every packet size, in one run
class RateSweepTab : public QWidget, public Activity {
    Q_DECLARE_TR_FUNCTIONS(RateSweepTab)

public:
    RateSweepTab(QWidget* parent, TabHost& host);
    ~RateSweepTab() override;

    // Activity
    QString activity_name() const override { return tr("速率掃描"); }
    void start_activity() override { start_sweep(); }
    void stop_activity() override { cancel_sweep(); }

    void start_sweep();
    void cancel_sweep();
    void apply_to_file_transfer();
    void export_png();
    void export_csv();
    void export_json();

    bool running() const override { return worker_.running(); }
    RateSweepSettings settings() const;
    void apply(const RateSweepSettings& s);
    void set_start_blocked(const QString& why) override;
    const std::vector<SizeAnswer>& answers() const { return answers_; }

    QLineEdit* sizes_edit() const { return sizes_edit_; }
    QCheckBox* data_frame_check() const { return data_frame_check_; }
    QLineEdit* buffer_edit() const { return buffer_edit_; }
    QLineEdit* margin_edit() const { return margin_edit_; }
    QLabel* radio_label() const { return radio_label_; }
    // the window's radio settings as the sweep predicts the air time with them
    void show_radio();
    QPushButton* start_button() const { return start_button_; }
    QPushButton* apply_button() const { return apply_button_; }
    QProgressBar* progress() const { return progress_; }
    QPlainTextEdit* log_view() const { return log_view_; }
    QTableWidget* table() const { return table_; }
    QChartView* chart_view() const { return chart_view_; }
    QLabel* legend_label() const { return legend_label_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // the typed fields, in their order on the page
    std::vector<TypedField> typed_fields() const;
    // the chart's card as tall as the chart and its legend wrapped at the card's width
    void fit_legend();
    void finish(std::vector<SizeAnswer> answers, bool cancelled);
    void show_results();
    void save_text(const QString& title, const QString& filter, const QString& suffix, const std::string& text);

    TabHost& host_;
    std::shared_ptr<DeviceLink> link_;
    std::unique_ptr<SweepRun> run_;
    // what the history keeps of the sweep under way
    std::chrono::system_clock::time_point run_started_;
    std::optional<LoraRadio> run_radio_;
    RunWorker worker_;
    QString blocked_;
    ToggleGuard toggle_guard_;
    std::vector<SizeAnswer> answers_;
    std::string answers_identity_;  // the sweep they came from in one line, for the exported files
    long long swept_slice_ = 0;  // the slice size whose DATA frame the last sweep covered

    QLineEdit* sizes_edit_;
    QCheckBox* data_frame_check_;
    QLineEdit* buffer_edit_;
    QLineEdit* margin_edit_;
    QLabel* radio_label_;
    QPushButton* radio_button_;
    QPushButton* start_button_;
    QPushButton* apply_button_;
    QPushButton* png_button_;
    QPushButton* csv_button_;
    QPushButton* json_button_;
    QProgressBar* progress_;
    QPlainTextEdit* log_view_;
    QTableWidget* table_;
    QChart* chart_;
    QChartView* chart_view_;
    QLabel* legend_label_;
    QWidget* chart_box_;
};

}  // namespace lora::gui
