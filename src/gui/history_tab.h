#pragma once

// The 歷史紀錄 tab: the stored runs in a table, newest first, found by a search and by kind,
// port, label and date; a run's label and notes changed, runs deleted (after asking), a run
// opened again, two to four compared. Every read and write of the history is a job on the
// window's history thread, the one that stores the runs; its answer comes back to this thread.
// A run stored while the tab is shown appears in it.

#include "serial_lib/history/run_record.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace lora::history {
class HistoryStore;
}

namespace lora::gui {

class CompareDialog;
class HistoryTableModel;
class RunDialog;
class TabHost;

class HistoryTab : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(HistoryTab)

public:
    HistoryTab(QWidget* parent, TabHost& host);

    // lists the runs anew, as the filters say
    void reload();
    // a run was stored: listed again if the tab has listed before (else it lists when first shown)
    void run_stored();
    // the list asked for has not come back yet, or a change is under way
    bool busy() const { return pending_ > 0; }

    // the filter the fields say
    history::RunFilter filter() const;
    // the runs selected, in the table's order
    std::vector<long long> selected_ids() const;
    void select_ids(const std::vector<long long>& ids);

    void open_selected();
    void compare_selected();
    void delete_selected();
    // a report of the selected runs (one, or two to four compared) into a file the user names,
    // made off the UI thread; where it went, or why it failed, the user is told
    void report_selected(bool pdf);
    void save_label_and_notes();

    QLineEdit* search_edit() const { return search_; }
    QComboBox* kind_combo() const { return kind_; }
    QLineEdit* port_edit() const { return port_; }
    QLineEdit* label_filter_edit() const { return label_filter_; }
    QLineEdit* since_edit() const { return since_; }
    QLineEdit* until_edit() const { return until_; }
    QTableView* table() const { return table_; }
    HistoryTableModel* model() const { return model_; }
    QPushButton* open_button() const { return open_; }
    QPushButton* compare_button() const { return compare_; }
    QPushButton* delete_button() const { return delete_; }
    QPushButton* save_button() const { return save_; }
    QLineEdit* label_edit() const { return label_; }
    QPlainTextEdit* notes_edit() const { return notes_; }
    QLabel* status_label() const { return status_; }
    // the place in the button row for buttons that make a report of the selected runs
    QHBoxLayout* report_buttons() const { return report_buttons_; }
    QPushButton* pdf_report_button() const { return pdf_report_; }
    QPushButton* html_report_button() const { return html_report_; }
    // the run and the comparison opened last, while their windows are open
    RunDialog* run_dialog() const;
    CompareDialog* compare_dialog() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // loads the runs on the history's thread and hands them to `then` here, in the order asked
    void load_runs(const std::vector<long long>& ids,
                   std::function<void(std::vector<history::RunRecord>)> then);
    // a change on the history's thread: false where the run is not there, LinkLibraryError where
    // the database failed (told as `what`); then lists anew
    void change(const QString& what, std::function<bool(history::HistoryStore&)> job);
    void show_list(long long generation, std::vector<history::RunListing> runs, const std::string& why);
    void selection_changed();
    void failed(const QString& what, const std::string& why);

    TabHost& host_;
    QLineEdit* search_;
    QComboBox* kind_;
    QLineEdit* port_;
    QLineEdit* label_filter_;
    QLineEdit* since_;
    QLineEdit* until_;
    QTableView* table_;
    HistoryTableModel* model_;
    QLabel* status_;
    QPushButton* open_;
    QPushButton* compare_;
    QPushButton* delete_;
    QHBoxLayout* report_buttons_;
    QPushButton* pdf_report_;
    QPushButton* html_report_;
    QLineEdit* label_;
    QPlainTextEdit* notes_;
    QPushButton* save_;
    QTimer* refilter_;
    QPointer<RunDialog> run_dialog_;
    QPointer<CompareDialog> compare_dialog_;
    bool listed_ = false;
    long long generation_ = 0;  // the newest list asked for: an older answer is dropped
    int pending_ = 0;
};

}  // namespace lora::gui
