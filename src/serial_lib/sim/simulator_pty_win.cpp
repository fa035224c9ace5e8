#include "serial_lib/sim/simulator.h"

#include <stdexcept>

namespace lora {

bool pty_simulator_available()
{
    return false;
}

std::unique_ptr<Simulator> make_pty_simulator(const LoraSimConfig&)
{
    throw std::runtime_error("this platform has no pseudo-terminals: give two existing ports with --ports A B");
}

}  // namespace lora
