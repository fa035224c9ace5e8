#include "app_platform.h"

#include "serial_lib/device/wine.h"

#include <QByteArray>
#include <QtGlobal>

#include <string_view>

namespace lora::gui {

void prepare_platform(int argc, char** argv)
{
    // The Windows build run by Wine (on Linux): Qt's default GDI font engine crashes in Wine's
    // font fallback while laying out the Chinese labels, FreeType draws them. Windows itself
    // keeps Qt's default. A platform given on the command line or in QT_QPA_PLATFORM wins.
    bool platform_given = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i)
        platform_given = platform_given || std::string_view(argv[i]) == "-platform";
    if (running_under_wine() && !platform_given)
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
}

}  // namespace lora::gui
