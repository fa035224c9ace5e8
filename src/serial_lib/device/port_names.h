#pragma once

// The built-in simulated pair's port names, in either language, and ports as settings and the
// history remember them: plain names, so that what lists, stores and reports ports needs no
// simulator (the pair itself is sim/builtin_ports.h).

#include "serial_lib/base/texts.h"

#include <optional>
#include <string>

namespace lora {

inline constexpr const char* BUILTIN_PORT_A = LORA_TEXT_NOOP("link", "LoRa 模擬器 (內建) A");
inline constexpr const char* BUILTIN_PORT_B = LORA_TEXT_NOOP("link", "LoRa 模擬器 (內建) B");
// the pair's names in the program's other language: README.txt and the English window give
// them, and they open the pair whatever language the program shows
inline constexpr const char* BUILTIN_PORT_A_ENGLISH = "LoRa simulator (built-in) A";
inline constexpr const char* BUILTIN_PORT_B_ENGLISH = "LoRa simulator (built-in) B";

// the module a name opens: 0 for A, 1 for B (either language's name, or the shown one), absent
// for every other port
std::optional<int> builtin_port_side(const std::string& name);

// A port as settings remember it, the same in every language: the pair's sides by a key of their
// own ("builtin:A"), every other port by its name. port_from_identity gives the name to show and
// open; it also takes a name remembered before (either language's name of the pair).
std::string port_identity(const std::string& name);
std::string port_from_identity(const std::string& identity);

}  // namespace lora
