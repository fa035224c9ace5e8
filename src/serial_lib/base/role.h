#pragma once

// which module of the pair a device plays, and which way a logged packet went: the two are
// named "TX" and "RX" wherever they are shown or written (the log's CSV, the settings, the panels)

#include <optional>
#include <string>
#include <string_view>

namespace lora {

// the device that sends the test's packets, or the one that receives them
enum class Role { tx, rx };

// a packet the PC sent, or one it received
enum class Direction { tx, rx };

// "TX" / "RX"
std::string role_text(Role role);
std::string direction_text(Direction direction);

// the role a text names ("TX", "RX", as role_text writes it); absent for anything else
std::optional<Role> parse_role(std::string_view text);

}  // namespace lora
