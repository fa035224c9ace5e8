#include "gui_test_util.h"
#include "gui/app_settings.h"
#include "gui/radio_settings.h"
#include "pseudo_tty.h"
#include "stalling_port.h"
#include "test_platform.h"

#include <QLabel>

#include <algorithm>
#include <QPushButton>
#include <QTabWidget>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QUrl>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include "gui/air_line.h"
#include "gui/file_transfer_tab.h"
#include "gui/main_window.h"
#include "gui/packet_test_tab.h"
#include "gui/rate_sweep_tab.h"
#include "gui/settings_store.h"
#include "serial_lib/device/device_link.h"
#include "serial_lib/sim/sim_registry.h"

#include <filesystem>

#include <chrono>
#include <functional>
#include <thread>

using namespace lora;
using namespace lora::gui;
using lora::test::Pty;
using lora::test::WindowTest;

// Fixes the visible state before any device is opened. The texts are compared exactly, so a
// changed label, tab order or default has to be changed here too.
TEST_F(WindowTest, HasItsTitleTabsAndInitialPanelState)
{
    EXPECT_EQ(window->windowTitle(), QString("LoRa UART 收發測試工具 - Helvarin co."));
    EXPECT_EQ(window->minimumSize(), QSize(820, 600));
    // Stops the test if a tab is missing, because the index checks below depend on both the number
    // and the order of the tabs.
    ASSERT_EQ(window->notebook->count(), 6);
    EXPECT_EQ(window->notebook->tabText(0), "封包測試");
    EXPECT_EQ(window->notebook->tabText(1), "檔案傳輸");
    EXPECT_EQ(window->notebook->tabText(2), "Debug Log");
    EXPECT_EQ(window->notebook->tabText(3), "速率掃描");
    EXPECT_EQ(window->notebook->tabText(4), "終端機");
    EXPECT_EQ(window->notebook->tabText(5), "歷史紀錄");
    EXPECT_EQ(window->panel_a->title(), "裝置 A");
    EXPECT_EQ(window->panel_b->title(), "裝置 B");
    // a first start: A sends, B receives
    EXPECT_EQ(window->panel_a->role(), Role::tx);
    EXPECT_EQ(window->panel_b->role(), Role::rx);
    for (PortPanel* p : {window->panel_a, window->panel_b}) {
        EXPECT_EQ(p->baud_combo()->currentText(), "115200");
        EXPECT_EQ(p->status_label()->text(), "● 未連線");
        EXPECT_EQ(p->counter_label()->text(), "送出: 0 bytes / 收到: 0 bytes");
    }
}

// Clicks the link twice with the same target: once while the recorder accepts links, once after it
// has been told to refuse them. Only the second click may produce a message box.
TEST_F(WindowTest, FooterLinkLeadsSomewhereReal)
{
    // no project page configured in this build: the user guide, a local file that exists
    const QString url = footer_url();
    // The later checks turn the address into a local path, which makes sense only for a file
    // address, hence the hard stop.
    ASSERT_TRUE(url.startsWith("file://")) << url.toStdString();
    EXPECT_TRUE(url.endsWith("/user-guide.html")) << url.toStdString();
    EXPECT_TRUE(QFileInfo(QUrl(url).toLocalFile()).isFile());
    EXPECT_EQ(window->footer_link->text(), "使用說明");
    lora::test::click(window->footer_link);
    // `front()` on an empty list is undefined, so the size is asserted first. The same guard
    // stands before the other uses of recorded messages in this file.
    ASSERT_EQ(ui->opened_urls.size(), 1);
    EXPECT_EQ(ui->opened_urls.front(), url);
    EXPECT_TRUE(ui->messages.empty());

    // no browser takes it: the user is told so, and where the guide is, in the platform's spelling
    ui->urls_open = false;
    lora::test::click(window->footer_link);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_TRUE(ui->messages.front().text.contains("沒有設定可以開啟使用說明的瀏覽器")) << ui->messages.front().text.toStdString();
    // On Windows the box must show backslashes, while the address itself uses forward slashes;
    // converting the expected path the same way keeps the check valid on each platform.
    EXPECT_TRUE(ui->messages.front().text.contains(QDir::toNativeSeparators(QUrl(url).toLocalFile())))
        << ui->messages.front().text.toStdString();
}

// One round trip of a panel, closed to open to closed, checking that the status line, the button
// text and the locked controls change together.
TEST_F(WindowTest, PanelOpensAndClosesARealDevice)
{
    Pty pty;
    PortPanel* a = window->panel_a;
    open_panel(a, pty.name(), "RX");
    // The streamed text is evaluated only when the assertion fails, so `front()` is not reached
    // while the list is empty.
    ASSERT_TRUE(ui->messages.empty()) << ui->messages.front().text.toStdString();
    EXPECT_TRUE(a->is_open());
    EXPECT_EQ(a->status_label()->text(),
              QString::fromStdString("● 已開啟 " + pty.name() + " @ 115200 (RX)"));
    EXPECT_EQ(a->open_button()->text(), "關閉");
    // what it was opened with is locked while it is open
    EXPECT_FALSE(a->port_combo()->isEnabled());
    EXPECT_FALSE(a->role_combo()->isEnabled());
    EXPECT_FALSE(a->baud_combo()->isEnabled());
    EXPECT_FALSE(a->refresh_button()->isEnabled());

    // The same call opens and closes: on an open panel it closes, and the controls must be usable
    // again.
    a->toggle_open();
    EXPECT_FALSE(a->is_open());
    EXPECT_EQ(a->status_label()->text(), "● 未連線");
    EXPECT_EQ(a->open_button()->text(), "開啟");
    EXPECT_TRUE(a->port_combo()->isEnabled());
    EXPECT_TRUE(a->role_combo()->isEnabled());
}

// Runs bad inputs through panel B, each of which must give exactly one box and leave the panel
// closed and editable. It then tries to open a port that panel A already holds.
TEST_F(WindowTest, OpenRefusesBadInputWithTheRightBox)
{
    struct Case {
        const char* name;
        std::string port;
        QString baud;
        // The text is matched by its beginning only, so a message may go on with further detail
        // without breaking the case.
        QString kind, title, text_prefix;
    } cases[] = {
        {"blank port", "   ", "115200", "warning", "提醒", "請先選擇 COM Port"},
        {"letters in baud", "/dev/null-port", "fast", "warning", "提醒", "Baud rate 必須是數字"},
        {"missing port", "/dev/no-such-lora-port", "9600", "error", "開啟失敗",
         "開啟 /dev/no-such-lora-port 失敗: 找不到這個連接埠: 請確認轉接器已插上,按「刷新」重新列出"},
    };
    // The \"letters in baud\" row also fixes an order: its port does not look like a real one
    // either, yet the complaint must be about the baud rate, so that is checked before the port is
    // tried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the box of the previous row would still be counted and the size check would
        // fail from the second row on.
        ui->messages.clear();
        PortPanel* b = window->panel_b;
        b->baud_combo()->setCurrentText(c.baud);
        open_panel(b, c.port, "TX");
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0].kind, c.kind);
        EXPECT_EQ(ui->messages[0].title, c.title);
        EXPECT_TRUE(ui->messages[0].text.startsWith(c.text_prefix)) << ui->messages[0].text.toStdString();
        EXPECT_EQ(b->device(), nullptr);
        EXPECT_FALSE(b->is_open());
        EXPECT_EQ(b->status_label()->text(), "● 未連線");
        EXPECT_EQ(b->open_button()->text(), "開啟");
        EXPECT_TRUE(b->port_combo()->isEnabled());
    }

    // a port another program holds: the box says so, and what to do
    if (!test::has(test::Needs::exclusive_ports))
        return;
    Pty pty;
    // Both panels are given the same pseudo-terminal name. A holds it when B tries, so B's attempt
    // is the one that must be refused.
    open_panel(window->panel_a, pty.name(), "TX");
    ASSERT_TRUE(window->panel_a->is_open());
    ui->messages.clear();
    // The last row of the table left 9600 here; a sound rate makes sure that the port being in use
    // is the only reason to refuse.
    window->panel_b->baud_combo()->setCurrentText("115200");
    open_panel(window->panel_b, pty.name(), "RX");
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_TRUE(ui->messages[0].text.contains("正被其他程式使用")) << ui->messages[0].text.toStdString();
}

// The byte counts must survive closing, so that the user can still read them, and start from zero
// with the next open.
TEST_F(WindowTest, CountersStayAfterCloseAndRestartAfterReopen)
{
    Pty pty;
    PortPanel* a = window->panel_a;
    open_panel(a, pty.name(), "TX");
    ASSERT_TRUE(a->is_open());
    // Five bytes go out through the device and three come in from the far end, so swapped
    // directions would show up as 3 and 5 instead of 5 and 3.
    a->device()->send("12345");
    pty.write("abc");
    const QString after = "送出: 5 bytes / 收到: 3 bytes";
    EXPECT_TRUE(lora::test::wait_for([&] { return a->counter_label()->text() == after; }, 3000))
        << a->counter_label()->text().toStdString();

    a->toggle_open();
    // A check right after closing would miss a later refresh that wipes the label, so the event
    // loop gets 600 ms to run before the text is compared again.
    lora::test::wait(600);
    EXPECT_EQ(a->counter_label()->text(), after);

    // The port and role are still in the panel's combos, so it is opened again without naming
    // them.
    lora::test::open_and_wait(a);
    ASSERT_TRUE(a->is_open());
    EXPECT_TRUE(lora::test::wait_for(
        [&] { return a->counter_label()->text() == "送出: 0 bytes / 收到: 0 bytes"; }, 3000));
}

// Walks through combinations of role and open state. A panel counts as the TX or RX one only while
// its device is open, so before anything is opened both lookups give null.
TEST_F(WindowTest, TxAndRxPanelsFollowRoleAndOpenState)
{
    Pty pa, pb;
    PortPanel* a = window->panel_a;
    PortPanel* b = window->panel_b;
    EXPECT_EQ(window->get_tx_panel(), nullptr);
    EXPECT_EQ(window->get_rx_panel(), nullptr);

    open_panel(a, pa.name(), "RX");
    open_panel(b, pb.name(), "RX");
    // With both panels open as RX, A wins over B; there is still no TX panel, since neither has
    // that role.
    EXPECT_EQ(window->get_rx_panel(), a);
    EXPECT_EQ(window->get_tx_panel(), nullptr);

    a->toggle_open();  // a closed device is skipped
    EXPECT_EQ(window->get_rx_panel(), b);

    // The role is changed while A is closed, because the role combo is locked during an open.
    // After reopening, A answers as TX and B keeps RX.
    a->role_combo()->setCurrentText("TX");
    lora::test::open_and_wait(a);
    EXPECT_EQ(window->get_tx_panel(), a);
    EXPECT_EQ(window->get_rx_panel(), b);
}

TEST_F(WindowTest, ClosingTheWindowClosesBothDevices)
{
    Pty pa, pb;
    open_panel(window->panel_a, pa.name(), "TX");
    open_panel(window->panel_b, pb.name(), "RX");
    // The devices are fetched before the window closes, so that they can be asked directly
    // afterwards instead of relying on what the panels report.
    auto sa = window->panel_a->device();
    auto sb = window->panel_b->device();
    ASSERT_TRUE(sa->is_open() && sb->is_open());
    window->show();
    // `close()` returns false when a widget ignores its close event, so this also checks that open
    // devices do not keep the window from closing.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(sa->is_open());
    EXPECT_FALSE(sb->is_open());
}

// Nobody presses the button when the device goes away: the panel has to notice the loss itself,
// return to its closed state and accept a new device.
TEST_F(WindowTest, AnUnpluggedDeviceIsShownAndCanBeOpenedAgain)
{
    auto pty = std::make_unique<Pty>();
    open_panel(window->panel_a, pty->name(), "RX");
    ASSERT_TRUE(window->panel_a->is_open());
    if (!pty->close_master())  // the adapter is pulled
        GTEST_SKIP() << "Wine: a COM port mapped to a pseudo-terminal cannot be unplugged from the test";

    ASSERT_TRUE(lora::test::wait_for(
        [&] { return window->panel_a->open_button()->text() == "開啟"; }, 3000));
    // The text is compared up to the opening bracket, since the reason that follows it comes from
    // the system and may differ.
    EXPECT_TRUE(window->panel_a->status_label()->text().startsWith("● 連線中斷: 裝置已移除或無回應 ("))
        << window->panel_a->status_label()->text().toStdString();
    EXPECT_FALSE(window->panel_a->is_open());
    EXPECT_TRUE(window->panel_a->port_combo()->isEnabled());
    // A lost device must drop out of the role lookup too, otherwise a test run could pick a dead
    // port as its receiver.
    EXPECT_EQ(window->get_rx_panel(), nullptr);

    // it is back (as a new device): the same panel opens it
    Pty again;
    open_panel(window->panel_a, again.name(), "RX");
    EXPECT_TRUE(window->panel_a->is_open());
    // The messages were not cleared since the start of the test, so this covers the unplugging as
    // well: it is reported in the status line, without a box.
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_TRUE(window->panel_a->status_label()->text().startsWith("● 已開啟 "));
}

// Follows received bytes from the RX device into the link that a run reads, including the backlog
// shown under the panel and what is left once the link is gone.
TEST_F(WindowTest, ChunksGoToTheRunListeningToTheRxPanelInOrder)
{
    Pty tx, rx;
    open_panel(window->panel_a, tx.name(), "TX");
    open_panel(window->panel_b, rx.name(), "RX");
    std::shared_ptr<DeviceLink> link = window->open_link();
    ASSERT_NE(link, nullptr);
    // what the TX device hears is not the run's; what RX reads is, in order, nothing dropped
    tx.write("from the wrong side");
    // The 40 pieces add up to 350 bytes: \"chunk 0;\" to \"chunk 9;\" have 8 bytes each, the other
    // thirty have 9.
    std::string sent;
    for (int i = 0; i < 40; ++i) {
        sent += "chunk " + std::to_string(i) + ";";
        rx.write("chunk " + std::to_string(i) + ";");
    }
    // Bytes are counted, not chunks, because a serial read may merge several writes or split one.
    // Waiting for the whole total also lets the loop below read without a timeout.
    ASSERT_TRUE(lora::test::wait_for([&] { return link->pending_bytes() >= sent.size(); }, 5000));
    // bytes the run has not taken yet show under the panel
    lora::test::wait_for([&] { return window->panel_b->counter_label()->text().contains("待處理"); }, 2000);
    EXPECT_TRUE(window->panel_b->counter_label()->text().contains("待處理"))
        << window->panel_b->counter_label()->text().toStdString();
    std::string got;
    double last = 0.0;
    // A zero timeout takes what is already queued and ends the loop when nothing is left. Two
    // chunks may carry the same arrival time, but a later one may not have an earlier time.
    while (auto chunk = link->receive(0.0)) {
        EXPECT_GE(chunk->arrival.mono, last);
        last = chunk->arrival.mono;
        got += chunk->data;
    }
    // Equality covers loss, duplication and order at once, and also shows that the text written to
    // the TX device did not get in.
    EXPECT_EQ(got, sent);
    // once the run lets its link go, nothing is kept for it
    std::weak_ptr<DeviceLink> gone = link;
    // The weak pointer expires only when the last owner is gone. If the window kept an owning
    // pointer of its own, it would still be alive after this reset and the check below would fail.
    link.reset();
    rx.write("after");
    // Gives the late bytes time to arrive; checked at once, the backlog could be zero simply
    // because nothing had been read yet.
    lora::test::wait(100);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(window->backlog(window->panel_b), 0u);
}

// Changes fields away from their defaults, saves them, and loads the file into a second window. A
// third window then loads an empty store to show that the defaults were not touched.
TEST_F(WindowTest, SettingsAreRememberedAndAMissingPortFallsBack)
{
    // The process id in the name keeps test programs running at the same time from sharing one
    // file.
    const QString file = QString::fromStdString(
        (std::filesystem::temp_directory_path() / ("lora_settings_" + std::to_string(::getpid()) + ".ini")).string());
    QFile::remove(file);
    Pty pty;
    window->panel_a->port_combo()->setCurrentText(QString::fromStdString(pty.name()));
    window->panel_a->baud_combo()->setCurrentText("57600");
    window->panel_b->role_combo()->setCurrentText("RX");
    window->panel_b->port_combo()->setCurrentText("/dev/no-such-adapter");
    window->packet_test_tab->size_combo()->setCurrentText("16");
    window->packet_test_tab->count_edit()->setText("200");
    window->packet_test_tab->interval_edit()->setText("45");
    window->file_transfer_tab->slice_combo()->setCurrentText("64");
    window->file_transfer_tab->interval_edit()->setText("120");
    window->file_transfer_tab->folder_edit()->setText("/tmp/inbox");
    window->packet_test_tab->duration_edit()->setText("8h");
    RadioChoice radio;
    radio.radio = LoraRadio{9, 125.0, 3, 12, false, false, true};
    radio.region = RegionRule::duty_cycle(2.5);
    window->set_radio_choice(radio);
    {
        // The inner block matters: `QSettings` writes its pending changes when it is destroyed, so
        // the file is complete before the next window reads it.
        QSettings s(file, QSettings::IniFormat);
        window->save_settings(s);
    }

    MainWindow again;
    QSettings s(file, QSettings::IniFormat);
    again.load_settings(s);
    // the pty is listed (the platform lists it): remembered; the missing one falls back
    if (again.panel_a->port_combo()->findText(QString::fromStdString(pty.name())) >= 0) {
        EXPECT_EQ(again.panel_a->port_combo()->currentText().toStdString(), pty.name());
    }
    EXPECT_NE(again.panel_b->port_combo()->currentText(), "/dev/no-such-adapter");
    // … to device B's first-start choice: the second port listed
    const int listed = again.panel_b->port_combo()->count();
    // The index is limited to the list: three ports give 1, a single port gives 0, and an empty
    // list gives -1, which is how a combo box says that nothing is selected.
    EXPECT_EQ(again.panel_b->port_combo()->currentIndex(), listed > 0 ? std::min(1, listed - 1) : -1);
    EXPECT_EQ(again.panel_a->baud_combo()->currentText(), "57600");
    EXPECT_EQ(again.panel_a->role(), Role::tx);
    EXPECT_EQ(again.panel_b->role(), Role::rx);
    EXPECT_EQ(again.packet_test_tab->size_combo()->currentText(), "16");
    // no test has run in this window: no counts, no success rate
    EXPECT_EQ(again.packet_test_tab->summary_label()->text().toStdString(), "尚未開始測試");
    EXPECT_EQ(again.packet_test_tab->detail_label()->text(), "");
    EXPECT_EQ(again.packet_test_tab->count_edit()->text(), "200");
    EXPECT_EQ(again.packet_test_tab->interval_edit()->text(), "45");
    EXPECT_EQ(again.file_transfer_tab->slice_combo()->currentText(), "64");
    EXPECT_EQ(again.file_transfer_tab->interval_edit()->text(), "120");
    // shown in the platform's own separators (a backslash on Windows)
    EXPECT_EQ(again.file_transfer_tab->folder_edit()->text(), QDir::toNativeSeparators("/tmp/inbox"));
    EXPECT_EQ(again.packet_test_tab->duration_edit()->text(), "8h");
    EXPECT_EQ(again.radio_choice().radio_key(), radio.radio_key());
    // The region is compared by its text key: a duty cycle of 2.5 must come back as \"duty:2.5\",
    // fraction included.
    EXPECT_EQ(region_key(again.radio_choice().region), "duty:2.5");

    // nothing stored: the initial values
    MainWindow fresh;
    // Nothing is ever stored under this name, so each lookup has to fall back to its default.
    QSettings empty(file + ".empty", QSettings::IniFormat);
    fresh.load_settings(empty);
    // … and the first start's choice stays: A sends on the first port, B receives on the second
    EXPECT_EQ(fresh.panel_a->role(), Role::tx);
    EXPECT_EQ(fresh.panel_b->role(), Role::rx);
    const int offered = fresh.panel_b->port_combo()->count();
    EXPECT_EQ(fresh.panel_a->port_combo()->currentIndex(), offered > 0 ? 0 : -1);
    // With just one port listed, both panels start on index 0; the user then has to choose another
    // for one of them.
    EXPECT_EQ(fresh.panel_b->port_combo()->currentIndex(), offered > 0 ? std::min(1, offered - 1) : -1);
    EXPECT_EQ(fresh.panel_a->baud_combo()->currentText(), "115200");
    EXPECT_EQ(fresh.packet_test_tab->count_edit()->text(), "50");
    EXPECT_EQ(fresh.file_transfer_tab->interval_edit()->text(), "80");
    EXPECT_FALSE(fresh.radio_choice().radio.has_value()) << "no radio parameters are assumed";
    EXPECT_EQ(fresh.radio_choice().region.kind, RegionRule::Kind::none);
    QFile::remove(file);
}

// A sweep's answers are offered for the pair of ports and the radio they were measured with, and
// for those alone: another pair, swapped roles or another radio is offered none; back on the pair
// and radio, and in the next run of the program, they are there again.
TEST_F(WindowTest, SweepAnswersAreOfferedForTheirPairAndRadioAndRemembered)
{
    const QString file = QString::fromStdString(
        (std::filesystem::temp_directory_path() / ("lora_answers_" + std::to_string(::getpid()) + ".ini")).string());
    QFile::remove(file);
    Pty one, two, three;
    RadioChoice measured;
    measured.radio = LoraRadio{7, 250.0, 1, 8, true, true, std::nullopt};
    // A copy that differs in `sf` alone, to show that one changed radio parameter is enough to
    // withdraw the answers.
    RadioChoice other = measured;
    other.radio->sf = 9;
    const QString offered = "速率掃描: 8 bytes 的安全間隔 25.4 ms";
    // Selects 8 bytes before looking, since the one stored answer is for that size and another
    // selection would not show it.
    const auto offers = [&](MainWindow& w) {
        w.packet_test_tab->size_combo()->setCurrentText("8");
        return w.packet_test_tab->air_line()->figures_label()->text().contains(offered);
    };
    window->set_radio_choice(measured);
    open_panel(window->panel_a, one.name(), "TX");
    open_panel(window->panel_b, two.name(), "RX");
    SizeAnswer answer;
    answer.size = 8;
    answer.answered = true;
    answer.safe_interval_ms = 25.4;
    // The answers are set with both panels open and the radio chosen, as they are filed under that
    // pair and radio; the order of the steps above is part of the setup.
    window->choices().set_answers({answer});
    EXPECT_TRUE(offers(*window));
    // The interval entered, 10 ms, is below the measured safe one of 25.4 ms, so the button has
    // the larger value to offer.
    window->packet_test_tab->interval_edit()->setText("10");
    EXPECT_TRUE(window->packet_test_tab->air_line()->take_button()->text().contains("25.4"));

    // The last row goes back to the original pair and radio after three mismatches, which shows
    // that the answers were hidden and not deleted. The radio is held by reference, so both
    // choices must outlive the table.
    const struct {
        const char* what;
        std::string tx, rx;
        const RadioChoice& radio;
        bool offered;
    } cases[] = {
        {"another radio", one.name(), two.name(), other, false},
        {"another RX port", one.name(), three.name(), measured, false},
        {"the roles swapped", two.name(), one.name(), measured, false},
        {"the pair and radio measured", one.name(), two.name(), measured, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both panels are closed before either is reopened: with the roles swapped, each needs a
        // port that the other would still be holding.
        for (PortPanel* panel : {window->panel_a, window->panel_b})
            panel->close();
        window->set_radio_choice(c.radio);
        open_panel(window->panel_a, c.tx, "TX");
        open_panel(window->panel_b, c.rx, "RX");
        EXPECT_EQ(offers(*window), c.offered) << window->packet_test_tab->air_line()->figures_label()->text().toStdString();
    }
    {
        QSettings s(file, QSettings::IniFormat);
        window->save_settings(s);
    }

    // the next run of the program: offered once the same pair is open again
    window.reset();
    MainWindow again;
    QSettings s(file, QSettings::IniFormat);
    again.load_settings(s);
    EXPECT_FALSE(offers(again)) << "no pair is open yet";
    open_panel(again.panel_a, one.name(), "TX");
    open_panel(again.panel_b, two.name(), "RX");
    EXPECT_TRUE(offers(again)) << again.packet_test_tab->air_line()->figures_label()->text().toStdString();
    for (PortPanel* panel : {again.panel_a, again.panel_b})
        panel->close();
    QFile::remove(file);
}

// A damaged or hand-edited settings file: each value that breaks its field's rule takes the
// field's initial value (never shown as written), the line above the tabs names the keys in one
// line, and a calibration table claiming two thousand million entries is read as what it can be.
TEST_F(WindowTest, NonsenseInTheSettingsFileFallsBackToTheInitialValuesWithANote)
{
    const QString file = QString::fromStdString(
        (std::filesystem::temp_directory_path() / ("lora_damaged_" + std::to_string(::getpid()) + ".ini")).string());
    struct Case {
        const char* key;
        const char* stored;
        // Reads the field as the user sees it, so a bad value that was rejected internally but
        // still displayed would fail.
        std::function<QString(MainWindow&)> shown;
        const char* initial;
    };
    const auto packet_interval = [](MainWindow& w) { return w.packet_test_tab->interval_edit()->text(); };
    const auto transfer_interval = [](MainWindow& w) { return w.file_transfer_tab->interval_edit()->text(); };
    // Among the rows, 1e400 looks like a number but is beyond the range of a double, and \"4,-8\"
    // has one good entry: a single bad size rejects the whole list, giving \"4,8,16,32\" and not
    // \"4\".
    const Case cases[] = {
        {"packet_test/interval", "-9999", packet_interval, "100"},
        {"packet_test/interval", "nan", packet_interval, "100"},
        {"packet_test/interval", "1e400", packet_interval, "100"},
        {"packet_test/duration", "-5h", [](MainWindow& w) { return w.packet_test_tab->duration_edit()->text(); }, ""},
        {"packet_test/size", "2000000000", [](MainWindow& w) { return w.packet_test_tab->size_combo()->currentText(); }, "4"},
        {"packet_test/count", "-1", [](MainWindow& w) { return w.packet_test_tab->count_edit()->text(); }, "50"},
        {"file_transfer/interval", "nan", transfer_interval, "80"},
        {"file_transfer/interval", "-9999", transfer_interval, "80"},
        {"file_transfer/slice", "0", [](MainWindow& w) { return w.file_transfer_tab->slice_combo()->currentText(); }, "32"},
        {"rate_sweep/sizes", "4,-8", [](MainWindow& w) { return w.rate_sweep_tab->sizes_edit()->text(); }, "4,8,16,32"},
        {"rate_sweep/buffer", "nan", [](MainWindow& w) { return w.rate_sweep_tab->buffer_edit()->text(); }, "512"},
        {"rate_sweep/margin", "-5h", [](MainWindow& w) { return w.rate_sweep_tab->margin_edit()->text(); }, "3"},
        {"device_a/baud", "-9999", [](MainWindow& w) { return w.panel_a->baud_combo()->currentText(); }, "115200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
        // Each row starts from an empty file, otherwise the bad key of an earlier row would still
        // be there.
        QFile::remove(file);
        {
            QSettings s(file, QSettings::IniFormat);
            s.setValue("packet_test/count", "200");  // a sound value beside it stays
            // Written after the sound count on purpose: in the row that tests the count itself,
            // this replaces 200 with -1.
            s.setValue(c.key, c.stored);
        }
        QSettings s(file, QSettings::IniFormat);
        MainWindow w;
        w.load_settings(s);
        EXPECT_EQ(c.shown(w), QString(c.initial));
        // That row has no sound neighbour left to check, as it overwrote the very key.
        if (std::string(c.key) != "packet_test/count") {
            EXPECT_EQ(w.packet_test_tab->count_edit()->text(), "200");
        }
        const QString note = w.hint_label->text();
        EXPECT_TRUE(note.contains(c.key)) << note.toStdString();
        EXPECT_FALSE(note.contains("\n"));
    }

    // the calibrations: a size far beyond what the file holds, and damaged entries among sound ones
    QFile::remove(file);
    {
        QSettings s(file, QSettings::IniFormat);
        s.beginWriteArray("calibrations", 3);
        // Only the first entry can survive: \"nan\" is not a usable median and the last one is
        // negative.
        const char* medians[] = {"1.5", "nan", "-9999"};
        for (int i = 0; i < 3; ++i) {
            s.setArrayIndex(i);
            s.setValue("tx", QString("/dev/tx%1").arg(i));
            s.setValue("rx", QString("/dev/rx%1").arg(i));
            s.setValue("baud", 115200);
            s.setValue("median_ms", medians[i]);
        }
        s.endArray();
        // `QSettings` keeps the length of an array under its \"size\" key, so this overwrites the
        // 3 written above with a count that a reader must not loop over or reserve memory for.
        s.setValue("calibrations/size", 2000000000);
        // and the sweeps' answers: one sound, one with a nonsense interval, one without its ports
        s.beginWriteArray("sweep_answers", 3);
        // Answers are written as size:interval, separated by semicolons, with an optional
        // \":data\" mark. The first row therefore yields two: 8 bytes at 18.6 ms, and 40 bytes at
        // 55.2 ms with the data frame flag set.
        const char* answers[][2] = {{"/dev/tx0", "8:18.6;40:55.2:data"}, {"/dev/tx1", "8:-5"}, {"", "8:18.6"}};
        for (int i = 0; i < 3; ++i) {
            s.setArrayIndex(i);
            s.setValue("tx", answers[i][0]);
            s.setValue("rx", "/dev/rx0");
            s.setValue("baud", 115200);
            s.setValue("radio", "unknown");
            s.setValue("answers", answers[i][1]);
        }
        s.endArray();
    }
    QSettings s(file, QSettings::IniFormat);
    const WindowSettings read = read_settings(s);
    // One of three entries is left: the second falls for its negative interval, the third for its
    // empty TX port. These two sizes are asserted because the next lines index into the lists.
    ASSERT_EQ(read.sweep_answers.size(), 1u);
    ASSERT_EQ(read.sweep_answers.front().answers.size(), 2u);
    EXPECT_DOUBLE_EQ(read.sweep_answers.front().answers[1].safe_interval_ms, 55.2);
    EXPECT_TRUE(read.sweep_answers.front().answers[1].data_frame);
    EXPECT_TRUE(read.refused.contains("sweep_answers"));
    ASSERT_EQ(read.calibrations.size(), 1u);
    EXPECT_EQ(read.calibrations.front().tx, "/dev/tx0");
    EXPECT_DOUBLE_EQ(read.calibrations.front().delay.median_ms, 1.5);
    // The false length and the damaged entries are reported under separate keys, so both must be
    // in the list.
    EXPECT_TRUE(read.refused.contains("calibrations/size"));
    EXPECT_TRUE(read.refused.contains("calibrations"));
    MainWindow w;
    w.load_settings(s);
    // The same file through a window: the sound calibration must reach the shared choices, not
    // just the reader's result.
    EXPECT_EQ(w.choices().calibrations().size(), 1u);
    EXPECT_TRUE(w.hint_label->text().contains("calibrations")) << w.hint_label->text().toStdString();

    // a file of sound values: no note, the hint stays
    QFile::remove(file);
    {
        QSettings sound(file, QSettings::IniFormat);
        sound.setValue("packet_test/interval", "45.5");
        sound.setValue("packet_test/duration", "1h30m");
    }
    QSettings sound(file, QSettings::IniFormat);
    const WindowSettings fine = read_settings(sound);
    EXPECT_TRUE(fine.refused.isEmpty()) << fine.refused.join(", ").toStdString();
    EXPECT_EQ(fine.packet_test.interval, "45.5");
    // An empty list of refused keys must give an empty note, which is what leaves the usual hint
    // in place.
    EXPECT_TRUE(refused_note(fine.refused).isEmpty());
    QFile::remove(file);
}

TEST_F(WindowTest, RolesAreStoredAsTheirNamesAndAnUnknownOneKeepsTheDefault)
{
    const QString file = QString::fromStdString(
        (std::filesystem::temp_directory_path() / ("lora_roles_" + std::to_string(::getpid()) + ".ini")).string());
    QFile::remove(file);
    // swapped: A receives, B sends
    window->panel_a->role_combo()->setCurrentText("RX");
    window->panel_b->role_combo()->setCurrentText("TX");
    {
        QSettings s(file, QSettings::IniFormat);
        window->save_settings(s);
    }
    {
        QSettings s(file, QSettings::IniFormat);
        // Checks the stored text itself. Saving a combo index would survive the round trip too,
        // but would change meaning if the entries were ever reordered.
        EXPECT_EQ(s.value("device_a/role").toString(), "RX");
        EXPECT_EQ(s.value("device_b/role").toString(), "TX");
        MainWindow again;
        again.load_settings(s);
        EXPECT_EQ(again.panel_a->role(), Role::rx);
        EXPECT_EQ(again.panel_b->role(), Role::tx);
        EXPECT_EQ(again.panel_a->role_combo()->currentText(), "RX");
        // a role that is none of the two leaves each panel's own
        s.setValue("device_a/role", "rx");
        s.setValue("device_b/role", "");
        MainWindow odd;
        odd.load_settings(s);
        // Role names are matched with their case: had \"rx\" been accepted, A would be a receiver
        // here. Each panel keeps its own default, so the two still form a sending and a receiving
        // side.
        EXPECT_EQ(odd.panel_a->role(), Role::tx);
        EXPECT_EQ(odd.panel_b->role(), Role::rx);
    }
    QFile::remove(file);
}

TEST_F(WindowTest, PortListsFollowPluggingAndKeepTheChoice)
{
    LORA_SKIP_WITHOUT(test::Needs::announced_port_list);
    // a port that appears and goes while the window is open (here: a simulator's, announced in
    // the test program's private runtime folder)
    QComboBox* combo = window->panel_a->port_combo();
    // This name is not in the list, so a refresh that rebuilds the entries could easily lose it;
    // the check after the port appears guards against that.
    combo->setCurrentText("/dev/my-choice");
    ASSERT_NO_THROW(publish_sim_ports({{"/dev/plugged-in", "LoRa 模擬器 A"}}));
    ASSERT_TRUE(lora::test::wait_for([&] { return combo->findText("/dev/plugged-in") >= 0; }, 4000));
    EXPECT_EQ(combo->currentText(), "/dev/my-choice") << "the user's choice stays";
    // The index is used before the event loop runs again, so no refresh can shift the entries in
    // between.
    const int i = combo->findText("/dev/plugged-in");
    EXPECT_TRUE(combo->itemData(i, Qt::ToolTipRole).toString().contains("LoRa 模擬器 A"));
    combo->setCurrentIndex(i);
    EXPECT_EQ(window->panel_a->description_label()->text(), "LoRa 模擬器 A");
    unpublish_sim_ports();
    // The port has to leave the list even though it is the selected one. What the combo then
    // displays is not checked.
    ASSERT_TRUE(lora::test::wait_for([&] { return combo->findText("/dev/plugged-in") < 0; }, 4000));
}

// a port whose driver never answers its open (a Bluetooth port, a broken USB driver): the window
// goes on while the panel says 開啟中..., the time limit ends it with the reason, the user may
// give up waiting, and closing the window does not wait for the driver
TEST_F(WindowTest, AnOpenThatStallsNeverFreezesTheWindow)
{
    test::StallingPort stalling;
    if (!stalling.available())
        GTEST_SKIP() << "no port that stalls its open here: " << stalling.why_not();
    PortPanel* a = window->panel_a;
    // One second keeps the test short, and the same number must appear in the message checked
    // below.
    a->set_open_time_limit(1.0);
    a->port_combo()->setCurrentText(QString::fromStdString(stalling.name()));
    a->toggle_open();
    // the driver has not answered, and never will: the button did not wait for it
    ASSERT_TRUE(a->opening());
    EXPECT_EQ(a->status_label()->text(), "● 開啟中...");
    // While opening, the button offers to cancel, and the next `toggle_open` does just that
    // instead of starting a second open.
    EXPECT_EQ(a->open_button()->text(), "取消");
    EXPECT_FALSE(a->port_combo()->isEnabled());
    EXPECT_FALSE(a->is_open());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // The timer fires only if the event loop runs. One second allows about 50 ticks at 20 ms;
    // asking for more than 5 leaves room for a slow machine and still catches a blocked loop.
    timer.start(20);
    ASSERT_TRUE(lora::test::wait_for([&] { return !a->opening(); }, 15000));
    EXPECT_GT(ticks, 5) << "the event loop stood still while the port was opening";
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].kind, "error");
    EXPECT_EQ(ui->messages[0].title, "開啟失敗");
    EXPECT_TRUE(ui->messages[0].text.contains("1 秒內沒有回應")) << ui->messages[0].text.toStdString();
    EXPECT_EQ(a->status_label()->text(), "● 未連線");
    EXPECT_EQ(a->open_button()->text(), "開啟");
    EXPECT_TRUE(a->port_combo()->isEnabled());
    EXPECT_EQ(a->device(), nullptr);

    // the user stops waiting: closed again, no box
    test::StallingPort another;
    ASSERT_TRUE(another.available()) << another.why_not();
    // With 600 seconds allowed, the time limit cannot end the open within the 15 second wait
    // below, so the cancel must be what ends it.
    a->set_open_time_limit(600);
    a->port_combo()->setCurrentText(QString::fromStdString(another.name()));
    a->toggle_open();
    // Waits until the open has really reached the port; cancelling earlier might stop it before it
    // is stuck, which is the easier case.
    ASSERT_TRUE(lora::test::wait_for([&] { return another.opens_waiting() == 1; }));
    a->toggle_open();
    ASSERT_TRUE(lora::test::wait_for([&] { return !a->opening(); }, 15000));
    // Still the one box from the timeout above, as the list was not cleared: giving up by choice
    // is not an error.
    EXPECT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(a->open_button()->text(), "開啟");
    EXPECT_EQ(a->status_label()->text(), "● 未連線");

    // the window closes while an open is stuck: far sooner than the open's time limit
    test::StallingPort third;
    ASSERT_TRUE(third.available()) << third.why_not();
    a->port_combo()->setCurrentText(QString::fromStdString(third.name()));
    a->toggle_open();
    ASSERT_TRUE(lora::test::wait_for([&] { return third.opens_waiting() == 1; }));
    const auto closing = std::chrono::steady_clock::now();
    // Destroys the window with the open still pending, and the panel behind `a` with it, so `a`
    // must not be used after this.
    window.reset();
    // The limit is still the 600 seconds set above, so a destructor that waited for it would take
    // twice what is allowed here.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(300));
}
