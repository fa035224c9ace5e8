#pragma once

namespace lora::gui {

// starts the program: its options, its language, one window and the event loop; returns when
// the window is gone
int run(int argc, char** argv);

}  // namespace lora::gui
