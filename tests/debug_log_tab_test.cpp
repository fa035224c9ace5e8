/*
 * Drives the log tab through its real widgets and reads back what the user would see: cells,
 * summary text, scroll position, message boxes and exported files. The window tests put events
 * into the window's debug_logger or hand the tab a PacketRecords of its own. To find logged events
 * in the table, a test either calls refresh() first or waits for the tab's own cycle. Questions
 * and file dialogs are answered by the scripted ui object, so an answer has to be queued before
 * the call that asks. One plain TEST needs no window and compares local_time() with Qt's
 * conversion under several time zones.
 */
#include "gui/debug_log_tab.h"
#include "gui/log_table_model.h"
#include "gui/packet_records_model.h"
#include "serial_lib/packet_test/packet_records.h"
#include "serial_lib/packet_test/packet_test_counter.h"
#include "gui_test_util.h"
#include "test_bytes.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/protocol/packet.h"

#include <QBrush>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace lora;
using namespace lora::gui;
using lora::test::WindowTest;

namespace {

// Compared as a whole string, separators and spacing included, both for a fresh tab and after a
// clear. With nothing sent the rate reads 0.0%.
const QString ZERO_SUMMARY = "送出 0  |  收到正確 0  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 0.0%";

// Takes rows of tab->model(), which keeps the order of the log; the sorting and filtering test
// reads table()->model() instead. An invalid value turns into an empty string, so a wrong index
// fails the comparison rather than crashing.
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
    // Indexed by column number up to COLUMNS, so a new column needs its heading here at the same
    // position.
    const char* headings[] = {"時間", "方向", "SEQ", "大小", "狀態", "延遲 (ms)", "備註", "診斷", "Hex Dump", "ASCII"};
    for (int c = 0; c < LogTableModel::COLUMNS; ++c)
        EXPECT_EQ(tab->model()->headerData(c, Qt::Horizontal).toString(), QString(headings[c]));
    // the time column is always wide enough for its text
    QTableView* t = tab->table();
    // Measured with the table's own font, so the check holds whatever font or scaling the machine
    // uses.
    EXPECT_GE(t->columnWidth(LogTableModel::TIME), t->fontMetrics().horizontalAdvance("23:59:59.999"));
}

// Local time, bytes spaced in hex and as ASCII, tints; rows in time order although a received
// packet is logged after the next one was sent; the failed-only filter.
TEST_F(WindowTest, LogTabShowsRowsInTimeOrderWithTints)
{
    auto& log = *window->debug_logger;
    // Builds an event with a chosen timestamp. The rows are meant to arrive out of time order, so
    // the time has to come from the test and not from the moment of logging.
    auto event = [](double ts, Direction dir, long long seq, bool ok, std::string raw) {
        LogEvent e;
        e.ts = ts;
        e.direction = dir;
        e.seq = seq;
        e.size = static_cast<long long>(raw.size());
        e.ok = ok;
        e.raw = Bytes(raw);
        if (!ok)
            e.note = "CRC或內容不符";
        return e;
    };
    // The literal is split after \x01 because A and B are hex digits and would be read as part of
    // the escape. The length 10 is given because a zero byte inside would otherwise end the string
    // early.
    log.append(event(1800000000.100, Direction::tx, 1, true, std::string("\xa5\x01" "AB\x00\x01\x02\x03\x04\x05", 10)));
    log.append(event(1800000000.227, Direction::tx, 2, true, std::string("\xa5\x02", 2)));
    log.append(event(1800000000.223, Direction::rx, 1, false, std::string("\xa5\x08", 2)));  // arrived before TX 2
    DebugLogTab* tab = window->debug_log_tab;
    tab->refresh();
    QAbstractItemModel* shown = tab->table()->model();
    ASSERT_EQ(shown->rowCount(), 3);
    auto at = [&](int row, int col, int role = Qt::DisplayRole) { return shown->index(row, col).data(role).toString(); };
    // The expected text goes through Qt's local time, so the test passes in whatever zone the
    // machine is set to.
    EXPECT_EQ(at(0, LogTableModel::TIME), QDateTime::fromMSecsSinceEpoch(1800000000100LL).toString("HH:mm:ss.zzz"));
    EXPECT_EQ(at(1, LogTableModel::DIRECTION), "RX") << "in time order: RX 1 at .223 before TX 2 at .227";
    EXPECT_EQ(at(2, LogTableModel::SEQ), "2");
    // Bytes are separated by one space, with a second one after the eighth: 03, two spaces, 04.
    EXPECT_EQ(at(0, LogTableModel::HEX), "a5 01 41 42 00 01 02 03  04 05");
    // Only 0x41 and 0x42 are printable here; each of the other eight bytes becomes a dot, which
    // keeps one character per byte.
    EXPECT_EQ(at(0, LogTableModel::ASCII), "..AB......");
    EXPECT_EQ(at(1, LogTableModel::NOTE), "CRC或內容不符");
    EXPECT_EQ(at(1, 0, LogTableModel::TagRole), "fail");
    // A good row gives no brush at all, so the table's normal background shows; only the failed
    // row is tinted.
    EXPECT_FALSE(shown->index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(shown->index(1, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor("#fdecea"));
    // Two sent, none received good, one bad: 2 - 0 - 1 leaves one presumed lost, and 0 of 2 is
    // 0.0%.
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 2  |  收到正確 0  |  CRC/內容錯誤 1  |  推估遺失 1  |  成功率 0.0%");

    // No refresh() follows: ticking the box has to filter the rows already shown.
    tab->failed_only_check()->setChecked(true);
    ASSERT_EQ(shown->rowCount(), 1);
    EXPECT_EQ(at(0, LogTableModel::DIRECTION), "RX");
    tab->failed_only_check()->setChecked(false);
    EXPECT_EQ(shown->rowCount(), 3);

    // the user sorts by another column, and back
    tab->table()->sortByColumn(LogTableModel::SEQ, Qt::DescendingOrder);
    EXPECT_EQ(at(0, LogTableModel::SEQ), "2");
    // Sorting by time again has to put RX 1 back between the two sends, although it was logged
    // last.
    tab->table()->sortByColumn(LogTableModel::TIME, Qt::AscendingOrder);
    EXPECT_EQ(at(1, LogTableModel::DIRECTION), "RX");
}

// A new run marks where it begins: the earlier rows stay, the summary counts the new run only,
// and the CSV holds every packet in time order, no marks.
TEST_F(WindowTest, ANewRunKeepsTheEarlierRowsAndCountsOnlyItsOwn)
{
    auto& log = *window->debug_logger;
    // The rows of this run must stay in the table but out of the summary, which starts counting at
    // the newest mark.
    log.mark("檔案傳輸 10:00:00: a.bin");
    for (int i = 0; i < 5; ++i)
        log.log(Direction::tx, i, 40, true, "FILE-DATA");
    log.mark("封包測試 10:01:00: 4 bytes × 2 包, 間隔 100 ms");
    log.log(Direction::tx, 0, 4, true);
    log.log(Direction::rx, 0, 4, true);
    log.log(Direction::tx, 1, 4, true);
    DebugLogTab* tab = window->debug_log_tab;
    tab->refresh();
    // Marks take rows too: 1 + 5 for the file transfer and 1 + 3 for the packet test.
    EXPECT_EQ(tab->model()->rowCount(), 10);
    // Only the three events after the second mark count: two sent, one received, so one lost and
    // 50.0%. The five file packets would have made it seven sent.
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 2  |  收到正確 1  |  CRC/內容錯誤 0  |  推估遺失 1  |  成功率 50.0%");
    EXPECT_TRUE(tab->scope_label()->text().contains("封包測試 10:01:00")) << tab->scope_label()->text().toStdString();
    // Row 0 is the first mark and rows 1 to 5 are the file packets, so the second mark is row 6.
    EXPECT_EQ(cell(tab->model(), 6, 0, LogTableModel::TagRole), "mark");

    const test::TempDir dir;  // a folder of this run's own: other runs of the suite write beside it
    const auto path = dir.path() / "lora_marked.csv";
    log.export_csv(path.string());
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);  // closed before the file goes (Windows)
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Each line ends in a newline, the last one too, so counting newlines counts lines: the
    // header, then 5 + 3 packets.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 8) << "a header and the eight packets, no marks";
    EXPECT_EQ(text.find("封包測試"), std::string::npos);
    std::filesystem::remove(path);
}

// The log holds 5000 events. The first refresh shows 3000; by the second, 6000 have been logged
// and the oldest 1000 are gone, so the model has to drop rows at the front as well as add them at
// the end.
TEST_F(WindowTest, LogTabListsExactlyTheNewestEventsAfterOverflow)
{
    auto& log = *window->debug_logger;
    DebugLogTab* tab = window->debug_log_tab;
    for (int i = 0; i < 3000; ++i)
        log.log(Direction::tx, i, 4, true);
    tab->refresh();
    for (int i = 3000; i < 6000; ++i)
        log.log(Direction::tx, i, 4, true);
    tab->refresh();
    LogTableModel* m = tab->model();
    ASSERT_EQ(m->rowCount(), 5000);
    // After the overflow row 0 holds event 1000, so row r holds 1000 + r. Steps of 499 sample the
    // table up to row 4990; the last row is checked on its own below.
    for (int row = 0; row < 5000; row += 499)
        EXPECT_EQ(cell(m, row, 2).toInt(), 1000 + row);
    EXPECT_EQ(cell(m, 4999, 2), "5999");
}

// The time column reads as the system's own local time, also across a change of the zone's
// offset (summer time, in a zone with one, on both sides of the hour it changes) and in zones
// whose offset is not whole hours; before and after midnight and the epoch.
TEST(LogTableTime, LocalTimeReadsAsTheSystemsOwn)
{
    const QByteArray zone_before = qgetenv("TZ");
    // qgetenv() gives an empty value both for an unset and for an empty TZ, so whether it was set
    // is remembered separately.
    const bool had_zone = qEnvironmentVariableIsSet("TZ");
    // 2024-03-31 01:00 UTC and 2024-10-27 01:00 UTC: Berlin's summer time begins and ends
    const double spring = 1711846800.0, autumn = 1729990800.0;
    // The fractions sit on both sides of a rounding step: spring - 0.0004 rounds up to the hour
    // itself, spring - 0.0006 down to .999 of the second before, and 86399.9994 stays at .999 and
    // does not roll over midnight.
    const double moments[] = {spring - 0.0004, spring - 0.0006, spring - 1.0, spring, spring + 899.9996,
                              autumn - 60.0,   autumn - 0.001,  autumn,       autumn + 3599.999,
                              0.0,             -0.25,           86399.9994,   1e9 + 0.123};
    // The empty entry means the machine's own setting and has to come first: if TZ was not set,
    // nothing in the loop would undo a zone from an earlier pass.
    for (const char* zone : {"", "Europe/Berlin", "Asia/Kathmandu", "America/St_Johns"}) {
        if (*zone)
            qputenv("TZ", zone);
        else if (had_zone)
            qputenv("TZ", zone_before);
        for (double ts : moments) {
            // Rounds to the nearest millisecond with floor, which also works before the epoch:
            // -0.25 s gives floor(-249.5) = -250 ms, where a plain cast would cut towards zero and
            // give -249.
            const QString own = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(ts * 1000.0 + 0.5)))
                                    .toString("HH:mm:ss.zzz");
            // EXPECT and not ASSERT, because a failure must not skip the restoring of TZ after the
            // loop.
            EXPECT_EQ(local_time(ts), own) << zone << " at " << std::fixed << ts;
        }
    }
    // The environment belongs to the whole process, so tests that run later would otherwise
    // inherit the last zone.
    if (had_zone)
        qputenv("TZ", zone_before);
    else
        qunsetenv("TZ");
}

// Clearing cannot be undone, so it has to ask first. Without a queued answer the question counts
// as answered no, and the row must still be there.
TEST_F(WindowTest, ClearAsksThenEmptiesTableAndSummary)
{
    window->debug_logger->log(Direction::tx, 1, 4, true);
    DebugLogTab* tab = window->debug_log_tab;
    tab->refresh();
    ASSERT_EQ(tab->model()->rowCount(), 1);
    tab->clear_log();  // answered no
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].kind, "question");
    EXPECT_EQ(tab->model()->rowCount(), 1);
    ui->question_answers.push_back(true);
    tab->clear_log();
    EXPECT_EQ(tab->model()->rowCount(), 0);
    EXPECT_EQ(tab->summary_label()->text(), ZERO_SUMMARY);
    // The logger itself is emptied and not just the view, so a later refresh has no old rows to
    // bring back.
    EXPECT_TRUE(window->debug_logger->events().empty());
}

// refresh() is not called here, so the row can only come from the tab's own cycle. The worker is
// joined before the wait begins, so the time limit covers the tab alone and not the thread's
// start.
TEST_F(WindowTest, EventsFromAWorkerThreadAppearWithinTheRefreshCycle)
{
    std::thread worker([log = window->debug_logger] { log->log(Direction::tx, 42, 4, true); });
    worker.join();
    EXPECT_TRUE(lora::test::wait_for([&] { return window->debug_log_tab->model()->rowCount() == 1; }, 1000));
}

// No file answer is queued, which stands for the user closing the dialog. The recorded title shows
// that the dialog was opened; a cancel is no error and needs no message.
TEST_F(WindowTest, CancelledExportWritesNothingAndShowsNoBox)
{
    window->debug_logger->log(Direction::tx, 1, 4, true);
    window->debug_log_tab->export_log();
    EXPECT_EQ(ui->dialog_titles, QStringList{"匯出 Debug Log"});
    EXPECT_TRUE(ui->messages.empty());
}

// The path is queued before export_log() because the dialog asks for it during that call.
TEST_F(WindowTest, ExportWritesTheFileAndConfirms)
{
    const test::TempDir dir;  // a folder of this run's own: other runs of the suite write beside it
    const auto path = dir.path() / "lora_tab_export.csv";
    std::filesystem::remove(path);
    window->debug_logger->log(Direction::tx, 1, 4, true);
    ui->file_answers.push_back(QString::fromStdString(path.string()));
    window->debug_log_tab->export_log();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].title, "完成");
    EXPECT_EQ(ui->messages[0].text, "已匯出至:\n" + QString::fromStdString(path.string()));
    // The CSV starts with a three-byte UTF-8 mark, so more than 3 bytes means that real content
    // was written.
    EXPECT_GT(std::filesystem::file_size(path), 3u);
    std::filesystem::remove(path);
}

// A failed export must tell the user which path failed, and must leave the tab's refresh cycle
// running: the second event has to appear without a call to refresh().
TEST_F(WindowTest, FailedExportShowsTheReasonAndRefreshingGoesOn)
{
    window->debug_logger->log(Direction::tx, 1, 4, true);
    ui->file_answers.push_back("/nonexistent-folder/sub/log.csv");
    window->debug_log_tab->export_log();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].kind, "error");
    EXPECT_TRUE(ui->messages[0].text.contains("/nonexistent-folder/sub/log.csv"));

    window->debug_logger->log(Direction::tx, 2, 4, true);
    EXPECT_TRUE(lora::test::wait_for([&] { return window->debug_log_tab->model()->rowCount() == 2; }, 1500));
}

// Following is decided by where the scroll bar stands at each refresh: at its maximum the view
// moves along with new rows, anywhere else it stays where the user left it.
TEST_F(WindowTest, LogTabFollowsNewRowsOnlyFromTheBottom)
{
    DebugLogTab* tab = window->debug_log_tab;
    tab->resize(800, 400);
    tab->show();
    for (int i = 0; i < 300; ++i)
        window->debug_logger->log(Direction::tx, i, 4, true);
    tab->refresh();
    QScrollBar* bar = tab->table()->verticalScrollBar();
    // Without a scroll range both value and maximum would be 0 and the checks below would pass
    // without proving anything, hence the fixed size and the 300 rows.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the bottom, new rows are followed";

    // the user scrolls back to inspect a row: refreshes keep the place, with or without new rows
    bar->setValue(10);
    tab->refresh();
    EXPECT_EQ(bar->value(), 10);
    window->debug_logger->log(Direction::tx, 300, 4, true);
    tab->refresh();
    EXPECT_EQ(bar->value(), 10);

    // back at the bottom, the view follows again
    bar->setValue(bar->maximum());
    window->debug_logger->log(Direction::tx, 301, 4, true);
    tab->refresh();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The bytes received are compared with the event's expected bytes. The diagnosis is written in by
// hand, since the tab shows the text an event carries.
TEST_F(WindowTest, SelectingADamagedRowComparesItsBytes)
{
    DebugLogTab* tab = window->debug_log_tab;
    LogEvent damaged;
    damaged.direction = Direction::rx;
    damaged.seq = 7;
    damaged.size = 4;
    damaged.raw = Bytes("\xa5\x07\x07\x99", 4);
    damaged.expected = build_test_packet(7, 4);
    damaged.diagnosis = "位元錯誤 3 bits (byte 3)";
    // Logged first, so it is row 0 and the damaged packet row 1. It is the good row that the last
    // step selects.
    window->debug_logger->log(Direction::tx, 7, 4, true, {}, damaged.expected);
    window->debug_logger->add(damaged);
    tab->refresh();
    EXPECT_EQ(cell(tab->model(), 1, LogTableModel::DIAGNOSIS), "位元錯誤 3 bits (byte 3)");

    tab->table()->selectRow(1);
    const QString pane = tab->comparison_label()->text();
    // The three equal bytes stand together as plain text; only the fourth is wrapped in a span.
    EXPECT_TRUE(pane.contains("a5 07 07 ")) << pane.toStdString();
    EXPECT_TRUE(pane.contains(">99</span>")) << "the differing byte is marked";
    tab->table()->selectRow(0);  // a good row: nothing to compare
    EXPECT_TRUE(tab->comparison_label()->text().isEmpty());
}

// The per-packet view beside the events: a row per packet number of the run over the run's own
// records, a million of them included; the failed-only choice keeps the lost, damaged, late and
// duplicated packets, and the export writes them all.
TEST_F(WindowTest, ThePerPacketViewShowsEveryPacketOfAMillionAndFiltersTheFailedOnes)
{
    constexpr long long count = 1000000;
    auto records = std::make_shared<PacketRecords>();
    const double t0 = 1797688800.0;
    long long failed = 0;
    for (long long n = 0; n < count; ++n) {
        records->sent(n, t0 + 0.01 * static_cast<double>(n));
        CountedPacket p;
        p.number = n;
        p.arrival = {1.0 + 0.01 * static_cast<double>(n) + 0.02, t0 + 0.01 * static_cast<double>(n) + 0.02};
        p.delay = 0.020;
        // Numbers 7, 1007 and so on up to 999007: 1000 packets that are sent but have no arrival
        // recorded.
        if (n % 1000 == 7) {
            ++failed;  // never arrives
            continue;
        }
        // Numbers 11, 5011 and so on: 200 damaged packets. None of them ends in 007, so the two
        // groups do not overlap and failed comes to 1200.
        if (n % 5000 == 11) {
            p.verdict = PacketVerdict::damaged;
            ++failed;
        } else {
            p.verdict = PacketVerdict::good;
        }
        records->received(p);
    }
    // Called once all packets are recorded; those without an arrival, such as number 7, then read
    // as lost on the air.
    records->settle_before(count, 20.0, 0.0, 0.01, true);

    DebugLogTab* tab = window->debug_log_tab;
    tab->resize(1200, 600);
    tab->show();
    tab->set_packet_records(records, "the run's settings");
    PacketRecordsModel* m = tab->packets_model();
    ASSERT_EQ(m->rowCount(), count);
    EXPECT_EQ(m->data(m->index(7, PacketRecordsModel::FATE)).toString(), "遺失");
    EXPECT_EQ(m->data(m->index(7, PacketRecordsModel::CAUSE)).toString(), "空中遺失");
    EXPECT_EQ(m->data(m->index(11, PacketRecordsModel::FATE)).toString(), "損壞");
    // The delay is recorded in seconds and shown in milliseconds with three decimals: 0.020
    // becomes 20.000.
    EXPECT_EQ(m->data(m->index(12, PacketRecordsModel::DELAY)).toString(), "20.000");
    EXPECT_EQ(m->data(m->index(999999, PacketRecordsModel::NUMBER)).toString(), "999999");
    EXPECT_TRUE(tab->packets_label()->text().contains("遺失 1000")) << tab->packets_label()->text().toStdString();
    // the last rows scroll into view
    tab->packets_table()->scrollToBottom();
    QCoreApplication::processEvents();
    // Looks up the row just above the lower edge of the viewport. The margin of 100 rows leaves
    // room for whatever part of a row the edge cuts.
    EXPECT_GE(tab->packets_table()->rowAt(tab->packets_table()->viewport()->height() - 2), count - 100);

    tab->failed_only_check()->setChecked(true);
    ASSERT_EQ(m->rowCount(), failed);
    for (int row = 0; row < m->rowCount(); ++row) {
        // FateRole gives a fixed key instead of the displayed text, so the check does not depend
        // on the wording.
        const QString fate = m->data(m->index(row, 0), PacketRecordsModel::FateRole).toString();
        ASSERT_TRUE(fate == "lost" || fate == "damaged") << row;
    }
    // With the filter on, row and packet number part ways: row 0 is packet 7, and number()
    // translates.
    EXPECT_EQ(m->number(0), 7);
    tab->failed_only_check()->setChecked(false);
    EXPECT_EQ(m->rowCount(), count);

    const test::TempDir dir;  // a folder of this run's own: other runs of the suite write beside it
    const auto path = dir.path() / "lora_tab_packets.csv";
    std::filesystem::remove(path);
    ui->file_answers.push_back(QString::fromStdString(path.string()));
    tab->export_packets();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].title, "完成");
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    // The settings text given to set_packet_records() leads the file as a # line. getline()
    // removes only the newline, so the carriage return is still there.
    EXPECT_EQ(line, "\xEF\xBB\xBF# the run's settings\r");
    long long rows = 0, lost = 0;
    while (std::getline(in, line)) {
        ++rows;
        // The comparison adds 1 or 0. Fate and cause are matched together, so a lost packet with
        // another cause would not be counted.
        lost += line.find(",lost,on_air,") != std::string::npos;
    }
    EXPECT_EQ(rows, count + 1) << "the heading and a row per packet";
    EXPECT_EQ(lost, 1000);
    in.close();
    std::filesystem::remove(path);
}
