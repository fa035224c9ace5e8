/*
 * Gives the tabs one gate before a run: a failed check shows its warning and returns at once, so
 * the user meets one problem at a time.
 */
#include "start_checks.h"

#include "tab_host.h"
#include "ui_services.h"

#include <QCoreApplication>

namespace lora::gui {

bool ready_to_start(TabHost& host, const std::vector<TypedField>& fields, const FieldCheck& check)
{
    // A free function has no tr() of its own, so the texts are looked up under a named context.
    const auto tr = [](const char* text) { return QCoreApplication::translate("StartChecks", text); };
    if (const auto wrong = mark_fields(fields, check)) {
        wrong->widget->setFocus(Qt::OtherFocusReason);
        host.services().warning(tr("提醒"), wrong->text);
        return false;
    }
    if (!host.role_open(Role::tx)) {
        host.services().warning(tr("提醒"), tr("請先開啟一個角色設為 TX 的裝置"));
        return false;
    }
    if (!host.role_open(Role::rx)) {
        host.services().warning(tr("提醒"), tr("請先開啟一個角色設為 RX 的裝置(同一台 PC 上另一個裝置)"));
        return false;
    }
    return true;
}

}  // namespace lora::gui
