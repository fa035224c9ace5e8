#pragma once

// Runs the LoRa module-pair model between two serial endpoints, in real time.

#include "serial_lib/base/thread_safe_queue.h"
#include "serial_lib/model/lora_model.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace lora {

// the simulators' time: seconds since the simulator started
class SimClock {
public:
    double now() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// bytes a host wrote to module `first`
using HostWrite = std::pair<int, Bytes>;

// One step of the model in real time: waits for the next write in `incoming` or the model's next
// event (at most 50 ms), gives the model what came, and hands `deliver` what the modules put out
// by then; returns the time it got to on `clock`. The simulators and the built-in pair run on it.
double step_model(LoraLinkModel& model, const SimClock& clock, ThreadSafeQueue<HostWrite>& incoming,
                  const std::function<void(const LoraLinkModel::Delivery&)>& deliver);

class Simulator {
public:
    using Tick = std::function<void(const LoraLinkModel&)>;

    virtual ~Simulator() = default;

    // the two ports a user opens, one per simulated module
    virtual std::string port_a() const = 0;
    virtual std::string port_b() const = 0;

    // runs until `stop` is set; `tick` sees the model about every 500 ms and once at the end,
    // on this thread
    virtual void run(const std::atomic<bool>& stop, const Tick& tick = {}) = 0;
};

// A simulator's run, written once: `step` (one step of the model, returning the time it got to)
// until `stop` is set, with the system's fine timer held; `tick` sees `model` about every 500 ms
// and once at the end
void run_steps(const std::atomic<bool>& stop, const Simulator::Tick& tick, const LoraLinkModel& model,
               const std::function<double()>& step);

// Two pseudo-terminals made by the simulator itself (Linux, macOS): their device paths are the
// ports to open.
std::unique_ptr<Simulator> make_pty_simulator(const LoraSimConfig& config);

// Two existing ports (a virtual null-modem pair's far ends, for instance on Windows), joined
// through the model.
std::unique_ptr<Simulator> make_port_simulator(const LoraSimConfig& config, const std::string& a,
                                               const std::string& b);

bool pty_simulator_available();

}  // namespace lora
