/*
 * Pseudo-terminal pairs for the tests, and a relay that joins two of them like a cable. A Pty
 * holds both ends: its methods read and write the master, while name_ keeps the slave's path for
 * whoever opens it as a terminal. The relay loop polls both masters, passing what arrives from a_
 * to forward() and what arrives from b_ straight to a_.
 */
#include "pseudo_tty.h"

#include <algorithm>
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
    // Raw mode turns off echo, line editing and newline translation, so binary data passes
    // unchanged.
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
    // write may accept only part of the data, so the loop goes on from `done`.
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

Bytes Pty::read_some(std::chrono::milliseconds wait, std::size_t max)
{
    pollfd p{master_, POLLIN, 0};
    // A timeout and a poll error both give empty Bytes.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
        return {};
    char buf[4096];
    const ssize_t n = ::read(master_, buf, std::min(sizeof buf, max));
    return n > 0 ? Bytes(buf, static_cast<std::size_t>(n)) : Bytes();
}

bool Pty::close_master()
{
    if (master_ >= 0)
        ::close(master_);
    // Keeps a second call, or the destructor, from closing the descriptor twice.
    master_ = -1;
    return true;
}

void PtyLink::relay()
{
    while (!stop_) {
        const auto wait = write_due(std::chrono::milliseconds(20));
        pollfd p[2] = {{a_.master_, POLLIN, 0}, {b_.master_, POLLIN, 0}};
        if (::poll(p, 2, static_cast<int>(wait.count())) <= 0)
            continue;
        char buf[4096];
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::read(a_.master_, buf, sizeof buf);
            if (n > 0)
                forward(Bytes(buf, static_cast<std::size_t>(n)));
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = ::read(b_.master_, buf, sizeof buf);
            if (n > 0)
                a_.write(Bytes(buf, static_cast<std::size_t>(n)));
        }
    }
}

}  // namespace lora::test
