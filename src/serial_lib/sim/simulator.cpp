#include "serial_lib/sim/simulator.h"

#include "serial_lib/base/fine_timer.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/thread_safe_queue.h"
#include "serial_lib/device/port_backend.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace lora {

double step_model(LoraLinkModel& model, const SimClock& clock, ThreadSafeQueue<HostWrite>& incoming,
                  const std::function<void(const LoraLinkModel::Delivery&)>& deliver)
{
    double wait = 0.05;
    if (const auto next = model.next_event())
        wait = std::clamp(*next - clock.now(), 0.0, 0.05);
    if (auto item = incoming.pop_for(std::chrono::duration<double>(wait)))
        model.uart_in(item->first, item->second, clock.now());
    const double now = clock.now();
    for (const LoraLinkModel::Delivery& d : model.advance(now))
        deliver(d);
    return now;
}

namespace {

class PortSimulator : public Simulator {
public:
    PortSimulator(const LoraSimConfig& config, const std::string& a, const std::string& b)
        : model_(config), names_{a, b}
    {
        for (int side = 0; side < 2; ++side) {
            const std::string& name = names_[static_cast<std::size_t>(side)];
            auto& port = ports_[static_cast<std::size_t>(side)];
            port = make_port_backend(name);
            PortBackend::Events events;
            events.chunk = [this, side](Bytes chunk) { incoming_.push({side, std::move(chunk)}); };
            events.lost = [](const std::string&) {};  // its sends fail from then on: lost, as on air
            try {
                port->open(config.baud, OPEN_TIME_LIMIT, never_cancelled_, std::move(events));
            } catch (const std::exception& e) {
                throw open_failed(name, e);
            }
        }
    }

    std::string port_a() const override { return names_[0]; }
    std::string port_b() const override { return names_[1]; }

    void run(const std::atomic<bool>& stop, const Tick& tick) override
    {
        run_steps(stop, tick, model_, [this] {
            return step_model(model_, clock_, incoming_, [this](const LoraLinkModel::Delivery& d) {
                try {
                    ports_[static_cast<std::size_t>(d.side)]->write(d.data, WRITE_TIMEOUT);
                } catch (const std::exception&) {
                    // the far port is gone: what it would have received is lost, as on air
                }
            });
        });
    }

private:
    // a port's driver gets as long as a device's does, and a write to the far host as long
    static constexpr double OPEN_TIME_LIMIT = 5.0;
    static constexpr double WRITE_TIMEOUT = 2.0;

    LoraLinkModel model_;
    SimClock clock_;
    ThreadSafeQueue<HostWrite> incoming_;
    const std::array<std::string, 2> names_;
    const std::atomic<bool> never_cancelled_{false};
    std::array<std::unique_ptr<PortBackend>, 2> ports_;
};

}  // namespace

void run_steps(const std::atomic<bool>& stop, const Simulator::Tick& tick, const LoraLinkModel& model,
               const std::function<double()>& step)
{
    // the modules' timing is the point: the system's timer must not round it (Windows)
    FineTimerScope fine_timer;
    double next_tick = 0;
    while (!stop) {
        const double now = step();
        if (tick && now >= next_tick) {
            tick(model);
            next_tick = now + 0.5;
        }
    }
    if (tick)
        tick(model);  // the final state
}

std::unique_ptr<Simulator> make_port_simulator(const LoraSimConfig& config, const std::string& a,
                                               const std::string& b)
{
    return std::make_unique<PortSimulator>(config, a, b);
}

}  // namespace lora
