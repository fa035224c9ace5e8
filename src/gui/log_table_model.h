#pragma once

#include <QCoreApplication>
#include "serial_lib/log/debug_logger.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <deque>

namespace lora::gui {

// The rows of the debug log table. sync() appends only the events logged since the last sync
// and removes only the rows of events the log has dropped, so the table always lists exactly
// the log's events, oldest first, without being rebuilt.
class LogTableModel : public QAbstractTableModel {
    Q_DECLARE_TR_FUNCTIONS(LogTableModel)

public:
    // "ok" or "fail", the row's tag
    static constexpr int TagRole = Qt::UserRole + 1;
    // the event's seven values, then the one-way delay of a received test packet and what
    // happened to a damaged one
    static constexpr int COLUMNS = 9;
    static constexpr std::size_t DELAY_COLUMN = 7;
    static constexpr std::size_t DIAGNOSIS_COLUMN = 8;

    using QAbstractTableModel::QAbstractTableModel;

    void sync(const DebugLogger& logger);
    void reset();
    // log position after the newest row: grows whenever rows are added
    std::uint64_t end_id() const { return end_id_; }

    // a row's bytes as received and, for a diagnosed damaged packet, as sent (else empty)
    const Bytes& raw(int row) const { return rows_[static_cast<std::size_t>(row)].raw; }
    const Bytes& expected(int row) const { return rows_[static_cast<std::size_t>(row)].expected; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        std::array<QString, COLUMNS> cells;
        bool ok;
        Bytes raw;
        Bytes expected;
    };
    std::deque<Row> rows_;
    std::uint64_t first_id_ = 0;  // log position of rows_.front()
    std::uint64_t end_id_ = 0;    // log position after rows_.back()
};

}  // namespace lora::gui
