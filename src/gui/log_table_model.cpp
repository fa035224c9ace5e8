#include "log_table_model.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

#include <algorithm>

namespace lora::gui {

QString local_time(double ts)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ts * 1000.0 + 0.5)).toString("HH:mm:ss.zzz");
}

QString spaced_hex(BytesView bytes)
{
    static const char* const digits = "0123456789abcdef";
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size() * 3 + bytes.size() / 8));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += i % 8 == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += QChar(digits[b >> 4]);
        out += QChar(digits[b & 15]);
    }
    return out;
}

QString ascii_text(BytesView bytes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += b >= 0x20 && b < 0x7f ? QChar(b) : QChar('.');
    }
    return out;
}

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
            Row row{{}, e.ts, e.seq, e.size, e.delay_ms, e.ok, e.mark, e.raw, e.expected};
            row.cells[TIME] = local_time(e.ts);
            if (e.mark) {
                row.cells[DIRECTION] = QStringLiteral("——");
                row.cells[NOTE] = QString::fromStdString(e.note);
            } else {
                row.cells[DIRECTION] = QString::fromStdString(e.direction ? direction_text(*e.direction) : std::string());
                row.cells[SEQ] = QString::number(e.seq);
                row.cells[SIZE] = QString::number(e.size);
                row.cells[STATUS] = e.ok ? QStringLiteral("OK") : QStringLiteral("FAIL");
                row.cells[DELAY] = QString::fromStdString(format_delay(e.delay_ms));
                row.cells[NOTE] = QString::fromStdString(e.note);
                row.cells[DIAGNOSIS] = QString::fromStdString(e.diagnosis);
                row.cells[HEX] = spaced_hex(e.raw);
                row.cells[ASCII] = ascii_text(e.raw);
            }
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
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return row.cells[static_cast<std::size_t>(column)];
    case Qt::ToolTipRole:
        // a cell too narrow for its text still tells it
        return column == NOTE || column == DIAGNOSIS || column == HEX ? QVariant(row.cells[static_cast<std::size_t>(column)])
                                                                       : QVariant();
    case Qt::BackgroundRole:
        if (row.mark)
            return QBrush(QColor("#e3edfb"));
        if (!row.ok)
            return QBrush(QColor("#fdecea"));
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case TagRole:
        return row.mark ? QStringLiteral("mark") : row.ok ? QStringLiteral("ok") : QStringLiteral("fail");
    case SortRole:
        switch (column) {
        case TIME:
            return row.ts;
        case SEQ:
            return row.mark ? QVariant(-1LL) : QVariant(row.seq);
        case SIZE:
            return row.size;
        case DELAY:
            return row.delay.value_or(-1.0);
        default:
            return row.cells[static_cast<std::size_t>(column)];
        }
    default:
        return {};
    }
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const headings[COLUMNS] = {
        QT_TR_NOOP("時間"),      QT_TR_NOOP("方向"), "SEQ",       QT_TR_NOOP("大小"), QT_TR_NOOP("狀態"),
        QT_TR_NOOP("延遲 (ms)"), QT_TR_NOOP("備註"), QT_TR_NOOP("診斷"), "Hex Dump",       "ASCII"};
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMNS)
        return {};
    if (role == Qt::DisplayRole)
        return tr(headings[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

LogFilterProxy::LogFilterProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(LogTableModel::SortRole);
    setDynamicSortFilter(true);
}

void LogFilterProxy::set_failed_only(bool on)
{
    failed_only_ = on;
    invalidateFilter();
}

bool LogFilterProxy::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
    if (!failed_only_)
        return true;
    const QString tag = sourceModel()->index(source_row, 0, source_parent).data(LogTableModel::TagRole).toString();
    return tag != QStringLiteral("ok");
}

}  // namespace lora::gui
