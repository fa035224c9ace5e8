/*
 * The plain variant: no preparation, an icon from the desktop theme, text straight to the standard
 * streams.
 */
#include "app_platform.h"

#include <cstdio>

namespace lora::gui {

void prepare_platform(int, char**) {}

QIcon program_icon()
{
    return QIcon::fromTheme(QStringLiteral("lora-uart-tester"));
}

void show_text(const std::string& text, bool error)
{
    std::fputs(text.c_str(), error ? stderr : stdout);
}

}  // namespace lora::gui
