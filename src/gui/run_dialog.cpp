/*
 * Lays out one stored run for reading: a heading, then tabs for its fields, its packets and its
 * charts. The constructor builds everything in a single pass, and the dialog itself stores only
 * the run's id, pointers to widgets and a chart count. The table filling and the group wording are
 * static, so they work on any table without a dialog. Which charts appear depends on the run's
 * kind and on which curves come back non-empty.
 */
#include "run_dialog.h"

#include "history_charts.h"
#include "history_table_model.h"
#include "live_chart.h"
#include "packet_record_model.h"

#include "serial_lib/base/format.h"
#include "serial_lib/history/run_comparison.h"

#include <QChartView>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace lora::gui {

QString RunDialog::group_text(const std::string& group)
{
    if (group == "run")
        return tr("紀錄");
    if (group == "ports")
        return tr("連接埠");
    if (group == "radio")
        return tr("無線電");
    if (group == "settings")
        return tr("設定");
    if (group == "figures")
        return tr("數據");
    if (group == "timing")
        return tr("時序");
    // A group without a wording here shows under its stored key, so its rows still appear in the
    // table.
    return QString::fromStdString(group);
}

void RunDialog::fill_run_table(QTableWidget* table, const history::RunRecord& run)
{
    // The rows are gathered first because the table needs its row count before setItem can place
    // anything.
    std::vector<std::array<QString, 3>> rows;
    for (const history::RunField& f : history::run_fields(run))
        rows.push_back({group_text(f.group), QString::fromStdString(f.name), QString::fromStdString(f.value)});
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({tr("類別"),
                                      tr("欄位"),
                                      tr("值")});
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            table->setItem(r, c, new QTableWidgetItem(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Widths are measured from the contents, so this has to follow the filling loop.
    table->resizeColumnsToContents();
}

RunDialog::RunDialog(QWidget* parent, const history::RunRecord& run) : QDialog(parent), id_(run.id)
{
    setWindowTitle(tr("紀錄 #%1  %2").arg(run.id).arg(HistoryTableModel::kind_text(run.kind)));
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);
    auto* head = new QLabel(this);
    head->setWordWrap(true);
    // Plain text keeps a label or summary that contains markup characters from being rendered as
    // rich text.
    head->setTextFormat(Qt::PlainText);
    QStringList about{HistoryTableModel::local_time(run.started_at), HistoryTableModel::outcome_text(run.outcome)};
    if (!run.label.empty())
        about << QString::fromStdString(run.label);
    head->setText(about.join(QStringLiteral("  ·  ")) + '\n' + QString::fromStdString(run.summary));
    layout->addWidget(head);
    pages_ = new QTabWidget(this);
    layout->addWidget(pages_, 1);

    figures_ = new QTableWidget(pages_);
    fill_run_table(figures_, run);
    pages_->addTab(figures_, tr("設定與數據"));

    packets_ = new QTableView(pages_);
    // setModel does not take ownership; the view is passed as the model's parent so that the two
    // are destroyed together.
    packets_->setModel(new PacketRecordModel(packets_, run.packets));
    // Row height follows the view's font: a font 16 pixels high gives rows of 22.
    packets_->verticalHeader()->setDefaultSectionSize(packets_->fontMetrics().height() + 6);
    packets_->horizontalHeader()->setStretchLastSection(true);
    pages_->addTab(packets_, tr("每個封包 (%1)").arg(run.packets.size()));

    // Created without a parent; the scroll area takes ownership in setWidget further down.
    auto* charts = new QWidget;
    auto* charts_box = new QVBoxLayout(charts);
    // For other kinds live_ stays null, which live_chart() passes on to its callers.
    if (run.kind == history::KIND_PACKET_TEST || run.kind == history::KIND_CALIBRATION) {
        live_ = new LiveChart(charts);
        live_->show_snapshot(snapshot_of(run));
        live_->setMinimumHeight(260);
        charts_box->addWidget(live_, 1);
        ++charts_;
    }
    const history::Curve cdf = history::delay_cdf(run), rssi = history::rssi_cdf(run), sweep = history::sweep_curve(run);
    const QString name = QStringLiteral("#%1").arg(run.id);
    // An empty curve gets no chart and is not counted, so charts_ matches what is on the page.
    if (!cdf.empty()) {
        charts_box->addWidget(curve_chart(charts, tr("延遲分布 (CDF)"), tr("延遲 (ms)"), tr("封包 (%)"), {{name, &cdf}}, true), 1);
        ++charts_;
    }
    if (!rssi.empty()) {
        charts_box->addWidget(curve_chart(charts, tr("RSSI 分布"), tr("RSSI (dBm)"), tr("封包 (%)"), {{name, &rssi}}, true), 1);
        ++charts_;
    }
    if (!sweep.empty()) {
        charts_box->addWidget(
            curve_chart(charts, tr("安全間隔"), tr("封包大小 (bytes)"), tr("安全間隔 (ms)"), {{name, &sweep}}), 1);
        ++charts_;
    }
    // Depends on every chart above having raised charts_; a chart added without that would appear
    // together with this note.
    if (charts_ == 0)
        charts_box->addWidget(new QLabel(tr("這筆紀錄沒有可畫的圖表"), charts));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(charts);
    pages_->addTab(scroll, tr("圖表"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so pressing it arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace lora::gui
