#include "serial_lib/sim/sim_registry_platform.h"

#include "serial_lib/sim/sim_registry.h"

#include "serial_lib/base/fd_write.h"
#include "serial_lib/base/link_error.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8_path.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lora {

long current_pid()
{
    return static_cast<long>(::getpid());
}

namespace sim_platform {

std::filesystem::path fallback_dir()
{
    return std::filesystem::temp_directory_path() / ("lora-uart-sim-" + std::to_string(::getuid()));
}

std::filesystem::path usable_dir(const std::filesystem::path& dir)
{
    // a shared /tmp: the name is predictable, so whatever stands there must be checked, not trusted
    auto refuse = [&](LinkFault kind, const std::string& reason) {
        return LinkLibraryError(kind, FaultPlace::folder, path_utf8(dir), reason);
    };
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw refuse(LinkFault::cannot_create, std::strerror(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        throw refuse(LinkFault::not_readable, std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw refuse(LinkFault::not_trusted, ltr("link", "不是資料夾(可能是連結)"));
    if (st.st_uid != ::getuid())
        throw refuse(LinkFault::not_trusted, ltr("link", "擁有者不是目前的使用者"));
    if ((st.st_mode & 077) != 0)
        throw refuse(LinkFault::not_trusted, ltr("link", "群組或其他使用者有存取權限"));
    return dir;
}

void write_private(const std::filesystem::path& file, const std::string& text)
{
    auto create = [&file] { return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); };
    int fd = create();
    if (fd < 0 && errno == EEXIST) {
        ::unlink(file.c_str());  // removes a link itself, never its target
        fd = create();
    }
    if (fd < 0)
        throw LinkLibraryError(LinkFault::cannot_create, FaultPlace::file, path_utf8(file), std::strerror(errno));
    const FdWritten written = write_what_fits(fd, text);
    ::close(fd);
    if (written.bytes < text.size()) {
        ::unlink(file.c_str());
        throw LinkLibraryError(LinkFault::not_writable, FaultPlace::file, path_utf8(file), ltr("link", "寫入失敗"));
    }
}

std::optional<std::string> read_private(const std::filesystem::path& file, std::size_t limit)
{
    // without following links or blocking (a FIFO planted there would hang a plain open)
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
        std::string buf(limit, '\0');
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

bool process_alive(long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace sim_platform

}  // namespace lora
