/*
 * Builds the whole dialog in its constructor from a comparison computed beforehand: nothing is
 * recalculated or reloaded here. First comes the table, whose rows already carry their "differs"
 * flag, then four chart pages made by one local function that is told which curve of a run to
 * draw. The dialog keeps the comparison as a member, and the curves handed to the charts are
 * pointers into it.
 */
#include "compare_dialog.h"

#include "history_charts.h"

#include <QChartView>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lora::gui {

CompareDialog::CompareDialog(QWidget* parent, history::RunComparison comparison)
    : QDialog(parent), c_(std::move(comparison))
{
    setWindowTitle(tr("比較 %1 筆紀錄").arg(c_.ids.size()));
    resize(980, 680);
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    layout->addWidget(pages_, 1);

    // the table: a field per row, a run per column; a row whose values differ is marked
    table_ = new QTableWidget(pages_);
    // The number of ids sets the columns, so titles and each row's values must be parallel to ids;
    // a shorter values list would be read past its end.
    const int runs = static_cast<int>(c_.ids.size());
    table_->setColumnCount(runs + 1);
    QStringList heads{tr("欄位")};
    for (const std::string& t : c_.titles)
        heads << QString::fromStdString(t);
    table_->setHorizontalHeaderLabels(heads);
    table_->setRowCount(static_cast<int>(c_.rows.size()));
    const QColor marked(0xff, 0xf0, 0xb8);
    int differing = 0;
    for (int r = 0; r < table_->rowCount(); ++r) {
        const history::CompareRow& row = c_.rows[static_cast<std::size_t>(r)];
        auto* name = new QTableWidgetItem(QString::fromStdString(row.group + "." + row.name));
        table_->setItem(r, 0, name);
        for (int i = 0; i < runs; ++i) {
            const auto& v = row.values[static_cast<std::size_t>(i)];
            table_->setItem(r, i + 1, new QTableWidgetItem(v ? QString::fromStdString(*v) : QStringLiteral("—")));
        }
        // All cells of the row exist by now, which the marking below needs: item() returns null
        // for a cell never set.
        if (!row.differs)
            continue;
        ++differing;
        name->setText(QStringLiteral("≠ ") + name->text());
        name->setToolTip(tr("各筆紀錄的值不同"));
        // Up to and including runs, as column 0 is the name: two runs mark columns 0, 1 and 2.
        for (int c = 0; c <= runs; ++c) {
            QTableWidgetItem* item = table_->item(r, c);
            item->setBackground(marked);
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    // After the marking, so that the widths allow for the bold text and the added sign.
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);
    pages_->addTab(table_, tr("設定與數據 (%1 項不同)").arg(differing));

    // the charts, one curve per run
    const auto page = [this](const QString& tab, const QString& title, const QString& x, const QString& y,
                             history::Curve history::RunCurves::*which, const QString& none, bool percent) {
        std::vector<NamedCurve> curves;
        // Titles are looked up by the curve's index, so curves must be in the same order as the
        // runs.
        for (std::size_t i = 0; i < c_.curves.size(); ++i)
            curves.push_back({QString::fromStdString(c_.titles[i]), &(c_.curves[i].*which)});
        // One run with points is enough for a chart; a tab is added either way, so the pages keep
        // their places.
        if (!any_points(curves)) {
            auto* label = new QLabel(none, pages_);
            label->setAlignment(Qt::AlignCenter);
            pages_->addTab(label, tab);
            return;
        }
        pages_->addTab(curve_chart(pages_, title, x, y, curves, percent), tab);
        ++charts_;
    };
    page(tr("延遲分布"), tr("延遲分布 (CDF)"), tr("延遲 (ms)"), tr("封包 (%)"), &history::RunCurves::delay_cdf,
         tr("這些紀錄沒有延遲"), true);
    page(tr("成功率"), tr("成功率 (最近 %1 個封包的移動平均)").arg(c_.window),
         c_.success_in_seconds ? tr("時間 (s)") : tr("封包編號"), tr("成功率 (%)"), &history::RunCurves::success_rate,
         tr("這些紀錄沒有封包"), true);
    page(tr("RSSI 分布"), tr("RSSI 分布"), tr("RSSI (dBm)"), tr("封包 (%)"), &history::RunCurves::rssi_cdf,
         tr("這些紀錄沒有 RSSI (接收模組沒有附加 RSSI)"), true);
    page(tr("掃描曲線"), tr("安全間隔"), tr("封包大小 (bytes)"), tr("安全間隔 (ms)"), &history::RunCurves::sweep,
         tr("這些紀錄沒有速率掃描的結果"), false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role in Qt, so the button emits rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace lora::gui
