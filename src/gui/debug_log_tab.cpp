#include "debug_log_tab.h"

#include "log_table_model.h"
#include "tab_host.h"
#include "serial_lib/protocol/damage.h"
#include "serial_lib/packet_test/packet_test_texts.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/base/format.h"
#include "ui_services.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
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
            const bool differs = i >= other.size() || mine[i] != other[i];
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

}  // namespace

DebugLogTab::DebugLogTab(QWidget* parent, TabHost& host) : QWidget(parent), host_(host)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    clear_button_ = new QPushButton(tr("清除紀錄"), this);
    export_button_ = new QPushButton(tr("匯出 CSV..."), this);
    toolbar->addWidget(clear_button_);
    toolbar->addWidget(export_button_);
    toolbar->addStretch(1);
    layout->addLayout(toolbar);

    summary_ = new QLabel(tr("尚無資料"), this);
    QFont f = summary_->font();
    f.setPointSize(11);
    f.setBold(true);
    summary_->setFont(f);
    layout->addWidget(summary_);

    model_ = new LogTableModel(this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    // the time stamp must stay readable whatever the platform's font: the column grows to fit
    // ten digits, a point and three decimals where 90 pixels are too few
    const int widths[] = {90, 45, 50, 45, 55, 160, 260, 80, 220};
    const int time_width = table_->fontMetrics().horizontalAdvance("0000000000.000") + 12;
    for (int c = 0; c < LogTableModel::COLUMNS; ++c)
        table_->setColumnWidth(c, c == 0 ? std::max(widths[0], time_width) : widths[c]);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(table_, 1);

    // a damaged packet, selected: as sent above as received, the differing bytes marked
    compare_ = new QLabel(this);
    compare_->setTextFormat(Qt::RichText);
    compare_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    compare_->setWordWrap(true);
    layout->addWidget(compare_);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { show_comparison(current.isValid() ? current.row() : -1); });

    connect(clear_button_, &QPushButton::clicked, this, [this] { clear_log(); });
    connect(export_button_, &QPushButton::clicked, this, [this] { export_log(); });

    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
    timer_->start();
}

void DebugLogTab::refresh(bool force)
{
    const DebugLogger& logger = host_.log();
    // follow new rows only when the user is looking at the newest ones; a table scrolled back
    // to inspect a row stays where it is
    QScrollBar* bar = table_->verticalScrollBar();
    const bool at_bottom = bar->value() >= bar->maximum();
    const std::uint64_t end_before = model_->end_id();
    if (force)
        model_->reset();
    model_->sync(logger);
    if (model_->rowCount() > 0 && at_bottom && (force || model_->end_id() != end_before))
        table_->scrollToBottom();
    const LogStats s = logger.stats();
    summary_->setText(QString::fromStdString(
        format_summary(s.sent, s.received_ok, s.crc_fail, s.lost, s.success_rate)));
}

void DebugLogTab::show_comparison(int row)
{
    if (row < 0 || row >= model_->rowCount() || model_->expected(row).empty()) {
        compare_->clear();
        return;
    }
    compare_->setText(QString::fromStdString(format_comparison(model_->expected(row), model_->raw(row))));
}

void DebugLogTab::clear_log()
{
    host_.log().clear();
    refresh(true);
}

void DebugLogTab::export_log()
{
    const QString path = host_.services().save_file(tr("匯出 Debug Log"), tr("CSV 檔案 (*.csv)"), "csv");
    if (path.isEmpty())
        return;
    try {
        host_.log().export_csv(path.toStdString());
    } catch (const std::exception& e) {
        host_.services().error(tr("匯出失敗"), QString::fromUtf8(e.what()));
        return;
    }
    host_.services().information(tr("完成"), tr("已匯出至:\n%1").arg(path));
}

}  // namespace lora::gui
