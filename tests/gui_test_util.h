#pragma once

#include "fake_ui_services.h"
#include "gui/main_window.h"
#include "gui/port_panel.h"
#include "language/ui_language.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace lora::test {

// runs the event loop until `done` holds or `timeout_ms` has passed; true when it held
template <class Done>
bool wait_for(Done done, int timeout_ms = 5000)
{
    const QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

// runs the event loop for `ms`
inline void wait(int ms)
{
    wait_for([] { return false; }, ms);
}

// a left click in the middle of the widget
inline void click(QWidget* widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

// presses the open button of a closed panel and runs the event loop until the open has ended,
// either way
inline void open_and_wait(gui::PortPanel* panel)
{
    panel->toggle_open();
    EXPECT_TRUE(wait_for([panel] { return !panel->opening(); }, 15000)) << "the open never ended";
}

// one offscreen main window whose dialogs are answered by a FakeUiServices
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<gui::MainWindow>();
        auto fake = std::make_unique<FakeUiServices>();
        ui = fake.get();
        window->set_services(std::move(fake));
    }

    void TearDown() override { window.reset(); }

    // sets port and role, presses the open button and waits for the driver's answer
    static void open_panel(gui::PortPanel* panel, const std::string& port, const QString& role)
    {
        panel->port_combo()->setCurrentText(QString::fromStdString(port));
        panel->role_combo()->setCurrentText(role);
        open_and_wait(panel);
    }

    std::unique_ptr<gui::MainWindow> window;
    FakeUiServices* ui = nullptr;
};

// a WindowTest in each of the window's languages; the default one is back afterwards
class BothLanguagesTest : public WindowTest, public testing::WithParamInterface<UiLanguage> {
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

// the test's name for a language: Chinese, English
inline std::string language_name(const testing::TestParamInfo<UiLanguage>& info)
{
    return info.param == UiLanguage::english ? "English" : "Chinese";
}

}  // namespace lora::test
