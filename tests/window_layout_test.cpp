// The window at its smallest, default and a large size, in both languages: every text shown
// whole, every control on the screen or in a tab that scrolls to it.

#include "language/ui_language.h"
#include "gui/live_chart.h"
#include "gui/packet_test_tab.h"
#include "gui/port_panel.h"
#include "gui/rate_sweep_tab.h"
#include "serial_lib/device/device_texts.h"
#include "serial_lib/model/lora_model.h"
#include "serial_lib/sim/builtin_ports.h"
#include "gui_test_util.h"
#include "pseudo_tty.h"
#include "test_platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QChartView>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

using namespace lora;
using namespace lora::gui;

namespace {

bool inside_scroll_area(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QScrollArea*>(p))
            return true;
    return false;
}

// the room a line edit gives its text (or, while empty, its placeholder), as QLineEdit lays it out
int text_room(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;  // and QLineEdit's own 2 px a side
}

QString describe(const QWidget* w, const QString& text)
{
    return QString("%1 \"%2\" %3×%4").arg(w->metaObject()->className(), text).arg(w->width()).arg(w->height());
}

// what the shown page cuts: texts narrower or lower than they need, controls outside the window
// where nothing scrolls to them (a label that elides on purpose and says all in its tooltip is fine)
QStringList cut_on_screen(QWidget* window)
{
    QStringList cut;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        // a layout that had too little room squeezes a view (a log, a table) below its least
        if (w->height() < w->minimumHeight() && !qobject_cast<QScrollArea*>(w))
            cut << describe(w, "") + QString(" lower than its least %1").arg(w->minimumHeight());
        // nor lays one over another: a row drawn on top of the one above it
        if (QWidget* box = w->parentWidget(); box && !qobject_cast<QAbstractScrollArea*>(box) && !w->isWindow()) {
            const QObjectList& siblings = box->children();
            for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
                const auto* other = qobject_cast<const QWidget*>(siblings[i]);
                if (other && other->isVisible() && !other->isWindow() && w->geometry().intersects(other->geometry()))
                    cut << describe(w, "") + " under " + describe(other, "");
            }
        }
        if (dynamic_cast<ElidedLabel*>(w))
            continue;
        QString text;
        bool whole = true;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (text.isEmpty())
                continue;
            if (label->wordWrap())
                whole = label->height() >= label->heightForWidth(label->width());
            else
                whole = label->width() >= label->minimumSizeHint().width() &&
                        label->height() >= label->minimumSizeHint().height();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            whole = button->width() >= button->sizeHint().width() && button->height() >= button->minimumSizeHint().height();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // a field, or an editable list's: its text or its placeholder whole
            text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
            if (text.isEmpty())
                continue;
            whole = text_room(edit) >= edit->fontMetrics().horizontalAdvance(text);
        } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable()) {
            text = combo->currentText();
            if (text.isEmpty())
                continue;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            whole = field.width() >= combo->fontMetrics().horizontalAdvance(text);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
            whole = group->width() >= group->fontMetrics().horizontalAdvance(text);
        } else if (auto* area = qobject_cast<QScrollArea*>(w)) {
            // a tab may scroll down at the smallest size, never sideways
            if (area->horizontalScrollBar()->isVisible())
                cut << describe(w, "") + " scrolls sideways";
            continue;
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabRect(i).width() < tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)))
                    cut << describe(w, tabs->tabText(i));
            continue;
        } else {
            continue;
        }
        if (!whole)
            cut << describe(w, text);
        else if (const QWidget* box = w->parentWidget();
                 box && !qobject_cast<const QAbstractScrollArea*>(box->parentWidget()) && !box->rect().contains(w->geometry()))
            cut << describe(w, text) + " spills out of its " + box->metaObject()->className();
        else if (!inside_scroll_area(w) && !window->rect().contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size())))
            cut << describe(w, text) + " outside the window";
    }
    return cut;
}

class WindowSizes : public lora::test::WindowTest, public testing::WithParamInterface<UiLanguage> {
protected:
    void SetUp() override
    {
        ASSERT_NO_THROW(install_ui_language(*qApp, GetParam()));
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        install_ui_language(*qApp, UiLanguage::traditional_chinese);
    }
};

TEST_P(WindowSizes, ShowsEveryTextWholeOnEveryTabAtEverySize)
{
    LORA_SKIP_WITHOUT(lora::test::Needs::desktop_fonts);
#if defined(__SANITIZE_THREAD__)
    // a shown window is painted, partly on Qt's thread pool, whose locks ThreadSanitizer cannot
    // see (Qt is not built with it); the layout has no threads of this program to check
    GTEST_SKIP() << "painting under ThreadSanitizer: Qt's thread pool is not instrumented";
#endif
    // the built-in pair: the longest port names a first start shows
    open_panel(window->panel_a, ltr("link", BUILTIN_PORT_A), "TX");
    open_panel(window->panel_b, ltr("link", BUILTIN_PORT_B), "RX");
    window->show();
    // with what a user sees after a first packet test and a sweep: figures, the chart's legend
    RadioChoice radio;
    radio.radio = builtin_sim_config(115200).radio;
    window->set_radio_choice(radio);
    PacketTestTab* packets = window->packet_test_tab;
    packets->count_edit()->setText("20");
    packets->interval_edit()->setText("40");
    packets->start_test();
    ASSERT_TRUE(lora::test::wait_for([&] { return !packets->running(); }, 60000));
    RateSweepTab* sweep = window->rate_sweep_tab;
    sweep->sizes_edit()->setText("4");
    sweep->start_sweep();
    ASSERT_TRUE(lora::test::wait_for([&] { return !sweep->running(); }, 60000));
    ASSERT_FALSE(sweep->legend_label()->text().isEmpty());
    // and the counters of a long test: a gigabyte sent and received, most of it not yet evaluated
    // (the panel's text for such counts, which no test here can carry; laid out at once, before
    // the counters' next refresh shows the real ones again)
    const QString long_test = QString::fromStdString(format_port_counters(1410420000ULL, 1410420000ULL) +
                                                     format_backlog(1410420000ULL));
    const auto show_long_test_counters = [&] {
        for (PortPanel* panel : {window->panel_a, window->panel_b})
            panel->counter_label()->setText(long_test);
        QCoreApplication::sendPostedEvents();
    };
    // the smallest, the default and a large window, and the default again: what a large window
    // laid out (a chart's legend) gives its room back
    for (const QSize size : {window->minimumSize(), QSize(920, 700), QSize(1600, 1000), QSize(920, 700)}) {
        window->resize(size);
        lora::test::wait(50);
        ASSERT_EQ(window->size(), size);
        for (int tab = 0; tab < window->notebook->count(); ++tab) {
            SCOPED_TRACE(QString("%1×%2 %3").arg(size.width()).arg(size.height()).arg(window->notebook->tabText(tab)).toStdString());
            window->notebook->setCurrentIndex(tab);
            lora::test::wait(50);
            show_long_test_counters();
            const QStringList cut = cut_on_screen(window.get());
            ASSERT_EQ(window->panel_b->counter_label()->text(), long_test);
            EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
            // the packet test's chart comes with the run's histograms and the moving average's
            // window beside it (the check above keeps them whole and apart)
            if (packets->isVisible()) {
                const LiveChart* chart = packets->chart();
                EXPECT_TRUE(chart->histogram_view()->isVisible());
                EXPECT_TRUE(chart->window_box()->isVisible());
                EXPECT_GT(chart->delay_bins(), 0);
                EXPECT_GE(chart->histogram_view()->width(), chart->histogram_view()->minimumWidth());
            }
            // from the default size up, every tab fits: only the smallest window scrolls
            if (size.height() >= 700) {
                const auto* area = qobject_cast<const QScrollArea*>(window->notebook->currentWidget());
                ASSERT_NE(area, nullptr);
                EXPECT_FALSE(area->verticalScrollBar()->isVisible())
                    << "scrolls by " << area->verticalScrollBar()->maximum() << " px";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, WindowSizes,
                         testing::Values(UiLanguage::traditional_chinese, UiLanguage::english),
                         [](const testing::TestParamInfo<UiLanguage>& info) {
                             return info.param == UiLanguage::english ? "English" : "Chinese";
                         });

}  // namespace
