#pragma once

// the window program's command line: the only options it has

#include <optional>
#include <string>
#include <vector>

namespace lora::gui {

struct AppOptions {
    std::optional<std::string> port_a;  // device A on this port, as TX
    std::optional<std::string> port_b;  // device B on this port, as RX
    std::optional<std::string> lang;    // the window's language: "en" or "zh_TW"
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    AppOptions options;
    std::string error;  // not empty: a usage error, to be shown with the help and exit code 2
};

// the arguments after the program name, once Qt has taken its own (-platform, …)
ParsedOptions parse_app_options(const std::vector<std::string>& args);

std::string app_help_text();
std::string app_version_text();

}  // namespace lora::gui
