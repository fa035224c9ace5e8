/*
 * Finds the latency timer of the USB-serial adapter behind a port and words it for the user. The
 * sysfs half turns a port name into a tty name, builds the timer file's path from it and reads one
 * number; the platform's own reading goes through native instead. An absent value or an empty
 * string means there is nothing to tell, so callers test for that and not for an error.
 */
#include "serial_lib/device/adapter_latency.h"

#include "serial_lib/base/texts.h"
#include "serial_lib/device/serial_native.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace lora {

std::string sysfs_latency_timer_path(const std::string& port, const std::string& sysfs_root)
{
    namespace fs = std::filesystem;
    if (port.empty())
        return {};
    // a link (/dev/serial/by-id/…) names the tty it points at
    std::error_code ec;
    fs::path device = fs::canonical(port, ec);
    // A name that cannot be resolved, such as a port that is gone, is used as given; its last
    // component still serves as the tty.
    if (ec)
        device = fs::path(port);
    const std::string tty = device.filename().string();
    // A path ending in a slash has no file name, and ".." would climb out of the devices
    // directory.
    if (tty.empty() || tty == "." || tty == "..")
        return {};
    return (fs::path(sysfs_root) / "bus" / "usb-serial" / "devices" / tty / "latency_timer").string();
}

std::optional<int> sysfs_latency_timer(const std::string& port, const std::string& sysfs_root)
{
    const std::string path = sysfs_latency_timer_path(port, sysfs_root);
    if (path.empty())
        return std::nullopt;
    std::ifstream in(path);
    int ms = -1;
    // ms is valid from 0 to 255; a missing file, text that is no number, or 300 all end as absent.
    if (!(in >> ms) || ms < 0 || ms > 255)
        return std::nullopt;
    return ms;
}

std::optional<int> adapter_latency_timer(const std::string& port)
{
    return native::latency_timer(port);
}

std::string format_latency_timer(int ms)
{
    return fill(ltr("link", "延遲計時器 %1 ms"), {std::to_string(ms)});
}

std::string latency_timer_advice(const std::string& port, int ms)
{
    if (ms <= LATENCY_TIMER_WARN_ABOVE_MS)
        return {};
    std::string text = fill(ltr("link", "轉接器的延遲計時器是 %1 ms: 它收到的位元組最多要等 %1 ms 才交給程式,"
                                        "量到的每個延遲都可能多出這麼多,更細的時間看不出來。"),
                            {std::to_string(ms)});
    const std::string how = native::latency_timer_how_to(port);
    return how.empty() ? text : text + how;
}

}  // namespace lora
