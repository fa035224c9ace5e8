#include "serial_lib/sim/sim_registry_platform.h"

#include "serial_lib/sim/sim_registry.h"

#include "serial_lib/base/link_error.h"
#include "serial_lib/base/utf8_path.h"

#include <fstream>
#include <process.h>
#include <windows.h>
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

std::filesystem::path usable_dir(const std::filesystem::path& dir)
{
    // the user's own temporary folder
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw LinkLibraryError(LinkFault::cannot_create, FaultPlace::folder, path_utf8(dir), ec.message());
    return dir;
}

void write_private(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw LinkLibraryError(LinkFault::not_writable, FaultPlace::file, path_utf8(file));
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

bool process_alive(long pid)
{
    // a simulator that joined two port pairs names the ends to open; the platform lists them
    // too, and the catalog shows them with what the simulator says of them
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    DWORD code = 0;
    const bool alive = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return alive;
}

}  // namespace sim_platform

}  // namespace lora
