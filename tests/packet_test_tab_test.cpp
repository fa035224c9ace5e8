#include "gui/debug_log_tab.h"
#include "gui/live_chart.h"
#include "gui/packet_records_model.h"
#include "gui/packet_test_tab.h"
#include "gui/settings_store.h"
#include "serial_lib/packet_test/adapter_calibration.h"
#include "gui_test_util.h"
#include "pseudo_tty.h"
#include "test_platform.h"
#include "serial_lib/log/debug_logger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QRegularExpression>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

using namespace lora;
using namespace lora::gui;
using lora::test::PtyLink;
using lora::test::WindowTest;
namespace fs = std::filesystem;

namespace {

// the window with device A (TX) and device B (RX) joined by a wire
class PacketTestTabTest : public WindowTest {
protected:
    void open_link(PtyLink& link)
    {
        open_panel(window->panel_a, link.a(), "TX");
        open_panel(window->panel_b, link.b(), "RX");
        ASSERT_TRUE(ui->messages.empty());
        tab = window->packet_test_tab;
    }

    void run_test(const char* size, const char* count, const char* interval)
    {
        tab->size_combo()->setCurrentText(size);
        tab->count_edit()->setText(count);
        tab->interval_edit()->setText(interval);
        tab->start_test();
        // while it runs, the button stops it
        ASSERT_TRUE(tab->running());
        ASSERT_EQ(tab->start_button()->text(), "停止測試");
        ASSERT_TRUE(tab->start_button()->isEnabled());
        ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 35000));
        EXPECT_EQ(tab->start_button()->text(), "開始測試");
        lora::test::wait(50);  // let the last queued chunks through
    }

    int count_events(Direction direction, bool ok)
    {
        int n = 0;
        for (const LogEvent& e : window->debug_logger->events())
            n += e.direction == direction && e.ok == ok;
        return n;
    }

    PacketTestTab* tab = nullptr;
};

}  // namespace

TEST_F(PacketTestTabTest, FiftyPacketsArriveAndAreLogged)
{
    PtyLink link;
    open_link(link);
    run_test("8", "50", "10");
    EXPECT_EQ(tab->report().sent, 50);
    EXPECT_EQ(tab->report().ok, 50);
    EXPECT_EQ(tab->report().crc_fail, 0);
    EXPECT_EQ(tab->report().lost, 0);
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 50  |  收到正確 50  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 100.0%");
    EXPECT_EQ(tab->detail_label()->text(), "全部封包正確收到。");
    EXPECT_EQ(count_events(Direction::tx, true), 50);
    EXPECT_EQ(count_events(Direction::rx, true), 50);
    EXPECT_EQ(window->debug_logger->events().size(), 101u) << "the run's mark and its 100 packets";
    // received packets carry their one-way delay, and the tab sums them up. (Over this wire a
    // packet can be evaluated before its send has even returned - its delay is then unknown and
    // left out; through a radio that cannot happen.)
    int with_delay = 0;
    for (const LogEvent& e : window->debug_logger->events()) {
        if (e.direction == Direction::tx) {
            EXPECT_FALSE(e.delay_ms.has_value());
        }
        with_delay += e.direction == Direction::rx && e.delay_ms.has_value();
    }
    EXPECT_GE(with_delay, 45);
    EXPECT_TRUE(tab->timing_label()->text().startsWith("傳送週期 ")) << tab->timing_label()->text().toStdString();
    EXPECT_TRUE(tab->timing_label()->text().contains("連線跟得上")) << tab->timing_label()->text().toStdString();
}

TEST_F(PacketTestTabTest, ALostByteCostsOneDamagedPacketAndSparesTheNext)
{
    constexpr std::size_t size = 8;
    std::atomic<std::size_t> passed{0};
    // drop the third byte of packet 3
    PtyLink link([&](Bytes chunk) {
        Bytes out;
        for (char c : chunk) {
            if (passed++ != 3 * size + 2)
                out += c;
        }
        return out;
    });
    open_link(link);
    run_test("8", "20", "10");
    EXPECT_EQ(tab->report().ok, 19);
    EXPECT_EQ(tab->report().crc_fail, 1);
    EXPECT_EQ(tab->report().lost, 0);
    EXPECT_EQ(count_events(Direction::rx, false), 1);
    // the damaged packet is explained: packet 3 lost its third byte, and packet 4 came whole
    for (const LogEvent& e : window->debug_logger->events()) {
        if (e.direction == Direction::rx && !e.ok) {
            EXPECT_EQ(e.seq, 3);
            EXPECT_EQ(e.diagnosis, "掉位元組: byte 2 起少 1 byte");
            EXPECT_EQ(e.expected, build_test_packet(3, 8));
        }
    }
    EXPECT_EQ(tab->detail_label()->text(),
              "成功率未達 100%,可切換到「Debug Log」分頁查看逐包比對細節。損壞: 掉位元組 1。");
}

// Whole packets that never arrive: the Debug Log's per-packet view lists every packet number of
// the run, past 255, and with only the failed ones shown exactly the packets the wire dropped
TEST_F(PacketTestTabTest, ThePerPacketViewListsExactlyTheDroppedPackets)
{
    constexpr std::size_t size = 8;
    const std::set<std::size_t> dropped = {3, 260, 261};
    std::atomic<std::size_t> passed{0};
    PtyLink link([&](Bytes chunk) {
        Bytes out;
        for (char c : chunk)
            if (!dropped.count(passed++ / size))
                out += c;
        return out;
    });
    open_link(link);
    run_test("8", "300", "10");
    EXPECT_EQ(tab->report().lost, 3) << tab->report().summary;
    DebugLogTab* log_tab = window->debug_log_tab;
    log_tab->refresh();
    PacketRecordsModel* m = log_tab->packets_model();
    ASSERT_EQ(m->rowCount(), 300);
    EXPECT_TRUE(log_tab->export_packets_button()->isEnabled());
    log_tab->failed_only_check()->setChecked(true);
    std::set<std::size_t> shown;
    for (int row = 0; row < m->rowCount(); ++row) {
        EXPECT_EQ(m->data(m->index(row, PacketRecordsModel::FATE)).toString(), "遺失");
        EXPECT_FALSE(m->data(m->index(row, PacketRecordsModel::CAUSE)).toString().isEmpty());
        shown.insert(static_cast<std::size_t>(m->number(row)));
    }
    EXPECT_EQ(shown, dropped);
    log_tab->failed_only_check()->setChecked(false);
    // the chart marks every lost packet at the time it was sent (two 10 ms apart may share a
    // mark's pixel), and draws the moving success rate and the delays' histogram
    EXPECT_EQ(tab->chart()->lost_marked(), 3);
    EXPECT_GE(tab->chart()->lost_points(), 2);
    EXPECT_LE(tab->chart()->lost_points(), 3);
    EXPECT_GT(tab->chart()->moving_points(), 1);
    EXPECT_GT(tab->chart()->delay_bins(), 0);
    EXPECT_EQ(tab->chart()->rssi_points(), 0) << "no RSSI without a module that tells it";
}

TEST_F(PacketTestTabTest, StartChecksWarnAndResetNothing)
{
    PtyLink link;
    window->debug_logger->log(Direction::tx, 99, 4, true);
    struct Case {
        const char* name;
        bool tx, rx;
        const char* count;
        const char* interval;
        QString text;
    } cases[] = {
        {"no TX device", false, false, "50", "100", "請先開啟一個角色設為 TX 的裝置"},
        {"no RX device", true, false, "50", "100", "請先開啟一個角色設為 RX 的裝置(同一台 PC 上另一個裝置)"},
        {"letters in count", true, true, "many", "100", "送出數量「many」不對: 請輸入 0 到 100000000 的整數"},
        {"letters in interval", true, true, "50", "1o0", "間隔「1o0」不對: 請輸入 0 到 3600000 的數字 (可有小數)"},
        {"negative interval", true, true, "50", "-5", "間隔「-5」不對: 請輸入 0 到 3600000 的數字 (可有小數)"},
        {"negative count", true, true, "-5", "100", "送出數量「-5」不對: 請輸入 0 到 100000000 的整數"},
        {"a count with a unit", true, true, "5x", "100", "送出數量「5x」不對: 請輸入 0 到 100000000 的整數"},
        {"a negative count with letters", true, true, "-5abc", "100", "送出數量「-5abc」不對: 請輸入 0 到 100000000 的整數"},
        {"an empty interval", true, true, "50", "", "間隔是空的: 請輸入 0 到 3600000 的數字 (可有小數)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tx && !window->panel_a->is_open())
            open_panel(window->panel_a, link.a(), "TX");
        if (c.rx && !window->panel_b->is_open())
            open_panel(window->panel_b, link.b(), "RX");
        ui->messages.clear();
        PacketTestTab* t = window->packet_test_tab;
        t->count_edit()->setText(c.count);
        t->interval_edit()->setText(c.interval);
        t->start_test();
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0].title, "提醒");
        EXPECT_EQ(ui->messages[0].text, c.text);
        EXPECT_TRUE(t->start_button()->isEnabled());
        EXPECT_FALSE(t->running());
        EXPECT_EQ(window->debug_logger->events().size(), 1u) << "the log must not be cleared";
        EXPECT_EQ(t->summary_label()->text(), "尚未開始測試");
    }
}

TEST_F(PacketTestTabTest, ClosingTheTxDeviceMidTestLogsAFailedSend)
{
    PtyLink link;
    open_link(link);
    tab->count_edit()->setText("1000");
    tab->interval_edit()->setText("10");
    tab->start_test();
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->report().sent >= 5; }, 5000));
    window->panel_a->toggle_open();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 5000));

    const auto events = window->debug_logger->events();
    std::vector<LogEvent> failed;
    for (const LogEvent& e : events)
        if (e.direction == Direction::tx && !e.ok)
            failed.push_back(e);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].note, "送出失敗: " + link.a() + " 尚未開啟,無法送出");
    EXPECT_EQ(failed[0].seq, tab->report().sent);
    EXPECT_TRUE(failed[0].raw.empty());
    EXPECT_LT(tab->report().sent, 1000);
    // the final word names the failure; never the all-good text
    const QString sent = QString::number(tab->report().sent);
    EXPECT_TRUE(tab->summary_label()->text().startsWith("送出 " + sent + "  |")) << tab->summary_label()->text().toStdString();
    EXPECT_TRUE(tab->detail_label()->text().contains("測試提前結束: 送出失敗: " + QString::fromStdString(link.a())))
        << tab->detail_label()->text().toStdString();
    EXPECT_NE(tab->detail_label()->text(), "全部封包正確收到。");
    // the Debug Log shows the run's own summary: the send that failed was no packet sent, and
    // a count of the log's rows would say it was
    window->debug_log_tab->refresh();
    EXPECT_EQ(window->debug_log_tab->summary_label()->text(), tab->summary_label()->text());
    EXPECT_EQ(window->debug_logger->stats().run_summary, tab->report().summary);
    // a new run has said nothing yet: the log counts its rows again
    window->debug_logger->mark("next run");
    EXPECT_EQ(window->debug_logger->stats().run_summary, "");
}

TEST_F(PacketTestTabTest, PacketsLeftInTheLineFromBeforeAreNotCounted)
{
    PtyLink link;
    open_link(link);
    // an earlier test's packets still arrive when the next one starts, and more come during
    // the settle: none of them may count
    Bytes stale;
    for (int n = 30; n < 50; ++n)
        stale += build_test_packet(n, 4);
    link.inject_b(stale);
    tab->count_edit()->setText("20");
    tab->interval_edit()->setText("20");
    tab->start_test();
    link.inject_b(stale.substr(0, 8));
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 15000));
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 20  |  收到正確 20  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 100.0%");
    EXPECT_EQ(tab->detail_label()->text(), "全部封包正確收到。") << tab->detail_label()->text().toStdString();
}

TEST_F(PacketTestTabTest, TailLossShowsInTheFinalSummary)
{
    // the last five packets never arrive: the summary must say so once the test is over
    std::atomic<std::size_t> passed{0};
    PtyLink link([&](Bytes chunk) {
        Bytes out;
        for (char c : chunk)
            if (passed++ < 45 * 4)
                out += c;
        return out;
    });
    open_link(link);
    run_test("4", "50", "5");
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 50  |  收到正確 45  |  CRC/內容錯誤 0  |  推估遺失 5  |  成功率 90.0%");
    EXPECT_EQ(tab->detail_label()->text(), "成功率未達 100%,可切換到「Debug Log」分頁查看逐包比對細節。");
}

TEST_F(PacketTestTabTest, ChunksFromTheTxDeviceAreIgnored)
{
    PtyLink link;
    open_link(link);
    tab->count_edit()->setText("3");
    tab->interval_edit()->setText("100");
    tab->start_test();
    // the RX device answers: its bytes arrive on the TX device, which the test must not count
    window->panel_b->device()->send(build_test_packet(0, 4) + build_test_packet(1, 4));
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 5000));
    lora::test::wait(50);
    EXPECT_EQ(tab->report().ok, 3);
    EXPECT_EQ(count_events(Direction::rx, true), 3);
}

TEST_F(PacketTestTabTest, TheFieldsAreLockedWhileATestRunsAndASizeChoiceClearsTheResult)
{
    PtyLink link;
    open_link(link);
    tab->count_edit()->setText("200");
    tab->interval_edit()->setText("10");
    tab->start_test();
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->report().ok >= 3; }, 5000));
    // a size, count or interval changed now would no longer describe the packets on their way
    EXPECT_FALSE(tab->size_combo()->isEnabled());
    EXPECT_FALSE(tab->count_edit()->isEnabled());
    EXPECT_FALSE(tab->interval_edit()->isEnabled());
    window->panel_a->toggle_open();  // end the test early
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 5000));
    EXPECT_TRUE(tab->size_combo()->isEnabled());
    // choosing a size when idle starts the page over
    tab->size_combo()->setCurrentText("16");
    emit tab->size_combo()->activated(tab->size_combo()->currentIndex());
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 0  |  收到正確 0  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 0.0%");
    EXPECT_EQ(tab->detail_label()->text(), "");
}

TEST_F(PacketTestTabTest, CountZeroRunsUntilStoppedOrTheTimeIsUp)
{
    PtyLink link;
    open_link(link);
    // count 0: on until the stop
    tab->size_combo()->setCurrentText("4");
    tab->count_edit()->setText("0");
    tab->interval_edit()->setText("10");
    tab->start_test();
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->report().sent >= 150; }, 20000));
    EXPECT_TRUE(tab->running());
    tab->stop_test();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 20000));
    EXPECT_GE(tab->report().sent, 150);
    EXPECT_EQ(tab->report().ok, tab->report().sent);
    EXPECT_TRUE(window->debug_logger->events()[0].mark);
    EXPECT_NE(window->debug_logger->events()[0].note.find("不限"), std::string::npos) << window->debug_logger->events()[0].note;

    // count 0 and a time: the time ends it, about 1.5 s of packets every 50 ms
    tab->count_edit()->setText("0");
    tab->interval_edit()->setText("50");
    tab->duration_edit()->setText("1.5s");
    tab->start_test();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 20000));
    // never more than the time allows at the interval; as many as it allows at the pace the
    // packets really went (a packet's period is its send and the interval: under Wine the send
    // alone takes some ms)
    const double sent = static_cast<double>(tab->report().sent);
    EXPECT_LE(sent, 1500.0 / 50.0 + 1.0);
    ASSERT_TRUE(tab->report().timing.send_period_ms);
    EXPECT_NEAR(sent, 1500.0 / *tab->report().timing.send_period_ms, 2.0) << *tab->report().timing.send_period_ms;
    EXPECT_TRUE(tab->report().all_good) << tab->report().detail;
    EXPECT_EQ(tab->detail_label()->text(), "全部封包正確收到。");

    // a time that is no time is refused before anything starts
    tab->duration_edit()->setText("soon");
    tab->start_test();
    EXPECT_FALSE(tab->running());
    ASSERT_FALSE(ui->messages.empty());
    EXPECT_TRUE(ui->messages.back().text.contains("90s")) << ui->messages.back().text.toStdString();
}

TEST_F(PacketTestTabTest, ATimedRunShowsItsChartIntervalsAndLastGoodPacketAndStreamsItsRows)
{
    // a wire that loses every tenth chunk (a packet, at this pace)
    int chunks = 0;
    PtyLink link([&chunks](Bytes chunk) { return ++chunks % 10 == 0 ? Bytes() : chunk; });
    open_link(link);
    const fs::path dir = fs::temp_directory_path() / ("lora_live_" + std::to_string(::getpid()));
    fs::remove_all(dir);  // a stream appends: nothing from an earlier run of the same number
    fs::create_directories(dir);
    const QString stream = QString::fromStdString((dir / "rows.csv").string());
    tab->size_combo()->setCurrentText("8");
    tab->count_edit()->setText("0");
    tab->interval_edit()->setText("25");
    tab->duration_edit()->setText("11s");
    // the dialog offers a name of what is streamed and its settings; once chosen, the button stops
    // the streaming, and a new choice starts it again
    for (int choice = 0; choice < 2; ++choice) {
        ui->file_answers = {stream};
        tab->choose_stream();
        EXPECT_TRUE(tab->stream_label()->text().contains(QDir::toNativeSeparators(stream)));
        ASSERT_FALSE(ui->suggested_names.isEmpty());
        EXPECT_TRUE(QRegularExpression(R"(^packet-test_\d{4}-\d\d-\d\d_\d{4}_8B_25ms\.csv$)").match(ui->suggested_names.back()).hasMatch())
            << ui->suggested_names.back().toStdString();
        EXPECT_EQ(tab->stream_button()->text(), "停止串流");
        if (choice == 0) {
            const qsizetype asked = ui->dialog_titles.size();
            lora::test::click(tab->stream_button());
            EXPECT_EQ(ui->dialog_titles.size(), asked);  // stopped without a dialog
            EXPECT_TRUE(tab->stream_path().isEmpty());
            EXPECT_TRUE(tab->stream_label()->text().isEmpty());
            EXPECT_EQ(tab->stream_button()->text(), "串流到 CSV...");
        }
    }

    tab->start_test();
    // a chart exported while the run goes names this run, in progress (it has sent a packet, so
    // the export is there to press)
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->report().sent > 0 || !tab->running(); }, 20000));
    ASSERT_TRUE(tab->running());
#if !defined(__SANITIZE_THREAD__)  // Qt's thread pool paints the chart: see the export below
    ui->file_answers = {QString::fromStdString((dir / "during.png").string())};
    tab->export_chart_png();
    const QString during = QImage(QString::fromStdString((dir / "during.png").string())).text("Description");
    EXPECT_TRUE(during.endsWith("; outcome in_progress")) << during.toStdString();
#endif
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 40000));
    const PacketTestReport& r = tab->report();
    // the time, not the count (0: no limit), ended the sending: never more packets than 11 s at
    // 25 ms each allow, and the run lasted those 11 s (how closely a busy machine, or Wine, keeps
    // the pace is the pacing benchmark's to say)
    EXPECT_LE(r.sent, 11000 / 25 + 1);
    EXPECT_GE(r.elapsed, 11.0);
    EXPECT_GT(r.sent, 11000 / 25 / 4) << "hardly anything was sent";
    EXPECT_GT(r.lost, 0);

    // the large line and the rolling figures
    EXPECT_TRUE(tab->last_good_label()->text().startsWith("最後一次收到: ")) << tab->last_good_label()->text().toStdString();
    EXPECT_TRUE(tab->rolling_label()->text().contains("最近 100 包: 成功率 ")) << tab->rolling_label()->text().toStdString();
    EXPECT_TRUE(tab->rolling_label()->text().contains("最近 1 分鐘: 成功率 ")) << tab->rolling_label()->text().toStdString();
    // the chart: the packets' delays, the losses marked, one rate per interval (10 s, then the rest)
    EXPECT_GT(tab->chart()->delay_points(), r.ok / 2);
    EXPECT_GT(tab->chart()->lost_points(), 0);
    EXPECT_LE(tab->chart()->lost_points(), r.lost);
    EXPECT_EQ(tab->chart()->rate_points(), 2);

    // the exports: the chart at 1600 px or more, the intervals as CSV
    ui->file_answers = {QString::fromStdString((dir / "chart.png").string()),
                        QString::fromStdString((dir / "intervals.csv").string())};
#if defined(__SANITIZE_THREAD__)
    // Qt paints the chart partly on its own thread pool, whose locks ThreadSanitizer cannot see
    // (Qt is not built with it): every such hand-over would be reported as a race
    std::printf("[ SKIPPED  ] the PNG export under ThreadSanitizer: Qt's thread pool is not instrumented\n");
    ui->file_answers.pop_front();
#else
    tab->export_chart_png();
    const QImage chart(QString::fromStdString((dir / "chart.png").string()));
    EXPECT_GE(chart.width(), 1600);
    // the run it shows travels with it, the same run as while it went, now with how it ended
    EXPECT_TRUE(chart.text("Description").contains("; packet_test; ")) << chart.text("Description").toStdString();
    const QString begun = QString(during).remove("; outcome in_progress");
    EXPECT_TRUE(chart.text("Description").startsWith(begun)) << chart.text("Description").toStdString();
    EXPECT_TRUE(chart.text("Description").endsWith("; outcome finished")) << chart.text("Description").toStdString();
#endif
    tab->export_intervals_csv();
    // each export offered a name of its own kind and the run's settings
    EXPECT_TRUE(ui->suggested_names.back().startsWith("packet-test-intervals_")) << ui->suggested_names.back().toStdString();
    EXPECT_TRUE(ui->suggested_names.back().endsWith("_8B_25ms.csv")) << ui->suggested_names.back().toStdString();
    std::string line;
    std::vector<std::string> lines;
    {
        std::ifstream intervals(dir / "intervals.csv");  // closed before the folder goes (Windows)
        while (std::getline(intervals, line))
            lines.push_back(line);
    }
    // the run first (the program, kind, ports and settings), then the intervals
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("# lora-uart-tester ", 0), 0u) << lines[0];
    for (const char* part : {"; packet_test; ", "; size 8", "; interval_ms 25"})
        EXPECT_NE(lines[0].find(part), std::string::npos) << part << " in " << lines[0];
    EXPECT_EQ(lines[1].rfind("from_s,to_s,sent,", 0), 0u);
    EXPECT_EQ(lines[2].rfind("0.000,10.000,", 0), 0u) << lines[2];

    // every row of the run went to the stream as it happened: the run's identity as it began
    // (the start of the intervals' line, before the run's results), a header, a TX row per packet
    // sent, an RX row per packet received
    long long tx = 0, rx = 0, n = 0;
    {
        std::ifstream rows(dir / "rows.csv", std::ios::binary);  // its line ends as written
        ASSERT_TRUE(std::getline(rows, line));
        ASSERT_EQ(line.rfind("\xEF\xBB\xBF# lora-uart-tester ", 0), 0u) << line;
        EXPECT_EQ(line.back(), '\r');
        const std::string begun = line.substr(3, line.size() - 4);
        EXPECT_EQ(lines[0].rfind(begun, 0), 0u) << begun << " begins " << lines[0];
        EXPECT_EQ(begun.find("; outcome "), std::string::npos) << begun;
        ASSERT_TRUE(std::getline(rows, line));
        EXPECT_EQ(line.rfind("timestamp,direction,seq,", 0), 0u) << line;
        while (std::getline(rows, line)) {
            ++n;
            tx += line.find(",TX,") != std::string::npos;
            rx += line.find(",RX,") != std::string::npos;
        }
    }
    EXPECT_EQ(tx, r.sent);
    EXPECT_EQ(rx, r.ok + r.crc_fail);
    EXPECT_EQ(n, tx + rx);
    fs::remove_all(dir);
}

// adapters 3 ms slower than a bare wire: the calibration finds it, keeps it for this pair of
// ports across a restart, takes it off the next test's delays, and can be forgotten
TEST_F(PacketTestTabTest, ACalibrationIsKeptForThePairAndTakenOffTheDelays)
{
    PtyLink link({}, std::chrono::milliseconds(3));
    open_link(link);
    ASSERT_TRUE(tab->clear_calibration_button()->isHidden());

    // a question first; no means nothing runs
    tab->calibrate();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].kind, "question");
    EXPECT_TRUE(ui->messages[0].text.contains(window->port_pair())) << ui->messages[0].text.toStdString();
    EXPECT_FALSE(tab->running());

    ui->question_answers.push_back(true);
    tab->calibrate();
    ASSERT_TRUE(tab->running());
    EXPECT_EQ(window->running_activity(), "校正");
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 35000));
    // ports that deliver what comes late by steps of several ms (Wine's emulated COM ports): the
    // relay's 3 ms may put every packet past what a calibration asks of a bare wire
    if (!lora::test::port_timing().delays_bounded_above && ui->messages.back().kind == "warning" &&
        ui->messages.back().text.contains("模組可能還接著"))
        GTEST_SKIP() << "the ports with the relay were as slow as a radio: " << ui->messages.back().text.toStdString();
    ASSERT_EQ(ui->messages.back().kind, "information") << ui->messages.back().text.toStdString();
    const auto delay = window->adapter_delay();
    ASSERT_TRUE(delay);
    EXPECT_GE(delay->median_ms, 3.0 - 1.0);  // the relay's delay, less at most a drain poll's step
    EXPECT_EQ(delay->packets, CALIBRATION_PACKETS);
    EXPECT_TRUE(tab->timing_label()->text().startsWith("校正完成")) << tab->timing_label()->text().toStdString();
    EXPECT_FALSE(tab->clear_calibration_button()->isHidden());

    // remembered for this pair at this baud rate, in the settings store
    QSettings store(QString::fromStdString((fs::temp_directory_path() / ("lora-cal-" + std::to_string(getpid()) + ".ini")).string()),
                    QSettings::IniFormat);
    window->save_settings(store);
    const WindowSettings saved = read_settings(store);
    fs::remove(store.fileName().toStdString());
    ASSERT_EQ(saved.calibrations.size(), 1u);
    EXPECT_EQ(saved.calibrations[0].tx.toStdString(), link.a());
    EXPECT_EQ(saved.calibrations[0].rx.toStdString(), link.b());
    EXPECT_EQ(saved.calibrations[0].baud, 115200);
    EXPECT_DOUBLE_EQ(saved.calibrations[0].delay.median_ms, delay->median_ms);

    run_test("4", "20", "20");
    ASSERT_EQ(tab->report().ok, 20);
    const QString timing = tab->timing_label()->text();
    EXPECT_TRUE(timing.contains(QString("已扣除轉接器校正的 %1 ms").arg(delay->median_ms, 0, 'f', 1)))
        << timing.toStdString();

    // another pair of ports (B sends, A receives) is not calibrated
    window->panel_a->close();
    window->panel_b->close();
    open_panel(window->panel_a, link.a(), "RX");
    open_panel(window->panel_b, link.b(), "TX");
    EXPECT_FALSE(window->adapter_delay());
    window->panel_a->close();
    window->panel_b->close();
    open_panel(window->panel_a, link.a(), "TX");
    open_panel(window->panel_b, link.b(), "RX");
    ASSERT_TRUE(window->adapter_delay());
    tab->clear_calibration();
    EXPECT_FALSE(window->adapter_delay());
    EXPECT_TRUE(tab->clear_calibration_button()->isHidden());
}
