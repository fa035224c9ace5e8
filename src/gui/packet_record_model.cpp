/*
 * Presents a fixed list of stored packet records to a Qt view as a read-only table. The list is
 * moved in at construction and no method here changes it, so no insert or reset signals are
 * needed. The view asks for the dimensions, then data() turns one record and one column into text
 * or a colour, leaving a blank cell where the record has no value.
 */
#include "packet_record_model.h"

#include "serial_lib/base/format.h"
#include "serial_lib/history/run_records.h"

#include <QColor>

namespace lora::gui {

PacketRecordModel::PacketRecordModel(QObject* parent, std::vector<history::PacketRecord> packets)
    : QAbstractTableModel(parent), packets_(std::move(packets))
{
}

int PacketRecordModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(packets_.size());
}

int PacketRecordModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant PacketRecordModel::data(const QModelIndex& index, int role) const
{
    // This guards the vector access below; an unknown column needs no guard, since it falls to the
    // default case.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const history::PacketRecord& p = packets_[static_cast<std::size_t>(index.row())];
    // In flight is also not ok, so it is coloured like the failures.
    if (role == Qt::ForegroundRole && index.column() == FATE && history::stored_fate(p.fate) != PacketFate::ok)
        return QColor(0xb0, 0x30, 0x20);
    if (role != Qt::DisplayRole)
        return {};
    const auto number = [](const std::optional<double>& v, int decimals) {
        return v ? QString::fromStdString(format_fixed(*v, decimals)) : QString();
    };
    switch (index.column()) {
    case NUMBER:
        // 0 is a real packet number; only negative ones leave the cell blank.
        return p.number >= 0 ? QString::number(p.number) : QString();
    case SLICE:
        return p.slice ? QString::number(*p.slice) : QString();
    case FATE:
        return QString::fromStdString(history::stored_fate_text(p.fate));
    case DELAY:
        return number(p.delay_ms, 1);
    case RSSI:
        return number(p.rssi_dbm, 1);
    default:
        return {};
    }
}

QVariant PacketRecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case NUMBER:
        return tr("封包編號");
    case SLICE:
        return tr("片段");
    case FATE:
        return tr("結果");
    case DELAY:
        return tr("延遲 (ms)");
    case RSSI:
        return tr("RSSI (dBm)");
    default:
        return {};
    }
}

}  // namespace lora::gui
