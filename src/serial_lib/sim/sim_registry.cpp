#include "serial_lib/sim/sim_registry.h"

#include "serial_lib/base/link_error.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/sim/builtin_ports.h"
#include "serial_lib/sim/sim_registry_platform.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <system_error>

namespace lora {

namespace {

std::string file_name_of(long pid)
{
    return std::to_string(pid) + ".ports";
}

std::string format_ports(const std::vector<PublishedPort>& ports)
{
    std::string text;
    for (const PublishedPort& p : ports)
        text += p.name + '\t' + p.description + (p.end.empty() ? "" : '\t' + p.end) +
                (p.end.empty() || p.replay.empty() ? "" : '\t' + p.replay) + '\n';
    return text;
}

// "name<TAB>description" or "name<TAB><TAB>end[<TAB>replay]", as format_ports wrote them for the
// process `pid`
std::vector<PublishedPort> parse_ports(const std::string& text, long pid)
{
    std::vector<PublishedPort> ports;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            continue;
        PublishedPort p{line.substr(0, tab), line.substr(tab + 1), {}, {}};
        if (const auto second = p.description.find('\t'); second != std::string::npos) {
            p.end = p.description.substr(second + 1);
            if (const auto third = p.end.find('\t'); third != std::string::npos) {
                p.replay = p.end.substr(third + 1);
                p.end.resize(third);
            }
            p.description = p.replay.empty()
                                ? fill(ltr("link", "模擬器 %1 (pid %2)"), {p.end, std::to_string(pid)})
                                : fill(ltr("link", "模擬器 %1 (pid %2), 重播%3"), {p.end, std::to_string(pid), p.replay});
        }
        ports.push_back(std::move(p));
    }
    return ports;
}

// the folder, or absent when it cannot be used: for those who only read it or tidy it
std::optional<std::filesystem::path> readable_registry_dir()
{
    try {
        return sim_registry_dir();
    } catch (const LinkLibraryError&) {
        return std::nullopt;
    }
}

}  // namespace

std::filesystem::path sim_registry_dir()
{
    std::filesystem::path dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        dir = utf8_path(runtime) / "lora-uart-sim";
    else
        dir = sim_platform::fallback_dir();
    return sim_platform::usable_dir(dir);
}

void publish_sim_ports(const std::vector<PublishedPort>& ports)
{
    const std::filesystem::path file = sim_registry_dir() / file_name_of(current_pid());
    const std::filesystem::path temp = std::filesystem::path(file).concat(".tmp");
    sim_platform::write_private(temp, format_ports(ports));
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);  // replaces whatever stood there, links included
    if (ec)
        throw LinkLibraryError(LinkFault::not_writable, FaultPlace::file, path_utf8(file), ec.message());
}

void unpublish_sim_ports()
{
    const auto dir = readable_registry_dir();
    if (!dir)
        return;
    std::error_code ec;
    std::filesystem::remove(*dir / file_name_of(current_pid()), ec);
}

std::vector<PublishedPort> published_sim_ports()
{
    const auto dir = readable_registry_dir();
    if (!dir)
        return {};
    std::vector<std::pair<long, std::vector<PublishedPort>>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(*dir, ec)) {
        if (entry.path().extension() != ".ports")
            continue;
        long pid = 0;
        try {
            pid = std::stol(path_utf8(entry.path().stem()));
        } catch (const std::exception&) {
            continue;
        }
        std::error_code type_ec;
        if (!entry.is_symlink(type_ec) && !entry.is_regular_file(type_ec))
            continue;  // a FIFO, a device or a folder is no ports file
        if (!sim_platform::process_alive(pid)) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
            continue;
        }
        if (auto text = sim_platform::read_private(entry.path(), MAX_PORTS_FILE))
            found.emplace_back(pid, parse_ports(*text, pid));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PublishedPort> all;
    for (auto& [pid, ports] : found)
        all.insert(all.end(), ports.begin(), ports.end());
    return all;
}

std::optional<std::string> replay_between(const std::string& tx, const std::string& rx)
{
    // the built-in pair, replaying
    if (builtin_port_side(tx) && builtin_port_side(rx)) {
        std::string replay = builtin_running_replay();
        if (replay.empty())
            return std::nullopt;
        return replay;
    }
    for (const PublishedPort& p : published_sim_ports())
        if (!p.replay.empty() && (p.name == tx || p.name == rx))
            return p.replay;
    return std::nullopt;
}

}  // namespace lora
