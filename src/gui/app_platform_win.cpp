#include "app_platform.h"

#include "serial_lib/base/utf8.h"
#include "serial_lib/device/wine.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QtGlobal>

#include <cstdio>
#include <string_view>

#include <windows.h>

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

QIcon program_icon()
{
    // resource 1 of the program file at each size the title bar, the taskbar and Alt+Tab ask for
    // (Qt itself only looks for one named IDI_ICON1, and shows Windows' generic icon without it)
    QIcon icon;
    const HINSTANCE self = ::GetModuleHandleW(nullptr);
    for (const int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
        const auto handle = static_cast<HICON>(::LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        if (!handle)
            continue;
        const QImage image = QImage::fromHICON(handle);
        ::DestroyIcon(handle);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void show_text(const std::string& text, bool error)
{
    // redirected to a file or a pipe: the bytes, as any program writes them
    const HANDLE given = ::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    const DWORD type = given != nullptr && given != INVALID_HANDLE_VALUE ? ::GetFileType(given) : FILE_TYPE_UNKNOWN;
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
        std::FILE* stream = error ? stderr : stdout;
        std::fputs(text.c_str(), stream);
        std::fflush(stream);
        return;
    }
    // started from a console: written there, below the prompt it has already shown again
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            const std::u16string wide = utf16_from_utf8("\n" + text);
            DWORD written = 0;
            ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
            ::CloseHandle(console);
        }
        ::FreeConsole();
        return;
    }
    // started from Explorer or a shortcut: a message box
    const std::u16string wide = utf16_from_utf8(text);
    ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(wide.c_str()), L"lora-uart-tester",
                  MB_OK | (error ? MB_ICONWARNING : MB_ICONINFORMATION));
}

}  // namespace lora::gui
