#pragma once

namespace lora::gui {

// what the platform needs before the application object exists (app_platform_unix.cpp,
// app_platform_win.cpp)
void prepare_platform(int argc, char** argv);

}  // namespace lora::gui
