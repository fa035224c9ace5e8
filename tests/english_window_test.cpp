/*
 * Checks that the language chosen for the interface reaches the texts a user sees, and that
 * settings survive a change of it. The choice itself is tested as a plain function. The window
 * tests build a real main window, gather its texts into one list and search that list for Chinese
 * characters, or save settings under one language and load them under the other. Another test
 * reads the button and label texts Qt supplies for its own dialogs. The installed language belongs
 * to the application object, which outlives each test, so it is installed before a window is built
 * and put back to Traditional Chinese afterwards.
 */
#include "language/ui_language.h"
#include "gui/app.h"
#include "gui/app_settings.h"
#include "gui/debug_log_tab.h"
#include "gui/packet_test_tab.h"
#include "gui_test_util.h"
#include "pseudo_tty.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/link_timing.h"
#include "serial_lib/sim/builtin_ports.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QChartView>

#include <atomic>
#include <filesystem>

using namespace lora;
using namespace lora::gui;
using lora::test::PtyLink;

namespace {

TEST(UiLanguage, OptionThenEnvironmentThenTraditionalChinese)
{
    // An option or environment of nullopt means that source was not given at all.
    struct Case {
        std::optional<std::string> option, environment;
        UiLanguage expected;
        bool warns;
    };
    // An option wins over the environment: "zh_TW" with environment "en" gives Chinese. Case and
    // region are ignored, so "EN-gb" is English, but the code itself has to match: "english" falls
    // back to Chinese with a warning, just as "fr" does.
    const Case cases[] = {
        {std::nullopt, std::nullopt, UiLanguage::traditional_chinese, false},
        {std::nullopt, "", UiLanguage::traditional_chinese, false},
        {std::nullopt, "en", UiLanguage::english, false},
        {std::nullopt, "en_US.UTF-8", UiLanguage::english, false},
        {std::nullopt, "zh_TW.UTF-8", UiLanguage::traditional_chinese, false},
        {std::nullopt, "fr", UiLanguage::traditional_chinese, true},
        {std::nullopt, "english", UiLanguage::traditional_chinese, true},
        {"en", "zh_TW", UiLanguage::english, false},
        {"zh_TW", "en", UiLanguage::traditional_chinese, false},
        {"EN-gb", std::nullopt, UiLanguage::english, false},
    };
    for (const Case& c : cases) {
        const LanguageChoice choice = choose_ui_language(c.option, c.environment);
        EXPECT_EQ(choice.language, c.expected) << c.option.value_or("-") << " / " << c.environment.value_or("-");
        // Compared both ways, so a warning for an accepted value fails as much as a missing one.
        EXPECT_EQ(!choice.warning.empty(), c.warns) << c.environment.value_or("-");
    }
}

// True at the first character that is an ideograph (4E00 to 9FFF), CJK punctuation (3000 to 303F)
// or a full-width form (FF00 to FFEF). The last two catch a text whose words are translated but
// which kept a mark such as "。" (3002) or "（" (FF08).
bool has_chinese(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// every text the window can show: labels, buttons, titles, tabs, fields, lists, tables (cells and
// headings), charts and tooltips, on every tab, shown or not
QStringList window_texts(QWidget* window)
{
    // findChildren returns descendants only, so the window's own title has to be put in first.
    QStringList texts{window->windowTitle()};
    // The search is recursive and takes in hidden widgets, which is how pages of tabs not in front
    // are covered. The casts below are independent tests, not an else chain; a widget of a kind
    // without a branch adds only its tooltip.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        texts << w->toolTip();
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts << button->text();
        if (auto* group = qobject_cast<QGroupBox*>(w))
            texts << group->title();
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            texts << edit->text() << edit->placeholderText();
        // Every entry is read, not just the current one, since the others appear as soon as the
        // list is opened.
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i) << combo->itemData(i, Qt::ToolTipRole).toString();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            texts << plain->toPlainText();
        if (auto* rich = qobject_cast<QTextEdit*>(w))
            texts << rich->toPlainText();
        // A view may have no model yet, and is then skipped. Cells are read from the model, so
        // rows scrolled out of sight count too.
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* m = view->model();
            for (int c = 0; c < m->columnCount(); ++c)
                texts << m->headerData(c, Qt::Horizontal).toString();
            for (int r = 0; r < m->rowCount(); ++r)
                for (int c = 0; c < m->columnCount(); ++c)
                    texts << m->index(r, c).data().toString() << m->index(r, c).data(Qt::ToolTipRole).toString();
        }
        // A chart, its series and its axes are not QWidgets, so findChildren never returns them;
        // their texts are reached through the view.
        if (auto* chart_view = qobject_cast<QChartView*>(w)) {
            QChart* chart = chart_view->chart();
            texts << chart->title();
            for (QAbstractSeries* s : chart->series())
                texts << s->name();
            for (QAbstractAxis* a : chart->axes())
                texts << a->titleText();
        }
    }
    // QString() compares equal to any empty string, so this drops every blank text and leaves only
    // what can be read.
    texts.removeAll(QString());
    return texts;
}

// Fixture for tests that need the window in English from the start.
class EnglishWindowTest : public lora::test::WindowTest {
protected:
    void SetUp() override
    {
        // Comes before the base set-up so that the window is made with the English texts in place.
        // If it throws, the fatal failure ends SetUp here and the test body is not run.
        ASSERT_NO_THROW(install_ui_language(*qApp, UiLanguage::english));
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the window's fixture is taken down first, then the language goes
        // back, so later tests in this process start in Chinese.
        WindowTest::TearDown();
        install_ui_language(*qApp, UiLanguage::traditional_chinese);
    }
};

}  // namespace

TEST_F(EnglishWindowTest, NoTextIsLeftInChineseBeforeOrAfterADamagedRun)
{
    for (const QString& text : window_texts(window.get()))
        EXPECT_FALSE(has_chinese(text)) << "untranslated at start: " << text.toStdString();

    // a run with a damaged packet fills the summary, detail, timing and the log's notes and diagnoses
    constexpr std::size_t size = 8;
    // Counts bytes over the whole run, because a chunk need not begin or end at a packet's edge.
    // The count goes up for the dropped byte as well, so exactly one is lost: index 3 * 8 + 2 =
    // 26. With 8-byte packets, the first three take indexes 0 to 23, so the loss is the third byte
    // of the fourth.
    std::atomic<std::size_t> passed{0};
    PtyLink link([&](Bytes chunk) {
        Bytes out;
        for (char c : chunk)
            if (passed++ != 3 * size + 2)
                out += c;
        return out;
    });
    open_panel(window->panel_a, link.a(), "TX");
    open_panel(window->panel_b, link.b(), "RX");
    ASSERT_TRUE(ui->messages.empty());
    PacketTestTab* tab = window->packet_test_tab;
    // Has to agree with size above, from which the dropped byte's position is worked out.
    tab->size_combo()->setCurrentText("8");
    tab->count_edit()->setText("20");
    tab->interval_edit()->setText("10");
    tab->start_test();
    EXPECT_EQ(tab->start_button()->text(), "Stop test");
    // start_test returns while the run is still going, so the results can be read only after this
    // wait.
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 30000));
    lora::test::wait(300);  // the Debug Log takes its rows on a timer

    // The packet short of one byte counts as an error, not as lost: 19 + 1 + 0 = 20 sent, and 19 /
    // 20 is 95.0%.
    EXPECT_EQ(tab->summary_label()->text(),
              "Sent 20  |  Good 19  |  CRC/content errors 1  |  Estimated lost 0  |  Success rate 95.0%");
    EXPECT_TRUE(tab->detail_label()->text().contains("Damage: lost bytes 1."));
    const QStringList texts = window_texts(window.get());
    // Shows that the sweep really picks up a diagnosis text; without it, the loop below could pass
    // because the run left nothing to look at.
    EXPECT_TRUE(texts.contains("CRC or content mismatch"));
    for (const QString& text : texts)
        EXPECT_FALSE(has_chinese(text)) << "untranslated after the run: " << text.toStdString();

    // closing a device shows its closed status in English
    window->panel_a->toggle_open();
    // Gathered afresh, since texts holds what was shown before the panel was closed.
    for (const QString& text : window_texts(window.get()))
        EXPECT_FALSE(has_chinese(text)) << "untranslated after closing: " << text.toStdString();
}

TEST_F(EnglishWindowTest, TheFooterOpensTheGuideInEnglish)
{
    const QString url = footer_url();
    ASSERT_TRUE(url.endsWith("/user-guide.en.html")) << url.toStdString();
    QFile guide(QUrl(url).toLocalFile());
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(guide.readAll());
    EXPECT_TRUE(html.contains("<html lang=\"en\">"));
    // The whole source is searched, markup included, so a Chinese title, attribute or comment in
    // the page would fail too.
    EXPECT_FALSE(has_chinese(html));
    EXPECT_EQ(window->footer_link->text(), "User guide");
    lora::test::click(window->footer_link);
    // Fatal on failure, because front() on an empty list is undefined.
    ASSERT_EQ(ui->opened_urls.size(), 1);
    EXPECT_EQ(ui->opened_urls.front(), url);
}

// Qt's own texts follow the window's language: a question's 是/否 beside a text that says 按「否」,
// a file dialog in Chinese; the English window keeps Qt's English
// The port a user chose, and the calibration of a pair, are the same after the window's language
// changed: the built-in pair is remembered as itself, not by the name one language gives it.
// Settings written before held that name (either language's): they are understood too.
TEST(WindowLanguage, PortsAndCalibrationsOutliveALanguageChange)
{
    // The process id in the name keeps test processes running at the same time from sharing a
    // file.
    const QString file = QString::fromStdString(
        (std::filesystem::temp_directory_path() / ("lora_language_" + std::to_string(QCoreApplication::applicationPid()) + ".ini"))
            .string());
    // Looks the name up at the moment of the call, so the same source text gives a different name
    // after install has changed the language.
    const auto shown = [](const char* source) { return QString::fromStdString(ltr("link", source)); };
    const auto install = [](UiLanguage language) {
        ASSERT_NO_THROW(install_ui_language(*qApp, language));
    };
    struct Case {
        UiLanguage saved, loaded;
        QString a, b;  // what the panels show after the change
    };
    // Both directions are run, as each language's name has to be turned into the other's.
    const Case cases[] = {
        {UiLanguage::traditional_chinese, UiLanguage::english, BUILTIN_PORT_A_ENGLISH, BUILTIN_PORT_B_ENGLISH},
        {UiLanguage::english, UiLanguage::traditional_chinese, BUILTIN_PORT_A, BUILTIN_PORT_B},
    };
    for (const Case& c : cases) {
        // Keys left by the previous case would otherwise be there to load.
        QFile::remove(file);
        install(c.saved);
        {
            // The inner block destroys this window before the next one opens the same ports. The
            // QSettings object goes first, and its destructor writes the file.
            MainWindow window;
            window.set_services(std::make_unique<lora::test::FakeUiServices>());
            window.panel_a->port_combo()->setCurrentText(shown(BUILTIN_PORT_A));
            window.panel_b->port_combo()->setCurrentText(shown(BUILTIN_PORT_B));
            window.panel_b->role_combo()->setCurrentText("RX");
            lora::test::open_and_wait(window.panel_a);
            lora::test::open_and_wait(window.panel_b);
            ASSERT_TRUE(window.panel_a->is_open() && window.panel_b->is_open());
            // 2.5 is the value looked for as median_ms once the second window has loaded the file.
            window.set_adapter_delay(AdapterDelay{1.0, 2.5, 3.0, 40, 4});
            QSettings store(file, QSettings::IniFormat);
            window.save_settings(store);
        }
        {
            QSettings store(file, QSettings::IniFormat);
            // The stored value is the same in both cases, whichever language the window was saved
            // under.
            EXPECT_EQ(store.value("device_a/port").toString(), "builtin:A");
            EXPECT_EQ(store.value("device_b/port").toString(), "builtin:B");
        }
        install(c.loaded);
        MainWindow again;
        again.set_services(std::make_unique<lora::test::FakeUiServices>());
        QSettings store(file, QSettings::IniFormat);
        again.load_settings(store);
        EXPECT_EQ(again.panel_a->port_combo()->currentText(), c.a);
        EXPECT_EQ(again.panel_b->port_combo()->currentText(), c.b);
        lora::test::open_and_wait(again.panel_a);
        lora::test::open_and_wait(again.panel_b);
        // Asked for only after both ports are open, as it was set in the first window.
        const auto delay = again.adapter_delay();
        ASSERT_TRUE(delay.has_value()) << "the pair's calibration was forgotten";
        EXPECT_EQ(delay->median_ms, 2.5);
        again.panel_a->close();
        again.panel_b->close();

        // as settings held it before: the name of the language shown then, either one
        store.setValue("device_a/port", "LoRa simulator (built-in) B");
        // The two names are crossed and in different languages: A is given port B in English, B is
        // given port A in Chinese. A window that ignored them and kept A on A and B on B would
        // fail below.
        store.setValue("device_b/port", "LoRa 模擬器 (內建) A");
        MainWindow older;
        older.load_settings(store);
        EXPECT_EQ(older.panel_a->port_combo()->currentText(), shown(BUILTIN_PORT_B));
        EXPECT_EQ(older.panel_b->port_combo()->currentText(), shown(BUILTIN_PORT_A));
    }
    install(UiLanguage::traditional_chinese);
    QFile::remove(file);
}

TEST(QtOwnTexts, FollowTheWindowsLanguage)
{
#if defined(__SANITIZE_THREAD__)
    // the file dialog lists its folder on a thread of Qt's own, whose locks ThreadSanitizer cannot
    // see (Qt is not built with it); the texts have no threads of this program to check
    GTEST_SKIP() << "a file dialog under ThreadSanitizer: Qt's file information thread is not instrumented";
#endif
    struct Case {
        UiLanguage language;
        bool chinese;
    };
    for (const Case c : {Case{UiLanguage::traditional_chinese, true}, Case{UiLanguage::english, false}}) {
        SCOPED_TRACE(c.chinese ? "zh_TW" : "en");
        ASSERT_TRUE(install_qt_texts(*qApp, c.language)) << "no qtbase_zh_TW.qm where Qt looks for it";
        // Made after the language is installed and never shown; the texts are there as soon as the
        // buttons are.
        QMessageBox box(QMessageBox::Question, "t", "q",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        QFileDialog dialog(nullptr, "t");
        // Makes Qt build the dialog from its own widgets, so that the label and button box can be
        // found as children.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The Save button read below exists only in a dialog that saves.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const auto* look_in = dialog.findChild<QLabel*>("lookInLabel");
        const auto* dialog_buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_TRUE(look_in && dialog_buttons);
        struct Shown {
            QString text;
            const char* english;
            const char* context;  // Qt's, where its translations keep the text
        };
        // The English column is both the text expected in English and the key for looking up the
        // translation, so it must match Qt's source text to the letter, "&" included.
        const Shown texts[] = {
            {box.button(QMessageBox::Yes)->text(), "&Yes", "QPlatformTheme"},
            {box.button(QMessageBox::No)->text(), "&No", "QPlatformTheme"},
            {box.button(QMessageBox::Ok)->text(), "OK", "QPlatformTheme"},
            {box.button(QMessageBox::Cancel)->text(), "Cancel", "QPlatformTheme"},
            {look_in->text(), "Look in:", "QFileDialog"},
            {dialog_buttons->button(QDialogButtonBox::Save)->text(), "&Save", "QFileDialog"},
        };
        for (const Shown& t : texts) {
            if (c.chinese) {
                // Needed beside the comparison below: translate returns its source text when it
                // finds no translation, so two untranslated texts would compare equal.
                EXPECT_TRUE(has_chinese(t.text)) << t.text.toStdString() << " in place of " << t.english;
                // qtbase's own words for it, not a text of this program's
                EXPECT_EQ(t.text, QCoreApplication::translate(t.context, t.english)) << t.english;
            } else {
                EXPECT_EQ(t.text, t.english);
            }
        }
    }
    // the other tests run with Qt's English, as before
    install_qt_texts(*qApp, UiLanguage::english);
}
