/*
 * Shows the shared log in a sortable, filterable table and, beside it, the packets of a packet
 * test or the slices of a file transfer, with a CSV export for each side. A 500 ms timer drives
 * refresh(), which brings the log model up to date, calls refresh_packets() for the right-hand
 * view and rewrites the summary. The two setters replace the data behind the right-hand view and
 * refresh it at once. A row selected in the log table is mapped back through the proxy to the
 * model, whose stored bytes fill the comparison pane.
 */
#include "debug_log_tab.h"

#include "layouts.h"
#include "field_help.h"
#include "log_table_model.h"
#include "packet_records_model.h"
#include "tab_host.h"
#include "serial_lib/protocol/damage.h"
#include "serial_lib/packet_test/packet_test_texts.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/base/format.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/history/run_records.h"
#include "serial_lib/packet_test/packet_records.h"
#include "ui_services.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <algorithm>

namespace lora::gui {

namespace {

// the bytes as sent above the bytes as received, in hex, the differing ones marked (rich text)
std::string format_comparison(BytesView expected, BytesView received)
{
    static const char* const digits = "0123456789abcdef";
    auto row = [&](const std::string& label, BytesView mine, BytesView other) {
        std::string line = "<span style='color:#666'>" + label + "</span> ";
        for (std::size_t i = 0; i < mine.size(); ++i) {
            // A byte with no counterpart counts as different: for 01 02 03 sent and 01 ff
            // received, the upper row marks 02 and 03, the lower one ff.
            const bool differs = i >= other.size() || mine[i] != other[i];
            // Unsigned, so that both halves index the digits from 0 to 15: 0xa7 gives 'a' and '7'.
            // A negative value would shift to an index before the array.
            const unsigned char b = static_cast<unsigned char>(mine[i]);
            const std::string hex{digits[b >> 4], digits[b & 15]};
            line += differs ? "<span style='background:#f4b0b0'>" + hex + "</span>" : hex;
            line += ' ';
        }
        return line;
    };
    return "<div style='font-family:monospace'>" + row(DebugLogTab::tr("送出").toStdString(), expected, received) + "<br>" +
           row(DebugLogTab::tr("收到").toStdString(), received, expected) + "</div>";
}

// a table of rows to read: whole rows selected, nothing edited, one line per row, headings left
void set_up_table(QTableView* table)
{
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setStretchLastSection(true);
    // The height comes from the font, with 6 pixels to spare, so larger fonts are not cut off.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    show_focus_frame(table);
}

}  // namespace

DebugLogTab::DebugLogTab(QWidget* parent, TabHost& host) : QWidget(parent), host_(host)
{
    auto* layout = padded_column(this, 8);

    auto* toolbar = spaced_row(8);
    clear_button_ = tipped_button(tr("清除紀錄"), tr("清除所有紀錄 (會先詢問)"), this);
    export_button_ = tipped_button(tr("匯出 CSV..."), tr("把所有封包紀錄依時間順序存成 CSV 檔"), this);
    failed_only_ = new QCheckBox(tr("只顯示失敗的封包"), this);
    failed_only_->setToolTip(tr("只列出 CRC/內容錯誤、送出失敗與其他沒有通過的封包"));
    toolbar->addWidget(clear_button_);
    toolbar->addWidget(export_button_);
    toolbar->addSpacing(12);
    toolbar->addWidget(failed_only_);
    toolbar->addStretch(1);
    layout->addLayout(toolbar);

    summary_ = new QLabel(tr("尚無資料"), this);
    QFont f = summary_->font();
    f.setPointSize(11);
    f.setBold(true);
    summary_->setFont(f);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    scope_ = new QLabel(this);
    scope_->setStyleSheet("color: #666;");
    scope_->setWordWrap(true);
    layout->addWidget(scope_);

    model_ = new LogTableModel(this);
    proxy_ = new LogFilterProxy(this);
    proxy_->setSourceModel(model_);
    table_ = new QTableView(this);
    // The table sees only the proxy, so its row numbers are not the model's; show_comparison()
    // converts them.
    table_->setModel(proxy_);
    set_up_table(table_);
    // time order unless the user sorts by another column (a click on its heading)
    table_->setSortingEnabled(true);
    table_->sortByColumn(LogTableModel::TIME, Qt::AscendingOrder);
    // what matters first: time, direction, number, status, delay, note and diagnosis fit at the
    // window's default size; the bytes come last
    const QFontMetrics fm = table_->fontMetrics();
    const int pad = 16;
    // One width per column in the model's column order. A column added to the model without an
    // entry here would get a width of 0. The minimums keep short translated headings from making a
    // column too narrow.
    const int widths[LogTableModel::COLUMNS] = {
        fm.horizontalAdvance("00:00:00.000") + pad, std::max(45, fm.horizontalAdvance(tr("方向")) + pad),
        std::max(50, fm.horizontalAdvance("00000") + pad), std::max(45, fm.horizontalAdvance(tr("大小")) + pad),
        std::max(55, fm.horizontalAdvance("FAIL") + pad), std::max(70, fm.horizontalAdvance(tr("延遲 (ms)")) + pad),
        170, 200, 300, 120};
    for (int c = 0; c < LogTableModel::COLUMNS; ++c)
        table_->setColumnWidth(c, widths[c]);

    // beside the events: every packet number of the newest packet test, lost ones included
    auto* packets = new QWidget(this);
    auto* packets_layout = new QVBoxLayout(packets);
    packets_layout->setContentsMargins(0, 0, 0, 0);
    packets_layout->setSpacing(4);
    auto* packets_bar = new QHBoxLayout;
    packets_label_ = new QLabel(tr("逐包結果: 尚無封包測試"), packets);
    packets_label_->setWordWrap(true);
    export_packets_button_ = tipped_button(
        tr("匯出逐包 CSV..."), tr("把最近一次封包測試每個封包編號的結果 (或檔案傳輸每一片的結果) 存成 CSV 檔"), packets);
    // Nothing to export until one of the setters brings records or slices.
    export_packets_button_->setEnabled(false);
    packets_bar->addWidget(packets_label_, 1);
    packets_bar->addWidget(export_packets_button_);
    packets_layout->addLayout(packets_bar);
    packets_model_ = new PacketRecordsModel(this);
    packets_table_ = new QTableView(packets);
    packets_table_->setModel(packets_model_);
    set_up_table(packets_table_);
    // every row as tall as the next: the view places a million of them without measuring one
    packets_table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // In the order of PacketRecordsModel's columns, with the same rule as above: a missing entry
    // means a width of 0.
    const int packet_widths[PacketRecordsModel::COLUMNS] = {
        std::max(55, fm.horizontalAdvance("0000000") + pad), fm.horizontalAdvance("00:00:00.000") + pad,
        fm.horizontalAdvance("00:00:00.000") + pad, std::max(70, fm.horizontalAdvance(tr("延遲 (ms)")) + pad),
        std::max(50, fm.horizontalAdvance(tr("結果")) + pad), 130, 160, 70};
    for (int c = 0; c < PacketRecordsModel::COLUMNS; ++c)
        packets_table_->setColumnWidth(c, packet_widths[c]);
    packets_layout->addWidget(packets_table_, 1);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->addWidget(table_);
    splitter_->addWidget(packets);
    // Neither table can be dragged down to nothing.
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    layout->addWidget(splitter_, 1);

    // a damaged packet, selected: as sent above as received, the differing bytes marked
    compare_ = new QLabel(this);
    compare_->setTextFormat(Qt::RichText);
    compare_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    compare_->setWordWrap(true);
    compare_->hide();
    layout->addWidget(compare_);
    // Connected only after setModel(), because the view gets a new selection model with each model
    // it is given. An invalid current index, as when the selection's row goes away, is passed on
    // as -1 and hides the pane.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { show_comparison(current.isValid() ? current.row() : -1); });

    connect(clear_button_, &QPushButton::clicked, this, [this] { clear_log(); });
    // One box filters both sides, the log through its proxy and the packets in their model.
    connect(failed_only_, &QCheckBox::toggled, this, [this](bool on) {
        proxy_->set_failed_only(on);
        packets_model_->set_failed_only(on);
    });
    connect(export_button_, &QPushButton::clicked, this, [this] { export_log(); });
    connect(export_packets_button_, &QPushButton::clicked, this, [this] { export_packets(); });

    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    // Fills the labels at once instead of after the first half second. It uses both tables, their
    // models and the labels, so it has to stay behind their creation.
    refresh();
    timer_->start();
}

// Brings the page up to date with the log. With force the model is reset first and reloaded from
// the log, which clear_log() needs after emptying it.
void DebugLogTab::refresh(bool force)
{
    const DebugLogger& logger = host_.log();
    // follow new rows only when the user is looking at the newest ones; a table scrolled back
    // to inspect a row stays where it is
    QScrollBar* bar = table_->verticalScrollBar();
    // Read before sync(), as new rows raise the maximum and a view at the end would no longer look
    // like it. A table too short to scroll has value and maximum equal, so it follows from the
    // first rows on.
    const bool at_bottom = bar->value() >= bar->maximum();
    const std::uint64_t end_before = model_->end_id();
    if (force)
        model_->reset();
    model_->sync(logger);
    // Scrolls only when rows came in or the model was reloaded, so an idle tick doesn't move the
    // view.
    if (model_->rowCount() > 0 && at_bottom && (force || model_->end_id() != end_before))
        table_->scrollToBottom();
    refresh_packets();
    const LogStats s = logger.stats();
    // A run that supplies its own summary text is shown with it; otherwise the line is put
    // together from the counters.
    summary_->setText(QString::fromStdString(
        s.run_summary.empty() ? format_summary(s.sent, s.received_ok, s.crc_fail, s.lost, s.success_rate) : s.run_summary));
    scope_->setText(s.run.empty() ? QString() : tr("統計只算最後一次工作: %1").arg(QString::fromStdString(s.run)));
}

// Updates the right-hand view and its count line. Slices take precedence: packet test records are
// looked at only when the model holds no slices, and with neither the label stays as it is.
void DebugLogTab::refresh_packets()
{
    // This branch never scrolls, so the view stays where set_slice_records() put it.
    if (const auto& slices = packets_model_->slices()) {
        packets_model_->sync();
        long long received = 0, missing = 0, damaged = 0;
        for (const history::PacketRecord& s : *slices) {
            // Counted anew from the whole list on each refresh, by the fate slice_row() gives the
            // slice. Each comparison adds 1 or 0; a slice with another fate would show only in the
            // total.
            const PacketFate fate = slice_row(s).fate;
            received += fate == PacketFate::ok;
            missing += fate == PacketFate::lost;
            damaged += fate == PacketFate::damaged;
        }
        packets_label_->setText(
            tr("逐片結果: %1 片, 收到 %2, 遺失 %3, 損壞 %4").arg(slices->size()).arg(received).arg(missing).arg(damaged));
        return;
    }
    const std::shared_ptr<const PacketRecords>& records = packets_model_->records();
    if (!records)
        return;
    QScrollBar* bar = packets_table_->verticalScrollBar();
    // Taken before sync() for the same reason as in refresh(): added rows move the maximum.
    const bool at_bottom = bar->value() >= bar->maximum();
    const int before = packets_model_->rowCount();
    packets_model_->sync();
    // An unchanged row count means nothing to follow.
    if (at_bottom && packets_model_->rowCount() != before)
        packets_table_->scrollToBottom();
    const auto fates = records->fate_counts();
    // The counts are an array indexed by the fate's numeric value.
    const auto count = [&fates](PacketFate f) { return fates[static_cast<std::size_t>(f)]; };
    QString text = tr("逐包結果: %1 包, 正確 %2, 遺失 %3, 損壞 %4, 晚到 %5, 重複 %6")
                       .arg(records->size())
                       .arg(count(PacketFate::ok))
                       .arg(count(PacketFate::lost))
                       .arg(count(PacketFate::damaged))
                       .arg(count(PacketFate::late))
                       .arg(count(PacketFate::duplicate));
    // Shown only while packets are still under way, so a finished test has no "0 in flight" at the
    // end of its line.
    if (count(PacketFate::in_flight) > 0)
        text += tr(", 在途 %1").arg(count(PacketFate::in_flight));
    if (const std::string causes = format_causes(records->cause_counts()); !causes.empty())
        text += tr("  (遺失原因: %1)").arg(QString::fromStdString(causes));
    packets_label_->setText(text);
}

// Switches the right-hand view to a packet test. Null is allowed: it disables the export and puts
// back the text for no test yet.
void DebugLogTab::set_packet_records(std::shared_ptr<const PacketRecords> records, const QString& settings)
{
    packets_settings_ = settings;
    export_packets_button_->setEnabled(records != nullptr);
    // Written here because refresh_packets() leaves the label alone when it finds nothing to show.
    // Both null checks must stay above the move below, which empties the pointer.
    if (!records)
        packets_label_->setText(tr("逐包結果: 尚無封包測試"));
    packets_model_->set_records(std::move(records));
    refresh_packets();
}

void DebugLogTab::set_slice_records(std::shared_ptr<const std::vector<history::PacketRecord>> slices,
                                    const QString& settings)
{
    packets_settings_ = settings;
    // Tested before the pointer is moved from on the next line.
    export_packets_button_->setEnabled(slices != nullptr);
    packets_model_->set_slices(std::move(slices));
    packets_table_->scrollToTop();  // from the first slice, wherever the packet test before had scrolled
    refresh_packets();
}

// Writes what the right-hand view stands for, but from the records themselves and not from the
// table's rows, so the failed-only filter doesn't shorten the file.
void DebugLogTab::export_packets()
{
    // Copies of the shared pointers, so the data stay alive until the file is written even if the
    // page is given another run while the user picks a name.
    const std::shared_ptr<const PacketRecords> records = packets_model_->records();
    const std::shared_ptr<const std::vector<history::PacketRecord>> slices = packets_model_->slices();
    if (!records && !slices)
        return;
    const QString path = host_.services().save_file(
        tr("匯出逐包結果"), tr("CSV 檔案 (*.csv)"), "csv",
        export_file_name(slices ? "file-transfer-slices" : "packet-test-packets", {}, "csv"));
    // An empty path means that no file was chosen: leave without a message.
    if (path.isEmpty())
        return;
    PacketCsvFile file;
    try {
        // The settings text goes in when the file is opened, ahead of the rows.
        file.open(utf8_path(path.toStdString()), packets_settings_.toStdString());
    } catch (const LinkLibraryError& e) {
        host_.services().error(tr("匯出失敗"),
                               tr("無法寫入 %1: %2").arg(shown_path(path), QString::fromStdString(e.system_text())));
        return;
    }
    // The size is read once, at this point, and sets where the writing stops.
    if (records)
        file.write_until(*records, static_cast<long long>(records->size()));
    else
        for (const history::PacketRecord& s : *slices)
            file.write_row(slice_row(s));
    // Success is reported only after closing, since a failed write may not show before then.
    if (!file.close()) {
        host_.services().error(tr("匯出失敗"), tr("寫入 %1 失敗").arg(shown_path(path)));
        return;
    }
    host_.services().information(tr("完成"), tr("已匯出至:\n%1").arg(shown_path(path)));
}

// Fills or hides the comparison pane for a row as the table shows it; a negative row means none is
// selected.
void DebugLogTab::show_comparison(int shown_row)
{
    // With the filter on, the first row shown may be row 7 of the log; the bytes have to be
    // fetched by the log's row.
    const int row = shown_row < 0 ? -1 : proxy_->mapToSource(proxy_->index(shown_row, 0)).row();
    // The pane depends on the stored expected bytes: a row without them has nothing to compare
    // with and hides it.
    if (row < 0 || row >= model_->rowCount() || model_->expected(row).empty()) {
        compare_->clear();
        compare_->hide();  // the table keeps the room while no damaged packet is selected
        return;
    }
    compare_->setText(QString::fromStdString(format_comparison(model_->expected(row), model_->raw(row))));
    compare_->show();
}

// Empties the shared log, not only this view of it. The per-packet records beside it are left as
// they are.
void DebugLogTab::clear_log()
{
    const auto held = host_.log().events().size();
    // An empty log is cleared without asking.
    if (held > 0 && !host_.services().question(tr("清除紀錄"), tr("要清除 Debug Log 的 %1 筆紀錄嗎?匯出 CSV 可以先保存它們。").arg(held)))
        return;
    host_.log().clear();
    // Forced, so that the model drops the rows it still holds instead of only looking for new
    // ones.
    refresh(true);
}

// Exports from the log itself, so the table's sorting and the failed-only filter have no effect on
// the file.
void DebugLogTab::export_log()
{
    const QString path = host_.services().save_file(tr("匯出 Debug Log"), tr("CSV 檔案 (*.csv)"), "csv",
                                                    export_file_name("debug-log", {}, "csv"));
    if (path.isEmpty())
        return;
    try {
        host_.log().export_csv(path.toStdString());
    } catch (const std::exception& e) {
        host_.services().error(tr("匯出失敗"), QString::fromUtf8(e.what()));
        return;
    }
    host_.services().information(tr("完成"), tr("已匯出至:\n%1").arg(shown_path(path)));
}

}  // namespace lora::gui
