#pragma once

// The runs of the history as the 歷史紀錄 tab lists them, newest first: one row per listing, its
// cells' texts made when the view asks for them (only the rows shown are drawn, so ten thousand
// runs list at once).

#include "serial_lib/history/run_record.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QString>

#include <vector>

namespace lora::gui {

class HistoryTableModel : public QAbstractTableModel {
    Q_DECLARE_TR_FUNCTIONS(HistoryTableModel)

public:
    enum Column { DATE, KIND, PORTS, RADIO, LABEL, OUTCOME, FIGURES, COLUMNS };

    using QAbstractTableModel::QAbstractTableModel;

    // the runs listed now take the place of those before
    void set_runs(std::vector<history::RunListing> runs);
    const std::vector<history::RunListing>& runs() const { return runs_; }
    // the row of the run with this id, -1 when it is not listed
    int row_of(long long id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // a kind and an outcome as the window words them
    static QString kind_text(const std::string& kind);
    static QString outcome_text(const std::string& outcome);
    // a stored UTC time in the reader's local time, "2026-12-19 14:40:00"
    static QString local_time(const std::string& utc);

private:
    std::vector<history::RunListing> runs_;
};

}  // namespace lora::gui
