#pragma once

#include <QCoreApplication>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace lora::gui {

class TabHost;
class LogTableModel;

// the "Debug Log" page: the shared event log as a tinted table with a summary line
class DebugLogTab : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(DebugLogTab)

public:
    DebugLogTab(QWidget* parent, TabHost& host);

    void refresh(bool force = false);
    void clear_log();
    void export_log();

    QTableView* table() const { return table_; }
    LogTableModel* model() const { return model_; }
    QLabel* summary_label() const { return summary_; }
    QPushButton* clear_button() const { return clear_button_; }
    QPushButton* export_button() const { return export_button_; }
    QLabel* comparison_label() const { return compare_; }

    // the pane under the table: a damaged row's bytes as sent and as received, or nothing
    void show_comparison(int row);

private:
    TabHost& host_;
    LogTableModel* model_;
    QTableView* table_;
    QLabel* summary_;
    QPushButton* clear_button_;
    QPushButton* export_button_;
    QTimer* timer_;
    QLabel* compare_;
};

}  // namespace lora::gui
