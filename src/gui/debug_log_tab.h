#pragma once

#include <QCoreApplication>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace lora::gui {

class TabHost;
class LogTableModel;
class LogFilterProxy;

// the "Debug Log" page: the shared event log as a tinted table with a summary line
class DebugLogTab : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(DebugLogTab)

public:
    DebugLogTab(QWidget* parent, TabHost& host);

    void refresh(bool force = false);
    void clear_log();
    void export_log();

    QTableView* table() const { return table_; }
    // the log's rows in log order; the table shows them through proxy(): sorted, filtered
    LogTableModel* model() const { return model_; }
    LogFilterProxy* proxy() const { return proxy_; }
    QCheckBox* failed_only_check() const { return failed_only_; }
    // what the summary counts: the newest run
    QLabel* scope_label() const { return scope_; }
    QLabel* summary_label() const { return summary_; }
    QPushButton* clear_button() const { return clear_button_; }
    QPushButton* export_button() const { return export_button_; }
    QLabel* comparison_label() const { return compare_; }

    // the pane under the table: a damaged row's bytes as sent and as received, or nothing (the
    // row as the table shows it)
    void show_comparison(int row);

private:
    TabHost& host_;
    LogTableModel* model_;
    LogFilterProxy* proxy_;
    QTableView* table_;
    QCheckBox* failed_only_;
    QLabel* summary_;
    QLabel* scope_;
    QPushButton* clear_button_;
    QPushButton* export_button_;
    QTimer* timer_;
    QLabel* compare_;
};

}  // namespace lora::gui
