#pragma once

#include <QCoreApplication>
#include "serial_lib/log/debug_logger.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>

#include <array>
#include <deque>

namespace lora::gui {

// The rows of the debug log table. sync() appends only the events logged since the last sync
// and removes only the rows of events the log has dropped, so the table always lists exactly
// the log's events, in log order, without being rebuilt. The view sorts them (by time unless
// the user chose another column) through a LogFilterProxy. A row keeps the event's values; its
// cells' texts are made when the view asks for them (only the rows shown are ever drawn).
class LogTableModel : public QAbstractTableModel {
    Q_DECLARE_TR_FUNCTIONS(LogTableModel)

public:
    // "ok", "fail" or "mark" (where a run began), the row's tag
    static constexpr int TagRole = Qt::UserRole + 1;
    // what a column sorts by: the time stamp, numbers as numbers, else the text
    static constexpr int SortRole = Qt::UserRole + 2;
    enum Column { TIME, DIRECTION, SEQ, SIZE, STATUS, DELAY, NOTE, DIAGNOSIS, HEX, ASCII, COLUMNS };

    using QAbstractTableModel::QAbstractTableModel;

    void sync(const DebugLogger& logger);
    void reset();
    // log position after the newest row: grows whenever rows are added
    std::uint64_t end_id() const { return end_id_; }

    // a row's bytes as received and, for a diagnosed damaged packet, as sent (else empty)
    const Bytes& raw(int row) const { return rows_[static_cast<std::size_t>(row)].raw; }
    const Bytes& expected(int row) const { return rows_[static_cast<std::size_t>(row)].expected; }
    bool ok(int row) const { return rows_[static_cast<std::size_t>(row)].ok; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        double ts;
        long long seq, size;
        std::optional<double> delay;
        std::optional<Direction> direction;
        bool ok;
        bool mark;
        bool terminal;
        QString note;
        QString diagnosis;
        Bytes raw;
        Bytes expected;
    };
    static QString cell(const Row& row, int column);
    std::deque<Row> rows_;
    std::uint64_t first_id_ = 0;  // log position of rows_.front()
    std::uint64_t end_id_ = 0;    // log position after rows_.back()
};

// the table's order and its filter: only the failed packets (and the marks of runs) when asked
class LogFilterProxy : public QSortFilterProxyModel {
public:
    explicit LogFilterProxy(QObject* parent);
    void set_failed_only(bool on);
    bool failed_only() const { return failed_only_; }

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    bool failed_only_ = false;
};

// "hh:mm:ss.mmm" in local time
QString local_time(double ts);
// a table's column heading as a model hands it to the view: the text, left-aligned
QVariant heading_data(const QString& text, Qt::Orientation orientation, int role);
// "a5 00 00 01  02 03": bytes in hex, a wider gap every 8
QString spaced_hex(BytesView bytes);
// the bytes as ASCII, "." for what is not printable
QString ascii_text(BytesView bytes);

}  // namespace lora::gui
