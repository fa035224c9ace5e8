#pragma once

// The newest packet test's records, a row per packet number, for the Debug Log's per-packet
// view: a model over the run's own arrays (a million rows cost no widget, no copy), which
// shows what the run settled as it settles it, all rows or only the failed ones.

#include "serial_lib/history/run_record.h"
#include "serial_lib/packet_test/packet_records.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

namespace lora::gui {

class PacketRecordsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NUMBER, SENT, RECEIVED, DELAY, FATE, CAUSE, DIAGNOSIS, RSSI, COLUMNS };
    // the fate's key ("ok", "lost", …) of a row
    static constexpr int FateRole = Qt::UserRole + 1;

    explicit PacketRecordsModel(QObject* parent = nullptr);

    // the records shown from now on (none: an empty view)
    void set_records(std::shared_ptr<const PacketRecords> records);
    const std::shared_ptr<const PacketRecords>& records() const { return records_; }
    // or a file transfer's slices, a row each, as the run keeps them for the history (in place
    // of any records)
    void set_slices(std::shared_ptr<const std::vector<history::PacketRecord>> slices);
    const std::shared_ptr<const std::vector<history::PacketRecord>>& slices() const { return slices_; }
    // only the packets that did not arrive intact and alone: lost, damaged, late, duplicated
    void set_failed_only(bool on);
    bool failed_only() const { return failed_only_; }
    // takes in what the run changed since the last look
    void sync();

    // the packet number a row shows (the slice's index among the slices)
    long long number(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // the packet numbers shown while only the failed ones are
    std::vector<long long> failed_rows() const;

    // the row of packet (or slice) n
    PacketRow row(long long n) const;

    std::shared_ptr<const PacketRecords> records_;
    std::shared_ptr<const std::vector<history::PacketRecord>> slices_;
    bool failed_only_ = false;
    long long rows_ = 0;                // rows shown
    std::vector<long long> shown_;      // with failed_only_: the numbers of the rows shown
    std::uint64_t version_ = 0;
};

// the fates that count as failed in the per-packet view
bool failed_fate(PacketFate fate);

}  // namespace lora::gui
