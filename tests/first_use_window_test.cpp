// What a new user meets in the window, in either language: the fields say where a typed value is
// wrong before anything starts; the keyboard reaches every field by its label's Alt + letter, and
// Tab goes through each page in the order it is laid out, each stop showing where the focus is.

#include "gui/file_transfer_tab.h"
#include "gui/live_chart.h"
#include "gui/packet_test_tab.h"
#include "gui/rate_sweep_tab.h"
#include "gui_test_util.h"
#include "language/ui_language.h"
#include "pseudo_tty.h"
#include "serial_lib/sim/sim_registry.h"
#include "test_platform.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <map>

// what a key press goes through first in Qt: the shortcuts (Alt + a label's letter among them)
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

using namespace lora;
using namespace lora::gui;

namespace {

class FirstUse : public lora::test::BothLanguagesTest {
protected:
    bool english() const { return GetParam() == UiLanguage::english; }
    // the text in the test's language
    QString say(const char* chinese, const char* english_text) const
    {
        return QString::fromUtf8(english() ? english_text : chinese);
    }
};

bool marked(const QWidget* field)
{
    return field->styleSheet().contains("#c62828");
}

// After a run its figures stay until a setting changes; then all of them go together. The line of
// the last good packet says when it came by the clock, not an age that stands still.
TEST_P(FirstUse, ARunsFiguresStayTogetherAndGoTogether)
{
    test::PtyLink link;
    open_panel(window->panel_a, link.a(), "TX");
    open_panel(window->panel_b, link.b(), "RX");
    PacketTestTab* tab = window->packet_test_tab;
    tab->count_edit()->setText("20");
    tab->interval_edit()->setText("10");
    tab->start_test();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 20000));
    ASSERT_EQ(tab->report().ok, 20);
    const QRegularExpression at(say("^最後一次收到: \\d\\d:\\d\\d:\\d\\d \\(測試已結束\\)$",
                                    "^Last received: \\d\\d:\\d\\d:\\d\\d \\(the test has ended\\)$"));
    EXPECT_TRUE(at.match(tab->last_good_label()->text()).hasMatch()) << tab->last_good_label()->text().toStdString();
    EXPECT_FALSE(tab->rolling_label()->text().isEmpty());
    EXPECT_GT(tab->chart()->delay_points(), 0);
    EXPECT_FALSE(tab->timing_label()->text().isEmpty());

    // each of the settings starts the page over, every figure at once
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"count", [&] { tab->count_edit()->setText("30"); }},
        {"interval", [&] { tab->interval_edit()->setText("12"); }},
        {"time", [&] { tab->duration_edit()->setText("5s"); }},
        {"size",
         [&] {
             tab->size_combo()->setCurrentText("8");
             emit tab->size_combo()->activated(tab->size_combo()->currentIndex());
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        tab->count_edit()->setText("20");
        tab->interval_edit()->setText("10");
        tab->duration_edit()->clear();
        tab->start_test();
        ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 20000));
        ASSERT_GT(tab->chart()->delay_points(), 0);
        c.make();
        EXPECT_EQ(tab->summary_label()->text(),
                  say("送出 0  |  收到正確 0  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 0.0%",
                      "Sent 0  |  Good 0  |  CRC/content errors 0  |  Estimated lost 0  |  Success rate 0.0%"));
        EXPECT_EQ(tab->detail_label()->text(), "");
        EXPECT_EQ(tab->last_good_label()->text(), "");
        EXPECT_EQ(tab->rolling_label()->text(), "");
        EXPECT_EQ(tab->chart()->delay_points(), 0);
    }
}

// A running simulator's ports are listed without 刷新, after the platform's, and say which
// simulator and which end, in the window's language; 刷新 on one panel lists anew on both.
TEST_P(FirstUse, ASimulatorsPortsComeAfterThePlatformsAndSayWhichEnd)
{
#if defined(__SANITIZE_THREAD__)
    // the window is shown (the descriptions are judged as laid out), and a shown window is
    // painted partly on Qt's thread pool, whose locks ThreadSanitizer cannot see
    GTEST_SKIP() << "painting under ThreadSanitizer: Qt's thread pool is not instrumented";
#endif
    LORA_SKIP_WITHOUT(test::Needs::announced_port_list);
    test::PtyLink link;
    const QString a_end = QString::fromStdString(link.a()), b_end = QString::fromStdString(link.b());
    ASSERT_NO_THROW(publish_sim_ports({{link.a(), {}, "A"}, {link.b(), {}, "B"}}));
    QComboBox* list = window->panel_a->port_combo();
    ASSERT_TRUE(lora::test::wait_for([&] { return list->findText(b_end) >= 0; }, 4000)) << "not listed without 刷新";
    const int at = list->findText(a_end);
    EXPECT_EQ(at, list->count() - 2) << "a simulator's ports come last";
    EXPECT_EQ(list->findText(b_end), list->count() - 1);
    if (const int uart = list->findText("/dev/ttyS0"); uart >= 0) {
        EXPECT_LT(uart, at);
    }
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString described = say("模擬器 A (pid %1)", "Simulator A (pid %1)").arg(pid);
    list->setCurrentIndex(at);
    EXPECT_EQ(window->panel_a->description_label()->text(), described);
    // and whole under the panel beside its counters, in the smallest window too
    window->resize(window->minimumSize());
    window->show();
    lora::test::wait(50);
    EXPECT_FALSE(window->panel_a->description_label()->elided())
        << window->panel_a->description_label()->width() << " px for " << described.toStdString();
    // the open list says it beside the name: room for both
    QStyleOptionViewItem option;
    option.initFrom(list->view());
    const int wide = list->view()->itemDelegate()->sizeHint(option, list->model()->index(at, 0)).width();
    EXPECT_GE(wide, list->fontMetrics().horizontalAdvance(a_end + described));

    // 刷新 on A: B's list is new at once too, not at the next look of the watcher
    unpublish_sim_ports();
    ASSERT_NO_THROW(publish_sim_ports({{link.b(), {}, "B"}}));
    window->panel_a->refresh_button()->click();
    EXPECT_LT(window->panel_b->port_combo()->findText(a_end), 0);
    EXPECT_GE(window->panel_b->port_combo()->findText(b_end), 0);
    unpublish_sim_ports();
}

// a wrong value is marked as it is typed, and the start names it: before any question, and before
// a port is asked for
TEST_P(FirstUse, AWrongFieldIsMarkedWhereItIsAndNamedBeforeAnythingStarts)
{
    PacketTestTab* tab = window->packet_test_tab;
    const QString count_tip = tab->count_edit()->toolTip();
    struct Case {
        QLineEdit* field;
        const char* typed;
        QString why;
    };
    const Case cases[] = {
        {tab->count_edit(), "5x",
         say("送出數量「5x」不對: 請輸入 0 到 100000000 的整數",
             "Packets to send: \"5x\" is wrong; enter a whole number from 0 to 100000000")},
        {tab->count_edit(), "-5abc",
         say("送出數量「-5abc」不對: 請輸入 0 到 100000000 的整數",
             "Packets to send: \"-5abc\" is wrong; enter a whole number from 0 to 100000000")},
        {tab->interval_edit(), "12ms",
         say("間隔「12ms」不對: 請輸入 0 到 3600000 的數字 (可有小數)",
             "Interval: \"12ms\" is wrong; enter a number from 0 to 3600000 (decimals allowed)")},
        {tab->duration_edit(), "soon",
         say("時間「soon」不對: 請輸入像 90s、30m、8h 或 1h30m 的長度,或留空表示不限",
             "Time: \"soon\" is wrong; enter a length like 90s, 30m, 8h or 1h30m, or leave it empty for no limit")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString before = c.field->text();
        c.field->setText(c.typed);
        EXPECT_TRUE(marked(c.field)) << "not marked as typed";
        EXPECT_TRUE(c.field->toolTip().startsWith(c.why)) << c.field->toolTip().toStdString();
        ui->messages.clear();
        tab->start_test();  // no port is open: the field is what is named
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0].kind, "warning");
        EXPECT_EQ(ui->messages[0].text, c.why);
        EXPECT_FALSE(tab->running());
        c.field->setText(before);
        EXPECT_FALSE(marked(c.field)) << "still marked once right";
    }
    EXPECT_EQ(tab->count_edit()->toolTip(), count_tip) << "the field's own tooltip is back";
    for (QWidget* w : {static_cast<QWidget*>(tab->size_combo()), static_cast<QWidget*>(tab->count_edit()),
                       static_cast<QWidget*>(tab->interval_edit()), static_cast<QWidget*>(tab->duration_edit())})
        EXPECT_FALSE(marked(w));
}

// an interval of 0 asks whether to start all the same; a wrong time is said first, and nothing is
// asked while it is wrong
TEST_P(FirstUse, AWrongTimeIsSaidBeforeAnIntervalQuestion)
{
    test::PtyLink link;
    open_panel(window->panel_a, link.a(), "TX");
    open_panel(window->panel_b, link.b(), "RX");
    PacketTestTab* tab = window->packet_test_tab;
    tab->interval_edit()->setText("0");
    tab->duration_edit()->setText("abc");
    ui->messages.clear();
    ui->question_answers = {true};
    tab->start_test();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].kind, "warning") << "asked before the wrong time was said";
    EXPECT_TRUE(ui->messages[0].text.startsWith(say("時間「abc」不對", "Time: \"abc\" is wrong")))
        << ui->messages[0].text.toStdString();
    EXPECT_TRUE(marked(tab->duration_edit()));
    EXPECT_FALSE(tab->running());
}

// the sweep's fields are marked and named the same way
TEST_P(FirstUse, TheSweepsFieldsAreMarkedAndNamed)
{
    RateSweepTab* tab = window->rate_sweep_tab;
    struct Case {
        QLineEdit* field;
        const char* typed;
        QString why;
    };
    const Case cases[] = {
        {tab->sizes_edit(), "4,8x",
         say("封包大小「4,8x」不對: 請輸入 4 到 255 之間的大小,以逗號分隔",
             "Packet size: \"4,8x\" is wrong; enter sizes from 4 to 255, separated by commas")},
        {tab->buffer_edit(), "8",
         say("模組緩衝「8」不對: 請輸入 16 到 16777216 的整數",
             "Module buffer: \"8\" is wrong; enter a whole number from 16 to 16777216")},
        {tab->margin_edit(), "5%",
         say("餘裕「5%」不對: 請輸入 0 到 100 的數字 (可有小數)",
             "Margin: \"5%\" is wrong; enter a number from 0 to 100 (decimals allowed)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString before = c.field->text();
        c.field->setText(c.typed);
        EXPECT_TRUE(marked(c.field));
        ui->messages.clear();
        tab->start_sweep();
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0].text, c.why);
        c.field->setText(before);
        EXPECT_FALSE(marked(c.field));
    }
}

// the page the notebook shows now
QWidget* shown_page(MainWindow* window)
{
    auto* area = qobject_cast<QScrollArea*>(window->notebook->currentWidget());
    return area ? area->widget() : window->notebook->currentWidget();
}

// a press of Alt + `letter` as the keyboard gives it to the window: a shortcut first, else the key
void press_alt(QWidget* window, QChar letter)
{
    const int key = Qt::Key_A + (letter.toUpper().unicode() - 'A');
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    if (qt_sendShortcutOverrideEvent(target, 0, key, Qt::AltModifier, QString(letter.toLower()), false, 1))
        return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier, QString(letter.toLower()));
    QApplication::sendEvent(target, &press);
}

class Keyboard : public FirstUse {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // a shown window is painted, partly on Qt's thread pool, whose locks ThreadSanitizer cannot
        // see (Qt is not built with it); the keyboard has no threads of this program to check
        GTEST_SKIP() << "painting under ThreadSanitizer: Qt's thread pool is not instrumented";
#endif
        FirstUse::SetUp();
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(lora::test::wait_for([&] { return window->isActiveWindow(); }, 5000));
    }
};

TEST_P(Keyboard, EveryLabelsAltLetterMovesTheFocusToItsField)
{
    for (int tab = 0; tab < window->notebook->count(); ++tab) {
        window->notebook->setCurrentIndex(tab);
        lora::test::wait(20);
        SCOPED_TRACE(window->notebook->tabText(tab).toStdString());
        QStringList letters;
        for (QLabel* label : shown_page(window.get())->findChildren<QLabel*>()) {
            if (!label->buddy() || !label->isVisibleTo(window.get()))
                continue;
            const QKeySequence mnemonic = QKeySequence::mnemonic(label->text());
            ASSERT_FALSE(mnemonic.isEmpty()) << "no Alt letter on " << label->text().toStdString();
            const QChar letter = mnemonic.toString().back();
            EXPECT_FALSE(letters.contains(letter)) << "Alt+" << QString(letter).toStdString() << " twice";
            letters << letter;
            SCOPED_TRACE(label->text().toStdString());
            window->notebook->setFocus();
            auto* edit = qobject_cast<QLineEdit*>(label->buddy());
            const QString before = edit ? edit->text() : QString();
            press_alt(window.get(), letter);
            EXPECT_EQ(QApplication::focusWidget(), label->buddy()) << "Alt+" << QString(letter).toStdString();
            if (edit) {
                EXPECT_EQ(edit->text(), before) << "the letter was typed instead";
            }
        }
    }
}

QString describe(const QWidget* w)
{
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    return QString("%1 \"%2\"").arg(w->metaObject()->className(), text);
}

// the widgets Tab stops at on the shown page, in the order Tab visits them: Tab pressed from the
// tab bar until the focus leaves the page
std::vector<QWidget*> tab_stops(MainWindow* window)
{
    QWidget* page = shown_page(window);
    window->notebook->tabBar()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> stops;
    for (int guard = 0; guard < 200; ++guard) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        QWidget* w = QApplication::focusWidget();
        if (!w || !page->isAncestorOf(w) || std::find(stops.begin(), stops.end(), w) != stops.end())
            break;
        stops.push_back(w);
    }
    return stops;
}

TEST_P(Keyboard, TabGoesThroughEachPageAsItIsLaidOutAndEveryStopShowsTheFocus)
{
    window->resize(1200, 900);
    lora::test::wait(50);
    for (int tab = 0; tab < window->notebook->count(); ++tab) {
        window->notebook->setCurrentIndex(tab);
        lora::test::wait(50);
        SCOPED_TRACE(window->notebook->tabText(tab).toStdString());
        // each widget as it looks without the focus
        window->notebook->tabBar()->setFocus(Qt::TabFocusReason);
        std::map<QWidget*, QImage> plain;
        for (QWidget* w : shown_page(window.get())->findChildren<QWidget*>())
            if (w->isVisibleTo(window.get()) && (w->focusPolicy() & Qt::TabFocus))
                plain[w] = w->grab().toImage();
        const std::vector<QWidget*> stops = tab_stops(window.get());
        ASSERT_FALSE(stops.empty());
        for (std::size_t i = 1; i < stops.size(); ++i) {
            const QRect a(stops[i - 1]->mapTo(window.get(), QPoint()), stops[i - 1]->size());
            const QRect b(stops[i]->mapTo(window.get(), QPoint()), stops[i]->size());
            // reading order: to the right on the same line, or on a line further down
            const bool same_line = b.top() < a.bottom() && a.top() < b.bottom();
            const bool after = same_line ? b.left() >= a.left() : b.top() >= a.center().y();
            EXPECT_TRUE(after) << describe(stops[i - 1]).toStdString() << " → " << describe(stops[i]).toStdString();
        }
        // each stop looks different with the focus on it: the user sees where it is
        for (QWidget* w : stops) {
            w->setFocus(Qt::TabFocusReason);
            lora::test::wait(5);
            ASSERT_TRUE(plain.count(w)) << describe(w).toStdString();
            EXPECT_NE(w->grab().toImage(), plain[w]) << describe(w).toStdString() << " shows no focus";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Keyboard,
                         testing::Values(UiLanguage::traditional_chinese, UiLanguage::english),
                         lora::test::language_name);

// the file transfer's fields are marked and named the same way, before a port or a file is asked for
TEST_P(FirstUse, TheFileTransfersFieldsAreMarkedAndNamed)
{
    FileTransferTab* tab = window->file_transfer_tab;
    struct Case {
        QWidget* field;
        std::function<void(const QString&)> type;
        const char* typed;
        QString why;
    };
    const Case cases[] = {
        {tab->interval_edit(), [&](const QString& t) { tab->interval_edit()->setText(t); }, "-5abc",
         say("傳送間隔「-5abc」不對: 請輸入 0 到 3600000 的數字 (可有小數)",
             "Send interval: \"-5abc\" is wrong; enter a number from 0 to 3600000 (decimals allowed)")},
        {tab->interval_edit(), [&](const QString& t) { tab->interval_edit()->setText(t); }, "",
         say("傳送間隔是空的: 請輸入 0 到 3600000 的數字 (可有小數)",
             "Send interval is empty; enter a number from 0 to 3600000 (decimals allowed)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        c.type(c.typed);
        EXPECT_TRUE(marked(c.field));
        ui->messages.clear();
        tab->start_send();
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0].text, c.why);
        c.type("80");
        EXPECT_FALSE(marked(c.field));
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, FirstUse,
                         testing::Values(UiLanguage::traditional_chinese, UiLanguage::english),
                         lora::test::language_name);

}  // namespace
