#include "sim_registry.h"

#include "utf8_path.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <csignal>
#include <cerrno>
#include <unistd.h>
#endif

namespace lora {

namespace {

bool process_alive(long pid)
{
#ifdef _WIN32
    (void)pid;
    return false;  // on Windows the simulator joins ports the platform lists already
#else
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#endif
}

std::filesystem::path own_file()
{
    return sim_registry_dir() / (std::to_string(current_pid()) + ".ports");
}

}  // namespace

long current_pid()
{
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

std::filesystem::path sim_registry_dir()
{
    std::filesystem::path dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        dir = utf8_path(runtime) / "lora-uart-sim";
    else {
#ifdef _WIN32
        dir = std::filesystem::temp_directory_path() / "lora-uart-sim";
#else
        dir = std::filesystem::temp_directory_path() / ("lora-uart-sim-" + std::to_string(::getuid()));
#endif
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    return dir;
}

void publish_sim_ports(const std::vector<PublishedPort>& ports)
{
    const auto file = own_file();
    const auto temp = std::filesystem::path(file).concat(".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const PublishedPort& p : ports)
            out << p.name << '\t' << p.description << '\n';
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
}

void unpublish_sim_ports()
{
    std::error_code ec;
    std::filesystem::remove(own_file(), ec);
}

std::vector<PublishedPort> published_sim_ports()
{
    std::vector<std::pair<long, std::vector<PublishedPort>>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sim_registry_dir(), ec)) {
        if (entry.path().extension() != ".ports")
            continue;
        long pid = 0;
        try {
            pid = std::stol(path_utf8(entry.path().stem()));
        } catch (const std::exception&) {
            continue;
        }
        if (!process_alive(pid)) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
            continue;
        }
        std::vector<PublishedPort> ports;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const auto tab = line.find('\t');
            if (tab == std::string::npos || tab == 0)
                continue;
            ports.push_back({line.substr(0, tab), line.substr(tab + 1)});
        }
        found.emplace_back(pid, std::move(ports));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PublishedPort> all;
    for (auto& [pid, ports] : found)
        all.insert(all.end(), ports.begin(), ports.end());
    return all;
}

}  // namespace lora
