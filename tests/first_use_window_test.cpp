// What a new user meets in the window, in either language: the fields say where a typed value is
// wrong before anything starts.

#include "gui/packet_test_tab.h"
#include "gui/rate_sweep_tab.h"
#include "gui_test_util.h"
#include "language/ui_language.h"
#include "pseudo_tty.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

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

INSTANTIATE_TEST_SUITE_P(BothLanguages, FirstUse,
                         testing::Values(UiLanguage::traditional_chinese, UiLanguage::english),
                         lora::test::language_name);

}  // namespace
