#include "serial_lib/sim/simulator.h"

#include "serial_lib/base/fd_write.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>
#ifdef __APPLE__
#include <util.h>
#else
#include <pty.h>
#endif

namespace lora {

namespace {

class PtySimulator : public Simulator {
public:
    explicit PtySimulator(const LoraSimConfig& config) : model_(config)
    {
        for (auto& end : ends_) {
            termios tio{};
            cfmakeraw(&tio);
            char name[256] = {};
            if (openpty(&end.master, &end.slave, name, &tio, nullptr) != 0)
                throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
            end.name = name;
            fcntl(end.master, F_SETFL, fcntl(end.master, F_GETFL) | O_NONBLOCK);
        }
    }

    ~PtySimulator() override
    {
        for (auto& end : ends_) {
            ::close(end.master);
            ::close(end.slave);
        }
    }

    std::string port_a() const override { return ends_[0].name; }
    std::string port_b() const override { return ends_[1].name; }

    void run(const std::atomic<bool>& stop, const Tick& tick) override
    {
        run_steps(stop, tick, model_, [this] { return step(); });
    }

private:
    struct End {
        int master = -1;
        int slave = -1;  // kept open so the master never sees a hang-up between users
        std::string name;
    };

    // waits for a host's bytes or the model's next event (at most 50 ms), gives the model what
    // came and the hosts what the modules put out; returns the time it got to
    double step()
    {
        double now = clock_.now();
        int timeout_ms = 50;
        if (const auto next = model_.next_event())
            timeout_ms = std::clamp(static_cast<int>((*next - now) * 1000.0), 0, 50);
        pollfd p[2] = {{ends_[0].master, POLLIN, 0}, {ends_[1].master, POLLIN, 0}};
        ::poll(p, 2, timeout_ms);
        now = clock_.now();
        for (int side = 0; side < 2; ++side) {
            if (!(p[side].revents & POLLIN))
                continue;
            char buf[4096];
            const ssize_t n = ::read(ends_[side].master, buf, sizeof buf);
            if (n > 0)
                model_.uart_in(side, BytesView(buf, static_cast<std::size_t>(n)), now);
        }
        // what the far host does not read in time is lost, once the pseudo-terminal's buffer is full
        for (const auto& d : model_.advance(now))
            write_what_fits(ends_[d.side].master, d.data);
        return now;
    }

    LoraLinkModel model_;
    SimClock clock_;
    std::array<End, 2> ends_;
};

}  // namespace

bool pty_simulator_available()
{
    return true;
}

std::unique_ptr<Simulator> make_pty_simulator(const LoraSimConfig& config)
{
    return std::make_unique<PtySimulator>(config);
}

}  // namespace lora
