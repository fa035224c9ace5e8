#pragma once

#include <QIcon>

#include <string>

namespace lora::gui {

// what the platform needs before the application object exists (app_platform_unix.cpp,
// app_platform_win.cpp)
void prepare_platform(int argc, char** argv);

// text for whoever started the program, before or instead of the window (--help, --version, a
// bad option): standard output or error; on Windows, where a windowed program has neither, the
// console it was started from, or else a message box
void show_text(const std::string& text, bool error);

// the program's icon, for its windows (after the application object exists): on Windows the
// one the program file carries, which Explorer shows (resource 1 of packaging/windows/program.rc.in);
// elsewhere the icon theme's lora-uart-tester (installed with the desktop entry), or none
QIcon program_icon();

}  // namespace lora::gui
