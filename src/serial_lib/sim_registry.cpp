#include "sim_registry.h"
#include "texts.h"

#include "utf8_path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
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

std::string file_name_of(long pid)
{
    return std::to_string(pid) + ".ports";
}

std::string format_ports(const std::vector<PublishedPort>& ports)
{
    std::string text;
    for (const PublishedPort& p : ports)
        text += p.name + '\t' + p.description + '\n';
    return text;
}

std::vector<PublishedPort> parse_ports(const std::string& text)
{
    std::vector<PublishedPort> ports;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            continue;
        ports.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return ports;
}

#ifndef _WIN32

// reads a regular file without following links or blocking (a FIFO planted there would hang a
// plain open), at most MAX_PORTS_FILE bytes
std::optional<std::string> read_regular(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
        std::string buf(MAX_PORTS_FILE, '\0');
        std::size_t have = 0;
        while (have < buf.size()) {
            const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
            if (n <= 0)
                break;
            have += static_cast<std::size_t>(n);
        }
        buf.resize(have);
        text = std::move(buf);
    }
    ::close(fd);
    return text;
}

#endif

}  // namespace

long current_pid()
{
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

std::optional<std::filesystem::path> sim_registry_dir(std::string* why)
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
#ifdef _WIN32
    // the user's own temporary folder
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        if (why)
            *why = path_utf8(dir) + ": " + ec.message();
        return std::nullopt;
    }
    return dir;
#else
    // a shared /tmp: the name is predictable, so whatever stands there must be checked, not trusted
    auto refuse = [&](const std::string& reason) -> std::optional<std::filesystem::path> {
        if (why)
            *why = path_utf8(dir) + ": " + reason;
        return std::nullopt;
    };
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse(std::strerror(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return refuse(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return refuse(ltr("link", "不是資料夾(可能是連結)"));
    if (st.st_uid != ::getuid())
        return refuse(ltr("link", "擁有者不是目前的使用者"));
    if ((st.st_mode & 077) != 0)
        return refuse(ltr("link", "群組或其他使用者有存取權限"));
    return dir;
#endif
}

bool publish_sim_ports(const std::vector<PublishedPort>& ports, std::string* why)
{
    const auto dir = sim_registry_dir(why);
    if (!dir)
        return false;
    const std::filesystem::path file = *dir / file_name_of(current_pid());
    const std::filesystem::path temp = std::filesystem::path(file).concat(".tmp");
    const std::string text = format_ports(ports);
#ifdef _WIN32
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
    }
#else
    auto create = [&temp] {
        return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    };
    int fd = create();
    if (fd < 0 && errno == EEXIST) {
        ::unlink(temp.c_str());  // removes a link itself, never its target
        fd = create();
    }
    if (fd < 0) {
        if (why)
            *why = path_utf8(temp) + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done < text.size()) {
        ::unlink(temp.c_str());
        if (why)
            *why = path_utf8(temp) + ": " + ltr("link", "寫入失敗");
        return false;
    }
#endif
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);  // replaces whatever stood there, links included
    if (ec && why)
        *why = path_utf8(file) + ": " + ec.message();
    return !ec;
}

void unpublish_sim_ports()
{
    const auto dir = sim_registry_dir();
    if (!dir)
        return;
    std::error_code ec;
    std::filesystem::remove(*dir / file_name_of(current_pid()), ec);
}

std::vector<PublishedPort> published_sim_ports()
{
    const auto dir = sim_registry_dir();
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
        if (!process_alive(pid)) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
            continue;
        }
#ifdef _WIN32
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text(MAX_PORTS_FILE, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        found.emplace_back(pid, parse_ports(text));
#else
        if (auto text = read_regular(entry.path()))
            found.emplace_back(pid, parse_ports(*text));
#endif
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PublishedPort> all;
    for (auto& [pid, ports] : found)
        all.insert(all.end(), ports.begin(), ports.end());
    return all;
}

}  // namespace lora
