/*
 * Turns the window program's arguments into options or one usage error, and supplies the help and
 * version texts. Parsing is a single pass that stops at the first error and returns the options
 * read so far along with it, so a caller has to look at error before using them.
 */
#include "app_options.h"

#include "language/ui_language.h"

namespace lora::gui {

ParsedOptions parse_app_options(const std::vector<std::string>& args)
{
    ParsedOptions parsed;
    AppOptions& o = parsed.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Splits at the first '=' only: --port-a=x=y gives the name --port-a and the value x=y.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Takes the value from after '=' or else from the next argument, moving i past it so the
        // loop doesn't read it as an option. A next argument starting with "--" counts as a
        // missing value; one with a single dash is accepted.
        auto take = [&](std::optional<std::string>& into) {
            if (!value) {
                if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                    parsed.error = name + " needs a value";
                    return false;
                }
                value = args[++i];
            }
            // Catches both --lang= and an empty argument after --lang.
            if (value->empty()) {
                parsed.error = name + " needs a value";
                return false;
            }
            into = *value;
            return true;
        };
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--port-a") {
            // A repeated option overwrites the earlier value, so the last one wins.
            if (!take(o.port_a))
                return parsed;
        } else if (name == "--port-b") {
            if (!take(o.port_b))
                return parsed;
        } else if (name == "--lang") {
            if (!take(o.lang))
                return parsed;
            if (!parse_ui_language(*o.lang)) {
                parsed.error = "--lang takes en or zh_TW, not '" + *o.lang + "'";
                return parsed;
            }
        } else {
            // Quotes the argument as typed, with any =value part that was split off name.
            parsed.error = "unknown option '" + args[i] + "'";
            return parsed;
        }
    }
    return parsed;
}

std::string app_help_text()
{
    return "usage: lora-uart-tester [options]\n"
           "\n"
           "The window for testing a pair of UART LoRa modules on one PC: packet test, file\n"
           "transfer, Debug Log and rate sweep.\n"
           "\n"
           "options:\n"
           "  --port-a PORT     open the window with device A on PORT as TX\n"
           "  --port-b PORT     open the window with device B on PORT as RX\n"
           "  --lang LANG       the window's language: zh_TW (the default) or en; without it\n"
           "                    LORA_UI_LANG is read, then Traditional Chinese is shown\n"
           "  --version         print the version\n"
           "  --help            print this help\n"
           "\n"
           "Qt's own options (-platform, -style, ...) are accepted as well.\n";
}

std::string app_version_text()
{
    // Starting from a std::string makes each + join text even when LORA_VERSION is a plain
    // literal.
    return std::string("lora-uart-tester ") + LORA_VERSION + "\n";
}

}  // namespace lora::gui
