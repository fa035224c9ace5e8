#pragma once

// Two to four stored runs side by side: their settings and figures in one table, the rows whose
// values differ marked, and their curves overlaid — delay distribution, success rate over time,
// RSSI distribution where recorded, and the sweeps' safe interval per size.

#include "serial_lib/history/run_comparison.h"

#include <QCoreApplication>
#include <QDialog>

class QTabWidget;
class QTableWidget;

namespace lora::gui {

class CompareDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(CompareDialog)

public:
    CompareDialog(QWidget* parent, history::RunComparison comparison);

    const history::RunComparison& comparison() const { return c_; }
    QTableWidget* table() const { return table_; }
    QTabWidget* pages() const { return pages_; }
    // the pages that carry a chart (a page of a kind no run recorded says so instead)
    int chart_count() const { return charts_; }

private:
    history::RunComparison c_;
    QTableWidget* table_;
    QTabWidget* pages_;
    int charts_ = 0;
};

}  // namespace lora::gui
