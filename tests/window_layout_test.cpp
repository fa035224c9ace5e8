// The window at its smallest, default and a large size, in both languages: every text shown
// whole, every control on the screen or in a tab that scrolls to it.

#include "language/ui_language.h"
#include "gui/port_panel.h"
#include "gui_test_util.h"
#include "pseudo_tty.h"
#include "test_platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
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
        if (!w->isVisible() || dynamic_cast<ElidedLabel*>(w))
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
        else if (!inside_scroll_area(w) && !window->rect().contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size())))
            cut << describe(w, text) + " outside the window";
    }
    return cut;
}

class WindowSizes : public lora::test::WindowTest, public testing::WithParamInterface<UiLanguage> {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(install_ui_language(*qApp, GetParam(), &why)) << why;
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        install_ui_language(*qApp, UiLanguage::traditional_chinese, nullptr);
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
    lora::test::PtyLink link;
    open_panel(window->panel_a, link.a(), "TX");
    open_panel(window->panel_b, link.b(), "RX");
    window->show();
    // the smallest, the default and a large window
    for (const QSize size : {window->minimumSize(), QSize(920, 700), QSize(1600, 1000)}) {
        window->resize(size);
        lora::test::wait(50);
        ASSERT_EQ(window->size(), size);
        for (int tab = 0; tab < window->notebook->count(); ++tab) {
            SCOPED_TRACE(QString("%1×%2 %3").arg(size.width()).arg(size.height()).arg(window->notebook->tabText(tab)).toStdString());
            window->notebook->setCurrentIndex(tab);
            lora::test::wait(50);
            const QStringList cut = cut_on_screen(window.get());
            EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, WindowSizes,
                         testing::Values(UiLanguage::traditional_chinese, UiLanguage::english),
                         [](const testing::TestParamInfo<UiLanguage>& info) {
                             return info.param == UiLanguage::english ? "English" : "Chinese";
                         });

}  // namespace
