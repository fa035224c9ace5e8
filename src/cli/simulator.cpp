#include "simulator.h"

#include "serial_lib/thread_safe_queue.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#define LORA_HAVE_PTY 1
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#endif

namespace lora::cli {

namespace {

class Clock {
public:
    double now() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

#ifdef LORA_HAVE_PTY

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
        double next_tick = 0;
        while (!stop) {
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
            for (const auto& d : model_.advance(now))
                write_all(ends_[d.side].master, d.data);
            if (tick && now >= next_tick) {
                tick(model_);
                next_tick = now + 0.5;
            }
        }
    }

private:
    struct End {
        int master = -1;
        int slave = -1;  // kept open so the master never sees a hang-up between users
        std::string name;
    };

    static void write_all(int fd, const Bytes& data)
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return;  // nobody reads this port and its buffer is full: the bytes are lost
        }
    }

    LoraLinkModel model_;
    Clock clock_;
    std::array<End, 2> ends_;
};

#endif

class PortSimulator : public Simulator {
public:
    PortSimulator(const LoraSimConfig& config, const std::string& a, const std::string& b)
        : model_(config)
    {
        for (int side = 0; side < 2; ++side) {
            ports_[static_cast<std::size_t>(side)] = std::make_unique<SerialPair>(
                side == 0 ? a : b, config.baud, "TX", 0.5, 2.0,
                [this, side](const Bytes& chunk) { incoming_.push({side, chunk}); });
        }
        for (auto& port : ports_)
            port->open();
    }

    std::string port_a() const override { return ports_[0]->port(); }
    std::string port_b() const override { return ports_[1]->port(); }

    void run(const std::atomic<bool>& stop, const Tick& tick) override
    {
        double next_tick = 0;
        while (!stop) {
            double now = clock_.now();
            double wait = 0.05;
            if (const auto next = model_.next_event())
                wait = std::clamp(*next - now, 0.0, 0.05);
            if (auto item = incoming_.pop_for(std::chrono::duration<double>(wait)))
                model_.uart_in(item->first, item->second, clock_.now());
            now = clock_.now();
            for (const auto& d : model_.advance(now)) {
                try {
                    ports_[static_cast<std::size_t>(d.side)]->send(d.data);
                } catch (const std::exception&) {
                    // the far port is gone: what it would have received is lost, as on air
                }
            }
            if (tick && now >= next_tick) {
                tick(model_);
                next_tick = now + 0.5;
            }
        }
    }

private:
    LoraLinkModel model_;
    Clock clock_;
    ThreadSafeQueue<std::pair<int, Bytes>> incoming_;
    std::array<std::unique_ptr<SerialPair>, 2> ports_;
};

}  // namespace

bool pty_simulator_available()
{
#ifdef LORA_HAVE_PTY
    return true;
#else
    return false;
#endif
}

std::unique_ptr<Simulator> make_pty_simulator(const LoraSimConfig& config)
{
#ifdef LORA_HAVE_PTY
    return std::make_unique<PtySimulator>(config);
#else
    (void)config;
    throw std::runtime_error("this platform has no pseudo-terminals: give two existing ports with --ports A B");
#endif
}

std::unique_ptr<Simulator> make_port_simulator(const LoraSimConfig& config, const std::string& a,
                                               const std::string& b)
{
    return std::make_unique<PortSimulator>(config, a, b);
}

}  // namespace lora::cli
