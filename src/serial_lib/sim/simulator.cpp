#include "serial_lib/sim/simulator.h"

#include "serial_lib/base/fine_timer.h"

#include "serial_lib/base/thread_safe_queue.h"
#include "serial_lib/device/serial_device.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace lora {

namespace {

class PortSimulator : public Simulator {
public:
    PortSimulator(const LoraSimConfig& config, const std::string& a, const std::string& b)
        : model_(config)
    {
        for (int side = 0; side < 2; ++side) {
            ports_[static_cast<std::size_t>(side)] = std::make_unique<SerialDevice>(
                side == 0 ? a : b, config.baud, [this, side](const Bytes& chunk) { incoming_.push({side, chunk}); });
        }
        for (auto& port : ports_)
            port->open();
    }

    std::string port_a() const override { return ports_[0]->port(); }
    std::string port_b() const override { return ports_[1]->port(); }

    void run(const std::atomic<bool>& stop, const Tick& tick) override
    {
        // the modules' timing is the point: the system's timer must not round it (Windows)
        FineTimerScope fine_timer;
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
        if (tick)
            tick(model_);  // the final state
    }

private:
    LoraLinkModel model_;
    SimClock clock_;
    ThreadSafeQueue<std::pair<int, Bytes>> incoming_;
    std::array<std::unique_ptr<SerialDevice>, 2> ports_;
};

}  // namespace

std::unique_ptr<Simulator> make_port_simulator(const LoraSimConfig& config, const std::string& a,
                                               const std::string& b)
{
    return std::make_unique<PortSimulator>(config, a, b);
}

}  // namespace lora
