/*
 * Mounts a one-file FUSE file system in a fresh temporary folder and plays its server, so that an
 * open of that file blocks like a driver that hangs. The constructor mounts and then starts a
 * thread that polls the FUSE descriptor and answers the kernel's requests, but it counts an open
 * without replying to it. A setup step that fails leaves its reason in why_not_ and starts no
 * thread. The destructor joins the thread before it unmounts and closes the descriptor.
 */
#include "stalling_port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lora::test {

namespace {

constexpr std::uint64_t PORT_NODE = 2;
// Shared by all objects in the process, so two ports made by one process still differ in name.
std::atomic<int> ports_made{0};

fuse_attr attributes(std::uint64_t node)
{
    fuse_attr a{};
    a.ino = node;
    a.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0666);
    a.nlink = node == FUSE_ROOT_ID ? 2 : 1;
    a.blksize = 4096;
    return a;
}

// The kernel takes one write as one whole reply, so header and body are joined first. The caller
// passes a positive errno, which the protocol wants negated: ENOENT (2) goes out as -2.
void reply(int fd, std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0)
{
    fuse_out_header header{};
    header.len = static_cast<std::uint32_t>(sizeof header + size);
    header.error = -error;
    header.unique = unique;
    std::vector<char> out(sizeof header + size);
    std::memcpy(out.data(), &header, sizeof header);
    if (size)
        std::memcpy(out.data() + sizeof header, body, size);
    (void)::write(fd, out.data(), out.size());
}

}  // namespace

StallingPort::StallingPort()
{
    char pattern[] = "/tmp/lora-stall-XXXXXX";
    if (!::mkdtemp(pattern)) {
        why_not_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    dir_ = pattern;
    file_ = "ttyStall" + std::to_string(::getpid()) + "_" + std::to_string(++ports_made);
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why_not_ = std::string("/dev/fuse: ") + std::strerror(errno);
        ::rmdir(dir_.c_str());
        return;
    }
    char options[128];
    // rootmode is read as octal: 40000 is S_IFDIR, a folder.
    std::snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=%u,group_id=%u,allow_other", fd, ::getuid(),
                  ::getgid());
    if (::mount("lora-stall", dir_.c_str(), "fuse.lora-stall", MS_NOSUID | MS_NODEV, options) != 0) {
        why_not_ = std::string("mounting a FUSE file system: ") + std::strerror(errno) + " (needs root)";
        ::close(fd);
        ::rmdir(dir_.c_str());
        return;
    }
    // Set only once the mount stands, since the destructor takes a negative value as nothing to
    // undo, and before the thread starts, since serve() reads it.
    fd_ = fd;
    server_ = std::thread([this] { serve(); });
}

StallingPort::~StallingPort()
{
    if (fd_ < 0)
        return;
    stop_ = true;
    server_.join();
    // the open still waiting fails once the connection is gone
    ::umount2(dir_.c_str(), MNT_DETACH);
    ::close(fd_);
    ::rmdir(dir_.c_str());
}

void StallingPort::serve()
{
    std::vector<char> buf(FUSE_MIN_READ_BUFFER + (1 << 20));
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms limit lets the loop see stop_ even when no request comes.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::read(fd_, buf.data(), buf.size());
        if (n < static_cast<ssize_t>(sizeof(fuse_in_header)))
            continue;
        fuse_in_header in;
        std::memcpy(&in, buf.data(), sizeof in);
        const char* body = buf.data() + sizeof in;
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init;
            std::memcpy(&init, body, std::min(sizeof init, static_cast<std::size_t>(n) - sizeof in));
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            // Both sides settle on the lower minor: header 38 with kernel 31 gives 31.
            out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init.max_readahead;
            out.max_write = 4096;
            // a kernel older than this header takes the part it knows
            const std::size_t size = out.minor < 23 ? 24 : sizeof out;
            reply(fd_, in.unique, 0, &out, size);
            break;
        }
        case FUSE_LOOKUP: {
            // The name follows the request header as a null-terminated string.
            if (in.nodeid != FUSE_ROOT_ID || file_ != body) {
                reply(fd_, in.unique, ENOENT);
                break;
            }
            fuse_entry_out out{};
            out.nodeid = PORT_NODE;
            out.attr = attributes(PORT_NODE);
            reply(fd_, in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr = attributes(in.nodeid);
            reply(fd_, in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_OPEN:
            ++opens_;  // never answered: the driver that does not respond
            break;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            break;  // no answer expected
        default:
            // Refused at once, so that other requests do not hang as the open does.
            reply(fd_, in.unique, ENOSYS);
            break;
        }
    }
}

}  // namespace lora::test
