/*
 * Shows packets as a table from one of two sources: shared records whose version moves as they
 * change, or a fixed list of slices. Setting a source or switching the filter empties the row
 * bookkeeping and calls sync(), which compares versions and tells the view what to refresh, insert
 * or reset. The row count comes from what sync() last announced, not from the source, so packets
 * added later stay unseen until sync() runs again.
 */
#include "packet_records_model.h"

#include "log_table_model.h"

#include "serial_lib/base/format.h"
#include "serial_lib/history/run_records.h"
#include "serial_lib/log/debug_logger.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <cmath>

namespace lora::gui {

// Late and duplicate packets count as failures although they arrived; a packet in flight does not,
// so the filtered table gains it only once its fate is one of these.
bool failed_fate(PacketFate fate)
{
    return fate == PacketFate::lost || fate == PacketFate::damaged || fate == PacketFate::late ||
           fate == PacketFate::duplicate;
}

PacketRecordsModel::PacketRecordsModel(QObject* parent) : QAbstractTableModel(parent) {}

// The view is first told of an empty table, then sync() inserts the rows. With null records sync()
// returns at once and the table stays empty.
void PacketRecordsModel::set_records(std::shared_ptr<const PacketRecords> records)
{
    beginResetModel();
    records_ = std::move(records);
    slices_.reset();
    rows_ = 0;
    shown_.clear();
    version_ = 0;
    endResetModel();
    sync();
}

void PacketRecordsModel::set_slices(std::shared_ptr<const std::vector<history::PacketRecord>> slices)
{
    // Drops the other source and returns the version to 0, so the sync() below sees version 1 as
    // new and inserts the slices.
    set_records(nullptr);
    beginResetModel();
    slices_ = std::move(slices);
    endResetModel();
    sync();
}

// Takes a position in the source, not a row of the view, and does not check it; number() does the
// translation and the range check.
PacketRow PacketRecordsModel::row(long long n) const
{
    return records_ ? records_->at(static_cast<std::size_t>(n)) : slice_row((*slices_)[static_cast<std::size_t>(n)]);
}

void PacketRecordsModel::set_failed_only(bool on)
{
    if (on == failed_only_)
        return;
    beginResetModel();
    failed_only_ = on;
    rows_ = 0;
    shown_.clear();
    // Without this, sync() would find the source's version unchanged and leave the table empty.
    version_ = 0;
    endResetModel();
    sync();
}

// Needs one of the sources to be set, which sync() checks first. The positions come out in
// ascending order, and the prefix comparison in sync() relies on that.
std::vector<long long> PacketRecordsModel::failed_rows() const
{
    std::vector<long long> rows;
    if (slices_) {
        for (std::size_t i = 0; i < slices_->size(); ++i)
            if (failed_fate(slice_row((*slices_)[i]).fate))
                rows.push_back(static_cast<long long>(i));
        return rows;
    }
    const std::vector<std::uint8_t> fates = records_->fates();
    for (std::size_t i = 0; i < fates.size(); ++i)
        if (failed_fate(static_cast<PacketFate>(fates[i])))
            rows.push_back(static_cast<long long>(i));
    return rows;
}

void PacketRecordsModel::sync()
{
    if (!records_ && !slices_)
        return;
    // the slices stay as they were given
    const std::uint64_t version = records_ ? records_->version() : 1;
    if (version == version_)
        return;
    // The version is read before the rows, so a change landing in between is picked up by the next
    // call instead of being missed.
    version_ = version;
    if (!failed_only_) {
        const auto size = static_cast<long long>(records_ ? records_->size() : slices_->size());
        // The version does not say which rows changed, so all the old ones are refreshed. Growing
        // from 3 rows to 5 refreshes rows 0 to 2, then inserts 3 to 4; Qt's ranges include their
        // last row.
        if (rows_ > 0)
            emit dataChanged(index(0, 0), index(static_cast<int>(rows_) - 1, COLUMNS - 1));
        if (size > rows_) {
            beginInsertRows({}, static_cast<int>(rows_), static_cast<int>(size) - 1);
            rows_ = size;
            endInsertRows();
        }
        return;
    }
    // The size test has to precede std::equal, which reads as many entries of the new list as the
    // old one holds.
    std::vector<long long> now = failed_rows();
    // the failed rows so far stay failed (a lost packet that comes late is late): new ones follow
    if (now.size() >= shown_.size() && std::equal(shown_.begin(), shown_.end(), now.begin())) {
        if (rows_ > 0)
            emit dataChanged(index(0, 0), index(static_cast<int>(rows_) - 1, COLUMNS - 1));
        if (now.size() > shown_.size()) {
            beginInsertRows({}, static_cast<int>(shown_.size()), static_cast<int>(now.size()) - 1);
            shown_ = std::move(now);
            rows_ = static_cast<long long>(shown_.size());
            endInsertRows();
        }
        return;
    }
    // Reached when a packet fails after a later one did: with 2 and 5 shown and 2, 4, 5 found, the
    // second entry differs, so appending cannot describe the change.
    beginResetModel();
    shown_ = std::move(now);
    rows_ = static_cast<long long>(shown_.size());
    endResetModel();
}

// Translates a view row into a source position, or -1 when out of range. With failures at 2 and 5,
// row 1 gives 5 under the filter and 1 without it.
long long PacketRecordsModel::number(int row) const
{
    if (row < 0 || row >= rows_)
        return -1;
    return failed_only_ ? shown_[static_cast<std::size_t>(row)] : row;
}

int PacketRecordsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_);
}

int PacketRecordsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant PacketRecordsModel::data(const QModelIndex& index, int role) const
{
    const long long n = index.isValid() ? number(index.row()) : -1;
    if (n < 0 || (!records_ && !slices_))
        return {};
    // Roles that need no packet are answered here, before a row is fetched.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::BackgroundRole && role != FateRole)
        return role == Qt::TextAlignmentRole ? QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter) : QVariant();
    const PacketRow r = row(n);
    if (role == FateRole)
        return QString::fromLatin1(fate_key(r.fate));
    if (role == Qt::BackgroundRole) {
        switch (r.fate) {
        case PacketFate::lost:
        case PacketFate::damaged:
            return QBrush(QColor("#fdecea"));
        case PacketFate::late:
        case PacketFate::duplicate:
            return QBrush(QColor("#fff4d6"));
        case PacketFate::in_flight:
            return QBrush(QColor("#f1f3f4"));
        default:
            return {};
        }
    }
    switch (index.column()) {
    case NUMBER:
        // a damaged frame that named no slice
        return r.number < 0 ? QStringLiteral("?") : QString::number(r.number);
    case SENT:
        // NaN stands for an unknown sending time, which leaves the cell blank.
        return std::isnan(r.sent_at) ? QString() : local_time(r.sent_at);
    case RECEIVED:
        return r.received_at ? local_time(*r.received_at) : QString();
    case DELAY:
        return QString::fromStdString(format_delay(r.delay_ms));
    case FATE:
        return QString::fromStdString(fate_text(r.fate));
    case CAUSE:
        return QString::fromStdString(cause_text(r.cause));
    case DIAGNOSIS:
        return QString::fromStdString(r.diagnosis);
    case RSSI:
        return r.rssi_dbm ? QString::fromStdString(format_number(*r.rssi_dbm)) : QString();
    default:
        return {};
    }
}

QVariant PacketRecordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The section number indexes this array, so its order must match the columns in data(). The
    // marked texts are stored untranslated and looked up by tr() on each call.
    static const char* const headings[COLUMNS] = {QT_TR_NOOP("封包"),      QT_TR_NOOP("送出時間"), QT_TR_NOOP("收到時間"),
                                                  QT_TR_NOOP("延遲 (ms)"), QT_TR_NOOP("結果"),     QT_TR_NOOP("可能原因"),
                                                  QT_TR_NOOP("診斷"),      "RSSI (dBm)"};
    if (section < 0 || section >= COLUMNS)
        return {};
    return heading_data(tr(headings[section]), orientation, role);
}

}  // namespace lora::gui
