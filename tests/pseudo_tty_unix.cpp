/*
 * Backs each Pty with a pair from openpty: the test reads and writes the master, while a program
 * opens the slave by its path. PtyLink's thread polls two masters and carries bytes between them,
 * passing a's through forward() and first writing out delayed chunks that are due. Reads wait in
 * poll, so a silent line yields empty Bytes after the wait.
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

// a simulator makes pseudo-terminals of its own here: nothing to reserve
struct SimulatorPorts::Leases {};

SimulatorPorts::SimulatorPorts() = default;
SimulatorPorts::~SimulatorPorts() = default;

struct Pty::Native {
    int master = -1;
    int slave = -1;  // held open, so the device side stays while no device has it open
};

Pty::Pty() : native_(std::make_unique<Native>())
{
    termios tio{};
    // Raw mode keeps the terminal layer from echoing bytes or translating line ends, so binary
    // data crosses unchanged.
    cfmakeraw(&tio);
    char name[256] = {};
    if (openpty(&native_->master, &native_->slave, name, &tio, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    name_ = name;
}

Pty::~Pty()
{
    close_master();
    if (native_->slave >= 0)
        ::close(native_->slave);
}

void Pty::write(BytesView data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // A write may take only part of the data, so the loop resumes at `done`.
        const ssize_t n = ::write(native_->master, data.data() + done, data.size() - done);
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
    pollfd p{native_->master, POLLIN, 0};
    // A timeout and a poll error both come back as empty Bytes.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
        return {};
    char buf[4096];
    const ssize_t n = ::read(native_->master, buf, std::min(sizeof buf, max));
    return n > 0 ? Bytes(buf, static_cast<std::size_t>(n)) : Bytes();
}

bool Pty::close_master()
{
    if (native_->master >= 0)
        ::close(native_->master);
    // Lets the destructor call this again after a test has, without closing a descriptor number
    // that may since have been reused.
    native_->master = -1;
    return true;
}

void PtyLink::relay()
{
    while (!stop_) {
        // The poll below lasts no longer than the time to the next delayed chunk, 20 ms at most.
        const auto wait = write_due(std::chrono::milliseconds(20));
        pollfd p[2] = {{a_.native_->master, POLLIN, 0}, {b_.native_->master, POLLIN, 0}};
        if (::poll(p, 2, static_cast<int>(wait.count())) <= 0)
            continue;
        char buf[4096];
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::read(a_.native_->master, buf, sizeof buf);
            if (n > 0)
                forward(Bytes(buf, static_cast<std::size_t>(n)));
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = ::read(b_.native_->master, buf, sizeof buf);
            // The way back from b to a has neither filter nor delay.
            if (n > 0)
                a_.write(Bytes(buf, static_cast<std::size_t>(n)));
        }
    }
}

}  // namespace lora::test
