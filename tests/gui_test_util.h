#pragma once

#include "fake_ui_services.h"
#include "gui/main_window.h"
#include "gui/port_panel.h"

#include <QComboBox>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lora::test {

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

    // sets port and role and presses the open button
    static void open_panel(gui::PortPanel* panel, const std::string& port, const QString& role)
    {
        panel->port_combo()->setCurrentText(QString::fromStdString(port));
        panel->role_combo()->setCurrentText(role);
        panel->toggle_open();
    }

    std::unique_ptr<gui::MainWindow> window;
    FakeUiServices* ui = nullptr;
};

}  // namespace lora::test
