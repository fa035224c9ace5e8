#include "serial_lib/sim/sim_registry_platform.h"

#include "serial_lib/sim/sim_registry.h"

#include "serial_lib/base/utf8_path.h"

#include <fstream>
#include <process.h>
#include <system_error>

namespace lora {

long current_pid()
{
    return static_cast<long>(_getpid());
}

namespace sim_platform {

std::filesystem::path fallback_dir()
{
    return std::filesystem::temp_directory_path() / "lora-uart-sim";
}

std::optional<std::filesystem::path> usable_dir(const std::filesystem::path& dir, std::string* why)
{
    // the user's own temporary folder
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        if (why)
            *why = path_utf8(dir) + ": " + ec.message();
        return std::nullopt;
    }
    return dir;
}

bool write_private(const std::filesystem::path& file, const std::string& text, std::string* why)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out && why)
        *why = path_utf8(file);
    return static_cast<bool>(out);
}

std::optional<std::string> read_private(const std::filesystem::path& file, std::size_t limit)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

bool process_alive(long)
{
    return false;  // on Windows the simulator joins ports the platform lists already
}

}  // namespace sim_platform

}  // namespace lora
