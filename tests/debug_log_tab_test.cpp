#include "gui/debug_log_tab.h"
#include "gui/log_table_model.h"
#include "gui_test_util.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/protocol/packet.h"

#include <QBrush>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

#include <filesystem>
#include <thread>

using namespace lora;
using namespace lora::gui;
using lora::test::WindowTest;

namespace {

const QString ZERO_SUMMARY = "送出 0  |  收到正確 0  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 0.0%";

QString cell(LogTableModel* m, int row, int col, int role = Qt::DisplayRole)
{
    return m->data(m->index(row, col), role).toString();
}

}  // namespace

TEST_F(WindowTest, LogTabStartsEmptyWithZeroSummary)
{
    DebugLogTab* tab = window->debug_log_tab;
    EXPECT_EQ(tab->model()->rowCount(), 0);
    EXPECT_EQ(tab->summary_label()->text(), ZERO_SUMMARY);
    const char* headings[] = {"時間", "方向", "SEQ", "大小", "狀態", "備註", "Hex Dump"};
    const int widths[] = {90, 45, 50, 45, 55, 160};
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(tab->model()->headerData(c, Qt::Horizontal).toString(), QString(headings[c]));
        if (c > 0 && c < 6) {
            EXPECT_EQ(tab->table()->columnWidth(c), widths[c]);
        }
    }
    // the time column is never narrower than 90 and always wide enough for its text
    QTableView* t = tab->table();
    EXPECT_GE(t->columnWidth(0), 90);
    EXPECT_GE(t->columnWidth(0), t->fontMetrics().horizontalAdvance("1797228880.123"));
}

TEST_F(WindowTest, LogTabShowsRowsWithTints)
{
    auto& log = *window->debug_logger;
    log.log("TX", 7, 8, true, "", Bytes("\xa5\x07", 2));
    log.log("RX", 7, 8, false, "CRC或內容不符", Bytes("\xa5\x08", 2));
    DebugLogTab* tab = window->debug_log_tab;
    tab->refresh();
    LogTableModel* m = tab->model();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(cell(m, 0, 1), "TX");
    EXPECT_EQ(cell(m, 0, 4), "OK");
    EXPECT_EQ(cell(m, 0, 6), "a507");
    EXPECT_EQ(cell(m, 1, 5), "CRC或內容不符");
    EXPECT_EQ(cell(m, 0, 0, LogTableModel::TagRole), "ok");
    EXPECT_EQ(cell(m, 1, 0, LogTableModel::TagRole), "fail");
    EXPECT_FALSE(m->data(m->index(0, 0), Qt::BackgroundRole).isValid());
    EXPECT_EQ(m->data(m->index(1, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor("#fdecea"));
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 1  |  收到正確 0  |  CRC/內容錯誤 1  |  推估遺失 0  |  成功率 0.0%");
}

TEST_F(WindowTest, LogTabListsExactlyTheNewestEventsAfterOverflow)
{
    auto& log = *window->debug_logger;
    DebugLogTab* tab = window->debug_log_tab;
    for (int i = 0; i < 3000; ++i)
        log.log("TX", i, 4, true);
    tab->refresh();
    for (int i = 3000; i < 6000; ++i)
        log.log("TX", i, 4, true);
    tab->refresh();
    LogTableModel* m = tab->model();
    ASSERT_EQ(m->rowCount(), 5000);
    for (int row = 0; row < 5000; row += 499)
        EXPECT_EQ(cell(m, row, 2).toInt(), 1000 + row);
    EXPECT_EQ(cell(m, 4999, 2), "5999");
}

TEST_F(WindowTest, ClearEmptiesTableAndSummary)
{
    window->debug_logger->log("TX", 1, 4, true);
    DebugLogTab* tab = window->debug_log_tab;
    tab->refresh();
    ASSERT_EQ(tab->model()->rowCount(), 1);
    tab->clear_log();
    EXPECT_EQ(tab->model()->rowCount(), 0);
    EXPECT_EQ(tab->summary_label()->text(), ZERO_SUMMARY);
    EXPECT_TRUE(window->debug_logger->events().empty());
}

TEST_F(WindowTest, EventsFromAWorkerThreadAppearWithinTheRefreshCycle)
{
    std::thread worker([log = window->debug_logger] { log->log("TX", 42, 4, true); });
    worker.join();
    EXPECT_TRUE(lora::test::wait_for([&] { return window->debug_log_tab->model()->rowCount() == 1; }, 1000));
}

TEST_F(WindowTest, CancelledExportWritesNothingAndShowsNoBox)
{
    window->debug_logger->log("TX", 1, 4, true);
    window->debug_log_tab->export_log();
    EXPECT_EQ(ui->dialog_titles, QStringList{"匯出 Debug Log"});
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(WindowTest, ExportWritesTheFileAndConfirms)
{
    const auto path = std::filesystem::temp_directory_path() / "lora_tab_export.csv";
    std::filesystem::remove(path);
    window->debug_logger->log("TX", 1, 4, true);
    ui->file_answers.push_back(QString::fromStdString(path.string()));
    window->debug_log_tab->export_log();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].title, "完成");
    EXPECT_EQ(ui->messages[0].text, "已匯出至:\n" + QString::fromStdString(path.string()));
    EXPECT_GT(std::filesystem::file_size(path), 3u);
    std::filesystem::remove(path);
}

TEST_F(WindowTest, FailedExportShowsTheReasonAndRefreshingGoesOn)
{
    window->debug_logger->log("TX", 1, 4, true);
    ui->file_answers.push_back("/nonexistent-folder/sub/log.csv");
    window->debug_log_tab->export_log();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].kind, "error");
    EXPECT_TRUE(ui->messages[0].text.contains("/nonexistent-folder/sub/log.csv"));

    window->debug_logger->log("TX", 2, 4, true);
    EXPECT_TRUE(lora::test::wait_for([&] { return window->debug_log_tab->model()->rowCount() == 2; }, 1500));
}

TEST_F(WindowTest, LogTabFollowsNewRowsOnlyFromTheBottom)
{
    DebugLogTab* tab = window->debug_log_tab;
    tab->resize(800, 400);
    tab->show();
    for (int i = 0; i < 300; ++i)
        window->debug_logger->log("TX", i, 4, true);
    tab->refresh();
    QScrollBar* bar = tab->table()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the bottom, new rows are followed";

    // the user scrolls back to inspect a row: refreshes keep the place, with or without new rows
    bar->setValue(10);
    tab->refresh();
    EXPECT_EQ(bar->value(), 10);
    window->debug_logger->log("TX", 300, 4, true);
    tab->refresh();
    EXPECT_EQ(bar->value(), 10);

    // back at the bottom, the view follows again
    bar->setValue(bar->maximum());
    window->debug_logger->log("TX", 301, 4, true);
    tab->refresh();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(WindowTest, SelectingADamagedRowComparesItsBytes)
{
    DebugLogTab* tab = window->debug_log_tab;
    EXPECT_EQ(tab->model()->headerData(7, Qt::Horizontal).toString(), "延遲 (ms)");
    EXPECT_EQ(tab->model()->headerData(8, Qt::Horizontal).toString(), "診斷");
    LogEvent damaged;
    damaged.direction = "RX";
    damaged.seq = 7;
    damaged.size = 4;
    damaged.raw = Bytes("\xa5\x07\x07\x99", 4);
    damaged.expected = build_test_packet(7, 4);
    damaged.diagnosis = "位元錯誤 3 bits (byte 3)";
    window->debug_logger->log("TX", 7, 4, true, {}, damaged.expected);
    window->debug_logger->add(damaged);
    tab->refresh();
    EXPECT_EQ(cell(tab->model(), 1, 8), "位元錯誤 3 bits (byte 3)");

    tab->table()->selectRow(1);
    const QString pane = tab->comparison_label()->text();
    EXPECT_TRUE(pane.contains("a5 07 07 ")) << pane.toStdString();
    EXPECT_TRUE(pane.contains(">99</span>")) << "the differing byte is marked";
    tab->table()->selectRow(0);  // a good row: nothing to compare
    EXPECT_TRUE(tab->comparison_label()->text().isEmpty());
}
