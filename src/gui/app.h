#pragma once

#include "language/ui_language.h"

class QCoreApplication;

namespace lora::gui {

// starts the program: its options, its language, one window and the event loop; returns when
// the window is gone
int run(int argc, char** argv);

// Qt's own texts (the buttons of message boxes, the file dialogs, the text fields' menus) in the
// window's language, in place of the ones installed before: for Traditional Chinese Qt's own
// translations, built into the program where Qt has no translations folder (the static Windows
// build), else the system's; for English none (Qt's own language). False when no translations
// for the language were found: Qt's texts stay English.
bool install_qt_texts(QCoreApplication& app, UiLanguage language);

}  // namespace lora::gui
