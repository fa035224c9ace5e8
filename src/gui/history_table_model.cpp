/*
 * Supplies the table's cells from a vector of run listings, in which the row number is the vector
 * index, so the order shown is the order set_runs() was given. The view asks data() for one cell
 * and role at a time, and the text is worded then rather than stored. Rows are valid only until
 * the next set_runs(); code that must remember a run keeps its id and asks row_of() again.
 */
#include "history_table_model.h"

#include "serial_lib/history/run_records.h"
#include "serial_lib/device/port_names.h"

#include <QDateTime>

namespace lora::gui {

void HistoryTableModel::set_runs(std::vector<history::RunListing> runs)
{
    // The swap has to happen between the two reset calls, which tell attached views to drop their
    // old indexes. Their selection goes too, so the caller restores it.
    beginResetModel();
    runs_ = std::move(runs);
    endResetModel();
}

int HistoryTableModel::row_of(long long id) const
{
    // A linear search, so its cost grows with the number of runs listed; it is meant for a few
    // ids, not for use per cell.
    for (std::size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children in a flat table, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(runs_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

QString HistoryTableModel::kind_text(const std::string& kind)
{
    return QString::fromStdString(history::kind_text(kind));
}

QString HistoryTableModel::outcome_text(const std::string& outcome)
{
    if (outcome == "finished")
        return tr("完成");
    if (outcome == "stopped")
        return tr("已停止");
    if (outcome == "send_failed")
        return tr("傳送失敗");
    if (outcome == "rx_failed")
        return tr("接收失敗");
    // An outcome without a wording here is shown as stored rather than left blank.
    return QString::fromStdString(outcome);
}

QString HistoryTableModel::local_time(const std::string& utc)
{
    // The text must carry its UTC mark, as Qt takes a time without an offset for local. At UTC+8,
    // "2026-12-19T06:40:00.000Z" becomes "2026-12-19 14:40:00". Text that cannot be parsed is
    // shown unchanged.
    const QDateTime t = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODateWithMs);
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString::fromStdString(utc);
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const history::RunListing& r = runs_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case DATE:
            return local_time(r.started_at);
        case KIND:
            return kind_text(r.kind);
        case PORTS:
            return QStringLiteral("%1 → %2").arg(QString::fromStdString(port_from_identity(r.tx_port)),
                                                 QString::fromStdString(port_from_identity(r.rx_port)));
        case RADIO:
            return QString::fromStdString(r.radio);
        case LABEL:
            return QString::fromStdString(r.label);
        case OUTCOME:
            return outcome_text(r.outcome);
        // Without a line break find() returns npos, and substr() then keeps the whole summary.
        case FIGURES:
            // the summary's first line: a sweep's has one line per size
            return QString::fromStdString(r.summary.substr(0, r.summary.find('\n')));
        default:
            return {};
        }
    // The same for all columns: the full summary, then notes and origin where present, each after
    // a blank line.
    case Qt::ToolTipRole: {
        QString tip = QString::fromStdString(r.summary);
        if (!r.notes.empty())
            tip += QStringLiteral("\n\n") + QString::fromStdString(r.notes);
        if (!r.origin.empty())
            tip += QStringLiteral("\n\n") + tr("匯入自 %1").arg(QString::fromStdString(r.origin));
        return tip;
    }
    // Gives the run's id from any cell of its row.
    case Qt::UserRole:
        return QVariant::fromValue(r.id);
    default:
        return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    switch (section) {
    case DATE:
        return tr("日期");
    case KIND:
        return tr("種類");
    case PORTS:
        return tr("連接埠");
    case RADIO:
        return tr("無線電");
    case LABEL:
        return tr("標籤");
    case OUTCOME:
        return tr("執行結果");
    case FIGURES:
        return tr("主要數據");
    default:
        return {};
    }
}

}  // namespace lora::gui
