// What the window does around a run: it can be stopped, one runs at a time, closing asks first,
// and a first start offers two different ports, A sending and B receiving.

#include "gui/file_transfer_tab.h"
#include "gui/packet_test_tab.h"
#include "gui/rate_sweep_tab.h"
#include "gui_test_util.h"
#include "pseudo_tty.h"
#include "test_platform.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/sim/sim_registry.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace lora;
using namespace lora::gui;
using lora::test::PtyLink;
using lora::test::WindowTest;

namespace {

// the window with device A (TX) and device B (RX) joined by a wire, and a packet test long
// enough to be stopped
class RunningWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open_panel(window->panel_a, link.a(), "TX");
        open_panel(window->panel_b, link.b(), "RX");
        ASSERT_TRUE(ui->messages.empty());
        tab = window->packet_test_tab;
        tab->size_combo()->setCurrentText("8");
        tab->count_edit()->setText("100000");
        tab->interval_edit()->setText("5");
    }

    void start_long_test()
    {
        tab->start_test();
        ASSERT_TRUE(tab->running());
        ASSERT_TRUE(lora::test::wait_for([&] { return window->debug_logger->stats().received_ok >= 5; }, 10000));
    }

    bool wait_until_ended() { return lora::test::wait_for([&] { return !tab->running(); }, 30000); }

    PtyLink link;
    PacketTestTab* tab = nullptr;
};

}  // namespace

TEST_F(RunningWindowTest, EscStopsThePacketTestAfterThePacketsOnTheirWay)
{
    start_long_test();
    window->stop_activity();  // Esc
    EXPECT_EQ(tab->start_button()->text(), "立即結束");
    EXPECT_TRUE(tab->start_button()->isEnabled());
    ASSERT_TRUE(wait_until_ended());
    EXPECT_TRUE(tab->detail_label()->text().contains("測試被中斷,結果只到中斷為止。")) << tab->detail_label()->text().toStdString();
    // a wire loses nothing: every packet sent before the stop was waited for and counted
    const LogStats s = window->debug_logger->stats();
    EXPECT_LT(s.sent, 100000);
    EXPECT_EQ(s.received_ok, s.sent);
    EXPECT_EQ(s.lost, 0);
    EXPECT_EQ(tab->start_button()->text(), "開始測試");
    EXPECT_TRUE(window->running_activity().isEmpty());
}

TEST_F(RunningWindowTest, ASecondStopEndsAtOnce)
{
    start_long_test();
    tab->stop_test();
    tab->stop_test();
    EXPECT_EQ(tab->start_button()->text(), "結束中...");
    EXPECT_FALSE(tab->start_button()->isEnabled());
    ASSERT_TRUE(wait_until_ended());
    EXPECT_TRUE(tab->detail_label()->text().contains("測試被中斷")) << tab->detail_label()->text().toStdString();
    EXPECT_TRUE(tab->start_button()->isEnabled());
}

TEST_F(RunningWindowTest, ADoubleClickNeitherStartsAndStopsNorStopsAndStartsAgain)
{
    // start: the second click of the double click does not stop what the first started
    lora::test::click(tab->start_button());
    lora::test::click(tab->start_button());
    ASSERT_TRUE(tab->running());
    EXPECT_EQ(tab->start_button()->text(), "停止測試");
    // a later single click stops
    lora::test::wait(QApplication::doubleClickInterval() + 50);
    lora::test::click(tab->start_button());
    EXPECT_EQ(tab->start_button()->text(), "立即結束");
    ASSERT_TRUE(wait_until_ended());

    // the sweep's button: one double click starts a sweep and leaves it running
    RateSweepTab* sweep = window->rate_sweep_tab;
    sweep->sizes_edit()->setText("8");
    lora::test::wait(QApplication::doubleClickInterval() + 50);
    lora::test::click(sweep->start_button());
    lora::test::click(sweep->start_button());
    EXPECT_TRUE(sweep->running());
    sweep->cancel_sweep();
    ASSERT_TRUE(lora::test::wait_for([&] { return !sweep->running(); }, 30000));
}

TEST_F(RunningWindowTest, WhileOneActivityRunsTheOthersCannotStartAndSayWhy)
{
    start_long_test();
    EXPECT_EQ(window->running_activity(), "封包測試");
    FileTransferTab* transfer = window->file_transfer_tab;
    RateSweepTab* sweep = window->rate_sweep_tab;
    for (QPushButton* b : {transfer->start_button(), sweep->start_button()}) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_TRUE(b->toolTip().contains("「封包測試」正在進行")) << b->toolTip().toStdString();
    }
    // neither the call behind the button nor F5 on another tab starts anything
    transfer->start_send();
    EXPECT_FALSE(transfer->running());
    window->notebook->setCurrentIndex(3);
    window->start_shown_activity();
    EXPECT_FALSE(sweep->running());
    EXPECT_TRUE(ui->messages.empty());

    window->stop_activity();
    ASSERT_TRUE(wait_until_ended());
    for (QPushButton* b : {transfer->start_button(), sweep->start_button()}) {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_FALSE(b->toolTip().contains("正在進行"));
    }
    // F5 now starts what the shown tab does
    sweep->sizes_edit()->setText("8");
    window->start_shown_activity();
    EXPECT_TRUE(sweep->running());
    EXPECT_EQ(window->running_activity(), "速率掃描");
    EXPECT_FALSE(tab->start_button()->isEnabled());
    window->stop_activity();
    ASSERT_TRUE(lora::test::wait_for([&] { return !sweep->running(); }, 30000));
    EXPECT_TRUE(tab->start_button()->isEnabled());
}

// (the window is not shown: closing asks the same, and a window on a screen would be painted,
// which Qt partly does on its thread pool, out of ThreadSanitizer's sight)
TEST_F(RunningWindowTest, ClosingTheWindowDuringARunAsksFirst)
{
    start_long_test();
    ui->question_answers = {false};
    EXPECT_FALSE(window->close()) << "saying no keeps the window";
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].kind, "question");
    EXPECT_TRUE(ui->messages[0].text.contains("封包測試")) << ui->messages[0].text.toStdString();
    EXPECT_TRUE(tab->running()) << "saying no leaves the run going";
    EXPECT_TRUE(window->panel_a->is_open());

    ui->question_answers = {true};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->panel_a->is_open());
    EXPECT_TRUE(wait_until_ended());
}

TEST_F(RunningWindowTest, ClosingTheWindowWithNothingRunningAsksNothing)
{
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_FALSE(window->panel_a->is_open());
}

TEST_F(WindowTest, AFirstStartOffersTwoDifferentPortsASendingAndBReceiving)
{
    LORA_SKIP_WITHOUT(test::Needs::announced_port_list);
    // two ports listed (a simulator's, announced), and no saved settings
    PtyLink link;
    ASSERT_NO_THROW(publish_sim_ports({{link.a(), "LoRa 模擬器 A"}, {link.b(), "LoRa 模擬器 B"}}));
    gui::MainWindow fresh;
    const QComboBox* list = fresh.panel_a->port_combo();
    ASSERT_GE(list->count(), 2);
    EXPECT_EQ(fresh.panel_a->port_combo()->currentText(), list->itemText(0));
    EXPECT_EQ(fresh.panel_b->port_combo()->currentText(), list->itemText(1));
    EXPECT_EQ(fresh.panel_a->role(), Role::tx);
    EXPECT_EQ(fresh.panel_b->role(), Role::rx);
    unpublish_sim_ports();
}
