#pragma once

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QSplitter;
class QTimer;

namespace lora {
class PacketRecords;
namespace history {
struct PacketRecord;
}
}

namespace lora::gui {

class TabHost;
class LogTableModel;
class LogFilterProxy;
class PacketRecordsModel;

// the "Debug Log" page: the shared event log as a tinted table with a summary line, and beside it
// the newest packet test's fate of every packet
class DebugLogTab : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(DebugLogTab)

public:
    DebugLogTab(QWidget* parent, TabHost& host);

    void refresh(bool force = false);
    void clear_log();
    void export_log();
    // the per-packet view shows these records from now on; `settings` heads their CSV
    void set_packet_records(std::shared_ptr<const PacketRecords> records, const QString& settings);
    // or a file transfer's slices, a row each
    void set_slice_records(std::shared_ptr<const std::vector<history::PacketRecord>> slices, const QString& settings);
    void export_packets();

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
    QTableView* packets_table() const { return packets_table_; }
    PacketRecordsModel* packets_model() const { return packets_model_; }
    QLabel* packets_label() const { return packets_label_; }
    QPushButton* export_packets_button() const { return export_packets_button_; }
    QSplitter* splitter() const { return splitter_; }

    // the pane under the table: a damaged row's bytes as sent and as received, or nothing (the
    // row as the table shows it)
    void show_comparison(int row);

private:
    void refresh_packets();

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
    QSplitter* splitter_;
    PacketRecordsModel* packets_model_;
    QTableView* packets_table_;
    QLabel* packets_label_;
    QPushButton* export_packets_button_;
    QString packets_settings_;
};

}  // namespace lora::gui
