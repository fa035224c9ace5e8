#pragma once

// What a run needs of the two modules, and nothing more: a clock, sends through the TX module
// with the moments they began and ended, and the chunks the RX module delivers, each stamped
// with its arrival. Devices (DeviceLink) and the module model on a virtual clock (ModelLink)
// both provide it, so one run serves the window, the command line and the model alike.

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/stamp.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lora {

struct StampedChunk {
    Stamp arrival;
    Bytes data;
    // bytes the link could not keep just before this chunk, because more waited to be evaluated
    // than it holds: they came, but nobody looked at them (0 when none)
    std::uint64_t unevaluated_before = 0;
};

struct SendStamps {
    double begin = 0.0;  // on the link's clock, when the send began
    Stamp end;           // when the bytes had left the driver
};

class Link {
public:
    virtual ~Link() = default;

    // the link's clock: monotonic seconds, with the wall clock beside
    virtual Stamp now() = 0;

    // writes the bytes through the TX module; returns once they left the driver, and throws
    // (std::exception with the reason) when they could not be sent
    virtual SendStamps send(BytesView data) = 0;

    // The next chunk received, oldest first: waits for it until `deadline` on the link's clock,
    // and returns nothing when none came by then or when wake() was called. A receive whose
    // deadline has passed takes only what is already there. A now() after a receive returned
    // nothing has seen every chunk that arrived before it.
    virtual std::optional<StampedChunk> receive(double deadline) = 0;

    // makes a receive() under way return (from any thread)
    virtual void wake() = 0;

    // drops what the RX module holds and what waits to be received
    virtual void discard_input() = 0;

    // Takes in what the RX module has handed the computer by now, and returns once it waits to be
    // received: a quiet line is judged after it, so a reader held up by a busy computer is never
    // taken for a line that went quiet.
    virtual void catch_up() {}

    // the newest arrival at RX on the link's clock, 0 before any
    virtual double last_arrival() const = 0;

    // why the RX module no longer delivers; absent while it does
    virtual std::optional<std::string> rx_failure() const = 0;

    // The arrival of the oldest chunk that waits to be received, absent when none waits: what
    // has been evaluated reaches up to that moment, whatever the clock says now. Time-outs and
    // quiet checks go by it (evaluated_until), not by the moment they are made.
    virtual std::optional<double> oldest_waiting() const { return std::nullopt; }
    // every byte the link could not keep since it was made (it holds a bounded amount waiting
    // to be evaluated): never evaluated, neither received nor lost
    virtual std::uint64_t unevaluated_bytes() const { return 0; }
    // the baud rate of the RX module's UART, 0 when the link does not know it
    virtual int rx_baud() const { return 0; }
};

// how far what has been evaluated reaches on the link's clock: up to the oldest chunk still
// waiting, or now when none waits
double evaluated_until(Link& link);

// "電腦跟不上: 丟掉 N bytes 未評估": bytes that came faster than the PC evaluated them and were
// dropped unseen (neither received nor lost)
std::string format_unevaluated(std::uint64_t bytes);

}  // namespace lora
