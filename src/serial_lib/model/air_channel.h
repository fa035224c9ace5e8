#pragma once

// What the air does to each radio packet: whether it is lost on the way, how long beyond its own
// time on the air it takes to land, and how strong it arrives. The module model asks its channel
// once for every packet a module airs; the channel a configuration names by default is the link
// budget's (independent losses, the strength the path loss, shadowing and fading give, packets
// near the sensitivity often not received). Other channels follow a fitted model or a recorded run.

#include "serial_lib/model/link_budget.h"
#include "serial_lib/radio/lora_radio.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>

namespace lora {

// one radio packet a module put on the air, on the model's clock (seconds)
struct AiredPacket {
    int side = 0;              // the module that aired it
    std::uint64_t index = 0;   // its number among the packets that module aired, from 0
    double air_start = 0.0;
    double air_end = 0.0;
    double since_first = 0.0;  // air_start − the air start of that module's first packet
    std::size_t bytes = 0;
};

// what became of it
struct AirFate {
    bool lost = false;
    bool weak = false;               // lost because it arrived below the receiver's sensitivity
    bool damaged = false;            // arrives at its size with a bit of it wrong
    double extra_delay = 0.0;        // seconds after its air end before the far module has it
    std::optional<double> rssi_dbm;  // its strength at the far module, where the channel knows it
};

// A channel is a value: copying a configuration copies its channel and whatever state it keeps,
// so every model starts from the channel as it was given. The decision draws from the model's
// own random numbers, so a seed repeats a run.
class AirChannel {
public:
    using Decide = std::function<AirFate(const AiredPacket&, std::mt19937_64&)>;

    AirChannel() = default;  // none: the model uses the link budget's
    explicit AirChannel(Decide decide) : decide_(std::move(decide)) {}

    explicit operator bool() const { return static_cast<bool>(decide_); }
    AirFate operator()(const AiredPacket& packet, std::mt19937_64& rng) { return decide_(packet, rng); }

private:
    Decide decide_;
};

// the channel of a link budget: each packet lost with probability `loss`, else given the
// budget's strength, and lost as too weak as often as that strength lies below the radio's
// sensitivity
AirChannel link_budget_channel(double loss, const LinkBudget& budget, const LoraRadio& radio);

}  // namespace lora
