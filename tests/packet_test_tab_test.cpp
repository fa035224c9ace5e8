#include "gui/debug_log_tab.h"
#include "gui/packet_test_tab.h"
#include "gui_test_util.h"
#include "pseudo_tty.h"
#include "serial_lib/log/debug_logger.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>

using namespace lora;
using namespace lora::gui;
using lora::test::PtyLink;
using lora::test::WindowTest;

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

    int count_events(const char* direction, bool ok)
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
    EXPECT_EQ(count_events("TX", true), 50);
    EXPECT_EQ(count_events("RX", true), 50);
    EXPECT_EQ(window->debug_logger->events().size(), 101u) << "the run's mark and its 100 packets";
    // received packets carry their one-way delay, and the tab sums them up. (Over this wire a
    // packet can be evaluated before its send has even returned - its delay is then unknown and
    // left out; through a radio that cannot happen.)
    int with_delay = 0;
    for (const LogEvent& e : window->debug_logger->events()) {
        if (e.direction == "TX") {
            EXPECT_FALSE(e.delay_ms.has_value());
        }
        with_delay += e.direction == "RX" && e.delay_ms.has_value();
    }
    EXPECT_GE(with_delay, 45);
    EXPECT_TRUE(tab->timing_label()->text().startsWith("傳送週期 ")) << tab->timing_label()->text().toStdString();
    EXPECT_TRUE(tab->timing_label()->text().contains("連線跟得上"));
}

TEST_F(PacketTestTabTest, ALostByteCostsOneDamagedAndOneLostPacket)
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
    EXPECT_EQ(tab->report().ok, 18);
    EXPECT_EQ(tab->report().crc_fail, 1);
    EXPECT_EQ(tab->report().lost, 1);
    EXPECT_EQ(count_events("RX", false), 1);
    // the damaged packet is explained: packet 3 lost its third byte, its tail came from packet 4
    for (const LogEvent& e : window->debug_logger->events()) {
        if (e.direction == "RX" && !e.ok) {
            EXPECT_EQ(e.seq, 3);
            EXPECT_EQ(e.diagnosis, "掉位元組: byte 2 起少 1 byte,尾端取自下一包");
            EXPECT_EQ(e.expected, build_test_packet(3, 8));
        }
    }
    EXPECT_EQ(tab->detail_label()->text(),
              "成功率未達 100%,可切換到「Debug Log」分頁查看逐包比對細節。損壞: 掉位元組 1。");
}

TEST_F(PacketTestTabTest, StartChecksWarnAndResetNothing)
{
    PtyLink link;
    window->debug_logger->log("TX", 99, 4, true);
    struct Case {
        const char* name;
        bool tx, rx;
        const char* count;
        const char* interval;
        QString text;
    } cases[] = {
        {"no TX device", false, false, "50", "100", "請先開啟一個角色設為 TX 的裝置"},
        {"no RX device", true, false, "50", "100", "請先開啟一個角色設為 RX 的裝置(同一台 PC 上另一個裝置)"},
        {"letters in count", true, true, "many", "100", "數量/間隔請輸入數字"},
        {"letters in interval", true, true, "50", "1o0", "數量/間隔請輸入數字"},
        {"negative interval", true, true, "50", "-5", "數量/間隔請輸入數字"},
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
        if (e.direction == "TX" && !e.ok)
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
    EXPECT_EQ(count_events("RX", true), 3);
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

TEST_F(PacketTestTabTest, CountZeroSendsNothingAndComesBack)
{
    PtyLink link;
    open_link(link);
    run_test("4", "0", "100");
    EXPECT_EQ(tab->report().sent, 0);
    ASSERT_EQ(window->debug_logger->events().size(), 1u);
    EXPECT_TRUE(window->debug_logger->events()[0].mark) << "no packet, only the run's mark";
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 0  |  收到正確 0  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 0.0%");
    EXPECT_EQ(tab->detail_label()->text(), "");
}
