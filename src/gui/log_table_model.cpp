#include "log_table_model.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace lora::gui {

void LogTableModel::sync(const DebugLogger& logger)
{
    DebugLogger::Window w = logger.events_from(end_id_);

    if (w.first_id > first_id_ && !rows_.empty()) {
        const auto drop = static_cast<int>(
            std::min<std::uint64_t>(w.first_id - first_id_, rows_.size()));
        beginRemoveRows({}, 0, drop - 1);
        rows_.erase(rows_.begin(), rows_.begin() + drop);
        first_id_ += static_cast<std::uint64_t>(drop);
        endRemoveRows();
    }
    if (rows_.empty())
        first_id_ = end_id_ = std::max(end_id_, w.first_id);

    if (!w.events.empty()) {
        const int first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, first + static_cast<int>(w.events.size()) - 1);
        for (const LogEvent& e : w.events) {
            Row row{{}, e.ok, e.raw, e.expected};
            const auto values = e.as_row();
            for (std::size_t c = 0; c < values.size(); ++c)
                row.cells[c] = QString::fromStdString(values[c]);
            row.cells[DELAY_COLUMN] = QString::fromStdString(format_delay(e.delay_ms));
            row.cells[DIAGNOSIS_COLUMN] = QString::fromStdString(e.diagnosis);
            rows_.push_back(std::move(row));
        }
        endInsertRows();
    }
    end_id_ = w.end_id;
}

void LogTableModel::reset()
{
    beginResetModel();
    rows_.clear();
    first_id_ = end_id_ = 0;
    endResetModel();
}

int LogTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LogTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.cells[static_cast<std::size_t>(index.column())];
    case Qt::BackgroundRole:
        if (!row.ok)
            return QBrush(QColor("#fdecea"));
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case TagRole:
        return row.ok ? QStringLiteral("ok") : QStringLiteral("fail");
    default:
        return {};
    }
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const headings[COLUMNS] = {
        QT_TR_NOOP("時間"), QT_TR_NOOP("方向"), "SEQ", QT_TR_NOOP("大小"), QT_TR_NOOP("狀態"),
        QT_TR_NOOP("備註"), "Hex Dump", QT_TR_NOOP("延遲 (ms)"), QT_TR_NOOP("診斷")};
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMNS)
        return {};
    if (role == Qt::DisplayRole)
        return tr(headings[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

}  // namespace lora::gui
