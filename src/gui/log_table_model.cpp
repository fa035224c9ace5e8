/*
 * Keeps the debug log's table in step with the logger and turns its rows into cell texts, colours,
 * tags and sort keys. sync() fetches the events after end_id_, first removes rows the log no
 * longer holds, then appends the new ones, so first_id_ and end_id_ bracket the log positions held
 * in rows_. The view asks data() for one cell and role at a time, and the texts are built at that
 * moment. LogFilterProxy sits between the two, sorting by SortRole and filtering by TagRole.
 */
#include "log_table_model.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lora::gui {

QString local_time(double ts)
{
    // The zone's offset, asked of the system once per quarter of an hour of UTC (the zones
    // change their offsets only at such moments): asking it for every row costs a look at the
    // system's zone file each time, more than all the rest of the row.
    constexpr qint64 quarter_ms = 15 * 60 * 1000;
    struct Offset {
        qint64 quarter = std::numeric_limits<qint64>::min();
        qint64 ms = 0;
    };
    // Each thread has a cache of its own, so no lock is needed. The starting quarter is a value no
    // real time stamp reaches, which makes the first call look the offset up.
    thread_local Offset offset;
    const qint64 ms = static_cast<qint64>(std::floor(ts * 1000.0 + 0.5));
    // Division rounds towards zero in C++, so times before 1970 are shifted first: -1 ms gives (-1
    // - 900000 + 1) / 900000 = -1, the quarter that really contains it, not 0.
    const qint64 quarter = ms >= 0 ? ms / quarter_ms : (ms - quarter_ms + 1) / quarter_ms;
    if (quarter != offset.quarter) {
        offset.quarter = quarter;
        offset.ms = static_cast<qint64>(QDateTime::fromMSecsSinceEpoch(quarter * quarter_ms).offsetFromUtc()) * 1000;
    }
    constexpr qint64 day_ms = 24LL * 3600 * 1000;
    // The second remainder keeps the result in 0 to day_ms - 1 when the local time is negative: ts
    // 0 at UTC-5 gives -18000000, plus 86400000 is 68400000, shown as 19:00:00.000.
    const qint64 of_day = (((ms + offset.ms) % day_ms) + day_ms) % day_ms;
    const auto field = [](qint64 value, int width) { return QString::number(value).rightJustified(width, QChar('0')); };
    return field(of_day / 3600000, 2) + QChar(':') + field(of_day / 60000 % 60, 2) + QChar(':') +
           field(of_day / 1000 % 60, 2) + QChar('.') + field(of_day % 1000, 3);
}

QVariant heading_data(const QString& text, Qt::Orientation orientation, int role)
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return text;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QString spaced_hex(BytesView bytes)
{
    static const char* const digits = "0123456789abcdef";
    QString out;
    // Enough for two digits and a gap per byte plus the wider gaps: 16 bytes reserve 50 characters
    // and fill 48.
    out.reserve(static_cast<qsizetype>(bytes.size() * 3 + bytes.size() / 8));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += i % 8 == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
        // Plain char may be signed; without the cast a byte from 0x80 up could become a negative
        // index into digits.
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

    // Positions give the number of rows to drop: with first_id_ 0 and a log that now begins at 30,
    // rows 0 to 29 go. The count is capped at the rows held, for a log that has moved past all of
    // them.
    if (w.first_id > first_id_ && !rows_.empty()) {
        const auto drop = static_cast<int>(
            std::min<std::uint64_t>(w.first_id - first_id_, rows_.size()));
        beginRemoveRows({}, 0, drop - 1);
        rows_.erase(rows_.begin(), rows_.begin() + drop);
        first_id_ += static_cast<std::uint64_t>(drop);
        endRemoveRows();
    }
    // With no rows left, both positions jump over events that were logged and dropped between two
    // syncs. Holding positions 0 to 99 while the log begins at 150, the table empties and goes on
    // from 150.
    if (rows_.empty())
        first_id_ = end_id_ = std::max(end_id_, w.first_id);

    if (!w.events.empty()) {
        const int first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, first + static_cast<int>(w.events.size()) - 1);
        for (const LogEvent& e : w.events)
            rows_.push_back({e.ts, e.seq, e.size, e.delay_ms, e.direction, e.ok, e.mark, e.terminal,
                             QString::fromStdString(e.note),
                             QString::fromStdString(e.diagnosis), e.raw, e.expected});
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

QString LogTableModel::cell(const Row& row, int column)
{
    if (column == TIME)
        return local_time(row.ts);
    // The row marking a run's start has only a time, a dash and its note; its other cells stay
    // empty.
    if (row.mark)
        return column == DIRECTION ? QStringLiteral("——") : column == NOTE ? row.note : QString();
    const QString way = row.direction ? QString::fromStdString(direction_text(*row.direction)) : QString();
    if (row.terminal && column == DIRECTION)
        return tr("終端機 %1").arg(way);
    if (row.terminal && column == STATUS)
        return {};
    switch (column) {
    case DIRECTION:
        return way;
    case SEQ:
        return row.seq < 0 ? QString() : QString::number(row.seq);
    case SIZE:
        return QString::number(row.size);
    case STATUS:
        return row.ok ? QStringLiteral("OK") : QStringLiteral("FAIL");
    case DELAY:
        return QString::fromStdString(format_delay(row.delay));
    case NOTE:
        return row.note;
    case DIAGNOSIS:
        return row.diagnosis;
    case HEX:
        return spaced_hex(row.raw);
    case ASCII:
        return ascii_text(row.raw);
    default:
        return {};
    }
}

int LogTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: Qt asks with a valid parent for a cell's children, and there are none.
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
        return cell(row, column);
    case Qt::ToolTipRole:
        // a cell too narrow for its text still tells it
        return column == NOTE || column == DIAGNOSIS || column == HEX ? QVariant(cell(row, column)) : QVariant();
    case Qt::BackgroundRole:
        if (row.mark)
            return QBrush(QColor("#e3edfb"));
        if (row.terminal)
            return QBrush(QColor("#eef6e8"));
        if (!row.ok)
            return QBrush(QColor("#fdecea"));
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case TagRole:
        return row.mark       ? QStringLiteral("mark")
               : row.terminal ? QStringLiteral("terminal")
               : row.ok       ? QStringLiteral("ok")
                              : QStringLiteral("fail");
    case SortRole:
        switch (column) {
        case TIME:
            return row.ts;
        case SEQ:
            // Marks sort as -1, before sequence numbers counted from 0.
            return row.mark ? QVariant(-1LL) : QVariant(row.seq);
        case SIZE:
            return row.size;
        case DELAY:
            // A row without a delay sorts below a measured delay of 0 ms.
            return row.delay.value_or(-1.0);
        default:
            return cell(row, column);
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
    if (section < 0 || section >= COLUMNS)
        return {};
    return heading_data(tr(headings[section]), orientation, role);
}

LogFilterProxy::LogFilterProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(LogTableModel::SortRole);
    // Rows that sync() appends are sorted and filtered as they arrive, without a call from the
    // view.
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
    // Marks stay beside the failed packets, so it remains visible which run a failure belongs to.
    return tag != QStringLiteral("ok") && tag != QStringLiteral("terminal");
}

}  // namespace lora::gui
