#pragma once

// One stored run opened again: its settings and figures, its packets one by one, and its charts
// as they were (a packet test's live chart, a sweep's safe interval per size, the delays'
// distribution).

#include "serial_lib/history/run_record.h"

#include <QCoreApplication>
#include <QDialog>

class QLabel;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace lora::gui {

class LiveChart;

class RunDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(RunDialog)

public:
    RunDialog(QWidget* parent, const history::RunRecord& run);

    long long run_id() const { return id_; }
    QTableWidget* figures_table() const { return figures_; }
    QTableView* packets_view() const { return packets_; }
    QTabWidget* pages() const { return pages_; }
    // the packet test's chart as it was; null for a run that had none
    LiveChart* live_chart() const { return live_; }
    // the charts on the 圖表 page
    int chart_count() const { return charts_; }

    // the settings, figures and what the run was, as rows of a group, a field and its value
    static void fill_run_table(QTableWidget* table, const history::RunRecord& run);
    // a group of fields (run_fields) as the window words it
    static QString group_text(const std::string& group);

private:
    long long id_;
    QTabWidget* pages_;
    QTableWidget* figures_;
    QTableView* packets_;
    LiveChart* live_ = nullptr;
    int charts_ = 0;
};

}  // namespace lora::gui
