#pragma once

// The packets of a stored run, one row each: its number, the file's slice, what became of it, its
// delay and the RSSI the module reported.

#include "serial_lib/history/run_record.h"

#include <QAbstractTableModel>
#include <QCoreApplication>

#include <vector>

namespace lora::gui {

class PacketRecordModel : public QAbstractTableModel {
    Q_DECLARE_TR_FUNCTIONS(PacketRecordModel)

public:
    enum Column { NUMBER, SLICE, FATE, DELAY, RSSI, COLUMNS };

    PacketRecordModel(QObject* parent, std::vector<history::PacketRecord> packets);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<history::PacketRecord> packets_;
};

}  // namespace lora::gui
