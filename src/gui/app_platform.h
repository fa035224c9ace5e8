#pragma once

#include <string>

namespace lora::gui {

// what the platform needs before the application object exists (app_platform_unix.cpp,
// app_platform_win.cpp)
void prepare_platform(int argc, char** argv);

// text for whoever started the program, before or instead of the window (--help, --version, a
// bad option): standard output or error; on Windows, where a windowed program has neither, the
// console it was started from, or else a message box
void show_text(const std::string& text, bool error);

}  // namespace lora::gui
