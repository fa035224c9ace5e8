#pragma once

namespace lora::gui {

// the maker's web site, shown and opened from the window's footer
inline constexpr char MAKER_URL[] = "https://www.helvarin.example/";

inline constexpr char WINDOW_TITLE[] = "LoRa UART 收發測試工具 - Helvarin co.";

}  // namespace lora::gui
