#include "pseudo_tty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace lora::test {

Pty::Pty()
{
    termios tio{};
    cfmakeraw(&tio);
    char name[256] = {};
    if (openpty(&master_, &slave_, name, &tio, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    name_ = name;
}

Pty::~Pty()
{
    close_master();
    if (slave_ >= 0)
        ::close(slave_);
}

void Pty::write(BytesView data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(master_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

Bytes Pty::read(std::size_t count, std::chrono::milliseconds timeout)
{
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Bytes Pty::read_until_quiet(std::chrono::milliseconds quiet)
{
    Bytes out;
    while (true) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
            return out;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

Bytes Pty::read_some(std::chrono::milliseconds wait)
{
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
        return {};
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    return n > 0 ? Bytes(buf, static_cast<std::size_t>(n)) : Bytes();
}

bool Pty::close_master()
{
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    return true;
}

PtyLink::PtyLink(Filter a_to_b) : filter_(std::move(a_to_b)), thread_([this] { relay(); }) {}

PtyLink::~PtyLink()
{
    stop_ = true;
    thread_.join();
}

void PtyLink::relay()
{
    while (!stop_) {
        pollfd p[2] = {{a_.master_, POLLIN, 0}, {b_.master_, POLLIN, 0}};
        if (::poll(p, 2, 20) <= 0)
            continue;
        char buf[4096];
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::read(a_.master_, buf, sizeof buf);
            if (n > 0) {
                Bytes chunk(buf, static_cast<std::size_t>(n));
                if (filter_)
                    chunk = filter_(std::move(chunk));
                if (!chunk.empty())
                    b_.write(chunk);
            }
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = ::read(b_.master_, buf, sizeof buf);
            if (n > 0)
                a_.write(Bytes(buf, static_cast<std::size_t>(n)));
        }
    }
}

}  // namespace lora::test
