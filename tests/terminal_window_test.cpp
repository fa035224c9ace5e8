// The 終端機 tab against real pseudo-terminals: what is typed reaches the module as the bytes it
// means, what comes back is shown and logged as the terminal's own rows, and while a test runs
// the terminal only shows.

#include "gui/debug_log_tab.h"
#include "gui/log_table_model.h"
#include "gui/packet_test_tab.h"
#include "gui/terminal_tab.h"
#include "gui_test_util.h"
#include "pseudo_tty.h"
#include "test_platform.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/terminal/terminal_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace lora;
using namespace lora::gui;
using lora::test::Pty;
using lora::test::PtyLink;
using lora::test::WindowTest;

namespace {

// what the log holds of the terminal's bytes one way, joined
Bytes terminal_bytes(const DebugLogger& log, Direction way)
{
    Bytes all;
    for (const LogEvent& e : log.events())
        if (e.terminal && e.direction == way)
            all += e.raw;
    return all;
}

class TerminalWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        term = window->terminal_tab;
    }

    // types into the send line and sends it as Enter does, waiting until the send has ended
    void type_and_send(const QString& typed)
    {
        term->send_edit()->setPlainText(typed);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(term->send_edit(), &enter);
        EXPECT_TRUE(lora::test::wait_for([&] { return !term->running() && term->send_button()->isEnabled(); }, 10000));
    }

    TerminalTab* term = nullptr;
};

}  // namespace

TEST_F(TerminalWindowTest, TypedTextAndHexReachTheModuleWithTheirLineEndingAndTheEchoIsShown)
{
    Pty pty;
    open_panel(window->panel_a, pty.name(), "TX");
    ASSERT_TRUE(ui->messages.empty());
    ASSERT_TRUE(lora::test::wait_for([&] { return term->send_button()->isEnabled(); }));
    struct Case {
        const char* name;
        int input;   // 0 text, 1 hex
        int ending;  // none, CR, LF, CR+LF
        QString typed;
        Bytes bytes;
    } cases[] = {
        {"text, no ending", 0, 0, "AT", "AT"},
        {"text, CR", 0, 1, "AT+RATE?", "AT+RATE?\r"},
        {"text, LF", 0, 2, "AT+RATE?", "AT+RATE?\n"},
        {"text, CR+LF", 0, 3, "AT+RATE=2", "AT+RATE=2\r\n"},
        {"hex, no ending", 1, 0, "C1 00 06", Bytes("\xC1\x00\x06", 3)},
        {"hex with an ending", 1, 3, "0x48,0x69", "Hi\r\n"},
    };
    Bytes sent, echoed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term->input_combo()->setCurrentIndex(c.input);
        term->ending_combo()->setCurrentIndex(c.ending);
        type_and_send(c.typed);
        EXPECT_TRUE(term->message_label()->text().isEmpty()) << term->message_label()->text().toStdString();
        // the module gets exactly those bytes, and echoes them
        EXPECT_EQ(to_hex(pty.read(c.bytes.size())), to_hex(c.bytes));
        pty.write(c.bytes);
        sent += c.bytes;
        echoed += c.bytes;
        ASSERT_TRUE(lora::test::wait_for([&] { return terminal_bytes(*window->debug_logger, Direction::rx) == echoed; }))
            << to_hex(terminal_bytes(*window->debug_logger, Direction::rx));
    }
    // the Debug Log holds both ways as the terminal's rows, and they are in no test's counts
    EXPECT_EQ(terminal_bytes(*window->debug_logger, Direction::tx), sent);
    const LogStats stats = window->debug_logger->stats();
    EXPECT_EQ(stats.sent, 0);
    EXPECT_EQ(stats.received_ok + stats.crc_fail, 0);
    // and the Debug Log tab shows them as such, not as packets
    window->debug_log_tab->refresh(true);
    const LogTableModel* model = window->debug_log_tab->model();
    ASSERT_EQ(model->rowCount(), static_cast<int>(window->debug_logger->events().size()));
    QStringList ways;
    for (int row = 0; row < model->rowCount(); ++row) {
        ways << model->index(row, LogTableModel::DIRECTION).data().toString();
        EXPECT_TRUE(model->index(row, LogTableModel::STATUS).data().toString().isEmpty());
        EXPECT_EQ(model->index(row, 0).data(LogTableModel::TagRole).toString(), "terminal");
    }
    EXPECT_TRUE(ways.contains("終端機 TX")) << ways.join(",").toStdString();
    EXPECT_TRUE(ways.contains("終端機 RX")) << ways.join(",").toStdString();

    // the view: each echoed line with its time and way, as text and as hex
    ASSERT_TRUE(lora::test::wait_for([&] { return term->view_edit()->toPlainText().contains("RX AT+RATE=2"); }))
        << term->view_edit()->toPlainText().toStdString();
    EXPECT_TRUE(term->view_edit()->toPlainText().contains("TX AT+RATE=2"));
    term->show_combo()->setCurrentIndex(2);
    // the view takes the echoes as the window's thread gets to them: the last case's may still be
    // on its way when an earlier one shows (a busy machine)
    EXPECT_TRUE(lora::test::wait_for([&] { return term->view_edit()->toPlainText().contains("C1 00 06"); }))
        << term->view_edit()->toPlainText().toStdString();
    term->clear_view();
    EXPECT_TRUE(term->view_edit()->toPlainText().isEmpty());
    EXPECT_TRUE(term->view().lines().empty());
}

TEST_F(TerminalWindowTest, BadInputIsRefusedWithTheReasonAndNothingIsSent)
{
    Pty pty;
    open_panel(window->panel_a, pty.name(), "TX");
    ASSERT_TRUE(lora::test::wait_for([&] { return term->send_button()->isEnabled(); }));
    struct Case {
        const char* name;
        int show;   // the text's encoding follows what the view shows: 0 UTF-8, 1 Latin-1
        int input;  // 0 text, 1 hex
        int limit;
        QString typed;
    } cases[] = {
        {"odd hex digits", 0, 1, 512, "C1 0"},
        {"not hex", 0, 1, 512, "C1 G0"},
        {"outside Latin-1", 1, 0, 512, QString::fromUtf8("溫度")},
        {"over the module's buffer", 0, 0, 8, "AT+NAME=LONGER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term->show_combo()->setCurrentIndex(c.show);
        term->input_combo()->setCurrentIndex(c.input);
        term->ending_combo()->setCurrentIndex(0);
        term->limit_spin()->setValue(c.limit);
        type_and_send(c.typed);
        TerminalInputFormat format;
        format.mode = c.input == 1 ? TerminalInputMode::Hex : TerminalInputMode::Text;
        format.encoding = c.show == 1 ? TerminalEncoding::Latin1 : TerminalEncoding::Utf8;
        format.line_limit = static_cast<std::size_t>(c.limit);
        const TerminalInput expected = encode_terminal_input(c.typed.toStdString(), format);
        ASSERT_FALSE(expected.ok());
        EXPECT_EQ(term->message_label()->text().toStdString(), terminal_input_fault_text(*expected.fault));
        // the line stays, to be mended
        EXPECT_EQ(term->send_edit()->toPlainText(), c.typed);
    }
    EXPECT_TRUE(pty.read_some(std::chrono::milliseconds(200)).empty());
    EXPECT_TRUE(terminal_bytes(*window->debug_logger, Direction::tx).empty());
}

TEST_F(TerminalWindowTest, WithoutAnOpenDeviceTheTerminalPointsAtItsPanel)
{
    term->device_combo()->setCurrentIndex(1);
    EXPECT_FALSE(term->send_button()->isEnabled());
    EXPECT_TRUE(term->state_label()->text().contains("裝置 B 尚未開啟")) << term->state_label()->text().toStdString();
    EXPECT_TRUE(term->state_label()->text().contains("「裝置 B」面板")) << term->state_label()->text().toStdString();
    // the terminal never opens a port of its own
    EXPECT_EQ(window->panel_b->device(), nullptr);
}

TEST_F(TerminalWindowTest, ControlLinesShowWhatThePlatformReports)
{
    Pty pty;
    open_panel(window->panel_a, pty.name(), "TX");
    ASSERT_TRUE(lora::test::wait_for([&] { return term->rts_box()->isEnabled(); }));
    term->refresh_device();
    for (QCheckBox* box : {term->rts_box(), term->dtr_box()}) {
        SCOPED_TRACE(box->text().toStdString());
        box->click();
        if (lora::test::has(lora::test::Needs::modem_lines)) {
            EXPECT_TRUE(box->isChecked());
            EXPECT_TRUE(term->message_label()->text().isEmpty());
        } else {
            // a pseudo-terminal has no modem lines: the box goes back, and the reason is shown
            EXPECT_FALSE(box->isChecked());
            EXPECT_TRUE(term->message_label()->text().contains(QString::fromStdString(pty.name())))
                << term->message_label()->text().toStdString();
        }
    }
    const QString lines = term->lines_label()->text();
    for (const char* name : {"CTS", "DSR", "CD", "RI"})
        EXPECT_TRUE(lines.contains(name)) << lines.toStdString();
    if (!lora::test::has(lora::test::Needs::modem_lines)) {
        EXPECT_EQ(lines.count(QStringLiteral("—")), 4) << lines.toStdString();  // not reported, never shown off
    }
}

TEST_F(TerminalWindowTest, WhileATestRunsTheTerminalOnlyShowsAndBytesBetweenTestsAreItsOwn)
{
    PtyLink link;
    open_panel(window->panel_a, link.a(), "TX");
    open_panel(window->panel_b, link.b(), "RX");
    ASSERT_TRUE(ui->messages.empty());
    term->device_combo()->setCurrentIndex(1);
    ASSERT_TRUE(lora::test::wait_for([&] { return term->send_button()->isEnabled(); }));

    // a module's boot banner before the test: the terminal's, and noise of no test
    link.inject_b("LoRa module v1.2 ready\r\n");
    ASSERT_TRUE(lora::test::wait_for([&] { return term->view_edit()->toPlainText().contains("RX LoRa module v1.2 ready"); }))
        << term->view_edit()->toPlainText().toStdString();

    PacketTestTab* tab = window->packet_test_tab;
    tab->size_combo()->setCurrentText("8");
    tab->count_edit()->setText("100000");
    tab->interval_edit()->setText("5");
    tab->start_test();
    ASSERT_TRUE(tab->running());
    ASSERT_TRUE(lora::test::wait_for([&] { return window->debug_logger->stats().received_ok >= 5; }, 10000));
    // read-only, saying why; neither the button, Enter nor a saved command sends
    EXPECT_FALSE(term->send_button()->isEnabled());
    EXPECT_FALSE(term->rts_box()->isEnabled());
    EXPECT_TRUE(term->state_label()->text().contains("「封包測試」正在進行")) << term->state_label()->text().toStdString();
    EXPECT_TRUE(term->send_edit()->isReadOnly());
    term->send_edit()->setPlainText("AT");
    term->send_line();
    EXPECT_FALSE(term->running());
    // the test's own packets are not the terminal's
    const std::size_t shown = term->view().lines().size();
    lora::test::wait(300);
    EXPECT_EQ(term->view().lines().size(), shown);

    window->stop_activity();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 30000));
    const LogStats s = window->debug_logger->stats();
    EXPECT_EQ(s.received_ok, s.sent);
    EXPECT_EQ(s.not_counted, 0);
    EXPECT_TRUE(terminal_bytes(*window->debug_logger, Direction::tx).empty());
    // free again once the test has ended
    EXPECT_TRUE(term->send_button()->isEnabled());
    EXPECT_FALSE(term->send_edit()->isReadOnly());
}

TEST_F(TerminalWindowTest, SavedCommandsRunAsASequenceAndAreRemembered)
{
    Pty pty;
    open_panel(window->panel_a, pty.name(), "TX");
    ASSERT_TRUE(lora::test::wait_for([&] { return term->send_button()->isEnabled(); }));
    term->ending_combo()->setCurrentIndex(1);
    struct Step {
        QString name;
        int input;
        QString typed;
        double wait;
    } steps[] = {{"config mode", 1, "C1 00 06", 0.1}, {"read rate", 0, "AT+RATE?", 0.2}};
    for (const Step& s : steps) {
        term->input_combo()->setCurrentIndex(s.input);
        term->send_edit()->setPlainText(s.typed);
        term->name_edit()->setText(s.name);
        term->wait_spin()->setValue(s.wait);
        term->save_command();
    }
    ASSERT_EQ(term->command_list()->count(), 2);
    term->run_sequence();
    EXPECT_TRUE(term->running());
    const Bytes expected = Bytes("\xC1\x00\x06\r", 4) + "AT+RATE?\r";
    EXPECT_EQ(to_hex(pty.read(expected.size())), to_hex(expected));
    ASSERT_TRUE(lora::test::wait_for([&] { return !term->running(); }, 10000));

    // kept in the settings, and back in a new window
    QTemporaryDir dir;
    QSettings store(dir.filePath("settings.ini"), QSettings::IniFormat);
    window->save_settings(store);
    MainWindow again;
    again.set_services(std::make_unique<lora::test::FakeUiServices>());
    again.load_settings(store);
    ASSERT_EQ(again.terminal_tab->command_list()->count(), 2);
    EXPECT_EQ(again.terminal_tab->settings().commands, term->settings().commands);
    EXPECT_TRUE(again.terminal_tab->command_list()->item(1)->text().contains("AT+RATE?"));
}

TEST_F(TerminalWindowTest, UpAndDownGoThroughWhatWasSent)
{
    Pty pty;
    open_panel(window->panel_a, pty.name(), "TX");
    ASSERT_TRUE(lora::test::wait_for([&] { return term->send_button()->isEnabled(); }));
    term->ending_combo()->setCurrentIndex(0);
    type_and_send("first");
    type_and_send("second");
    EXPECT_EQ(pty.read(11), "firstsecond");
    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(term->send_edit(), &event);
        return term->send_edit()->toPlainText();
    };
    EXPECT_EQ(press(Qt::Key_Up), "second");
    EXPECT_EQ(press(Qt::Key_Up), "first");
    EXPECT_EQ(press(Qt::Key_Up), "first");
    EXPECT_EQ(press(Qt::Key_Down), "second");
    EXPECT_EQ(press(Qt::Key_Down), "");
}

TEST_F(TerminalWindowTest, ALargePasteGoesPacedWithProgressAndStops)
{
    Pty pty;
    window->panel_a->baud_combo()->setCurrentText("9600");
    open_panel(window->panel_a, pty.name(), "TX");
    ASSERT_TRUE(lora::test::wait_for([&] { return term->send_button()->isEnabled(); }));
    term->ending_combo()->setCurrentIndex(2);
    // 400 lines of 50 bytes: some 21 s at 9600 baud
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << QString("line %1 ").arg(i, 3, 10, QChar('0')) + QString(40, 'x');
    const QString paste = lines.join('\n');
    term->send_edit()->setPlainText(paste);
    term->send_line();
    ASSERT_TRUE(term->running());
    ASSERT_TRUE(lora::test::wait_for([&] { return !term->progress_bar()->isHidden() && term->progress_bar()->value() > 0; }));
    EXPECT_EQ(term->progress_bar()->maximum(), 400 * 50);
    EXPECT_TRUE(term->stop_button()->isEnabled());
    // another activity cannot start meanwhile
    EXPECT_FALSE(window->packet_test_tab->start_button()->isEnabled());
    term->stop_activity();
    ASSERT_TRUE(lora::test::wait_for([&] { return term->message_label()->text().contains("已停止"); }, 5000))
        << term->message_label()->text().toStdString();
    EXPECT_FALSE(term->running());
    const Bytes arrived = pty.read_until_quiet();
    EXPECT_GT(arrived.size(), 0u);
    EXPECT_LT(arrived.size(), 400u * 50u);
    EXPECT_EQ(arrived.substr(0, 10), "line 000 x");
    EXPECT_TRUE(window->packet_test_tab->start_button()->isEnabled());
}
