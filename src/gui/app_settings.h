#pragma once

#include <QCoreApplication>
#include <QString>

namespace lora::gui {

inline constexpr char WINDOW_TITLE[] = QT_TRANSLATE_NOOP("MainWindow", "LoRa UART 收發測試工具 - Helvarin co.");

// Where the footer leads: the project's page when one was configured at build time
// (-DLORA_PROJECT_URL=https://…), else the user guide installed with the program, as a local
// file (beside the program, in ../share/doc/lora-uart-tester, or the source tree's docs). Empty
// when neither exists.
QString footer_url();
// the footer's text: the page's address, or "使用說明"
QString footer_text();

}  // namespace lora::gui
