#pragma once

// How a run ended, said one way for every run (packet test, file transfer, sweep): the fronts
// put it into words and the command line maps it to its exit status.

#include <string>

namespace lora {

enum class RunEnd {
    running,      // not ended yet
    finished,     // it ran to its end (whatever it found)
    stopped,      // the user stopped it
    send_failed,  // the TX device could not send
    rx_failed,    // the RX device stopped delivering
};

struct RunOutcome {
    RunEnd end = RunEnd::running;
    std::string fault;  // the device's own text, for send_failed and rx_failed

    bool device_failed() const { return end == RunEnd::send_failed || end == RunEnd::rx_failed; }
};

// the phase a run is in, as its reports show it
enum class RunPhase {
    settling,  // waiting for the RX line to go quiet
    sending,
    tail,      // the sending is over; what is on its way is still waited for
    finished,
};

}  // namespace lora
