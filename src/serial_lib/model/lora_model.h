#pragma once

// A model of a pair of UART LoRa modules in transparent mode, for running the tool without
// radios. Pure logic on a clock the caller supplies (seconds), so it is deterministic for a
// given seed and input timing; the radio and its time on air are radio/'s.

#include "serial_lib/model/air_channel.h"
#include "serial_lib/model/channel_trace.h"
#include "serial_lib/model/link_budget.h"
#include "serial_lib/protocol/rssi.h"
#include "serial_lib/base/bytes.h"
#include "serial_lib/radio/lora_radio.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lora {

struct LoraSimConfig {
    LoraRadio radio;            // a radio_problem() makes the model refuse the configuration
    int baud = 115200;          // UART of both modules (delivery time of received packets)
    double idle_gap = 0.003;    // a sub-packet is cut when the UART has been idle this long
    std::size_t sub_packet = 240;  // … or when this many bytes have been collected
    std::size_t buffer = 512;   // TX buffer: bytes collected or waiting for the air
    double loss = 0.0;          // probability that a radio packet is lost
    double ber = 0.0;           // probability that a bit of a received packet is flipped
    // an outage: the radio packets outage_first … outage_first + outage_count − 1 that module 0
    // airs (numbered from 0) are lost on the way, their air time spent all the same
    std::uint64_t outage_first = 0, outage_count = 0;
    std::uint64_t seed = 1;
    // the byte the receiving module appends behind every packet it puts out (its RSSI)
    RssiByte rssi_byte = RssiByte::off;
    LinkBudget budget;
    // what the air does to each packet; none: the link budget's channel, with `loss`
    AirChannel channel;
    // a recorded channel the packets module 0 airs go through instead of the loss, the outage
    // and the link budget: lost, damaged, held up and at the RSSI the recorded packet was
    std::shared_ptr<const ChannelTrace> replay;
};

struct LoraModuleCounters {
    std::uint64_t uart_in = 0;        // bytes taken from the host
    std::uint64_t overflow_dropped = 0;  // bytes lost because the TX buffer was full
    std::uint64_t packets_sent = 0;   // radio packets put on the air
    double air_seconds = 0.0;         // their time on the air, all together
    std::uint64_t packets_lost = 0;   // radio packets lost on the way to the other module
    std::uint64_t bits_flipped = 0;
    std::uint64_t uart_out = 0;       // bytes handed to the other host
    std::uint64_t packets_weak = 0;   // of the lost ones: too weak at the receiver
    std::uint64_t commands = 0;       // command lines the module answered itself (sim_commands.h)
};

// Two modules, 0 and 1, facing each other. Bytes a host writes to module k go over the air to
// module 1−k, whose host receives them; a command line of the modules' own (sim_commands.h)
// is answered to the host that wrote it instead, and changes the settings of both (the pair
// shares one radio) for the packets after it.
class LoraLinkModel {
public:
    explicit LoraLinkModel(LoraSimConfig config);

    // bytes the host wrote to module `side` at time `now` (times never go backwards)
    void uart_in(int side, BytesView data, double now);

    struct Delivery {
        int side;  // the module whose host receives the bytes
        Bytes data;
    };
    // advances to `now` and returns what the modules' UARTs put out by then
    std::vector<Delivery> advance(double now);

    // when something will next happen, if anything is pending
    std::optional<double> next_event() const;

    const LoraModuleCounters& counters(int side) const { return modules_[static_cast<std::size_t>(side)].counters; }
    const LoraSimConfig& config() const { return config_; }
    std::size_t buffered(int side) const;

private:
    struct Module {
        Bytes collecting;
        double last_byte = 0;
        bool heard = false;              // data came from the host (since the last command)
        bool command_candidate = false;  // `collecting` began on an idle module and may be a command
        std::deque<Bytes> queue;   // cut sub-packets waiting for the air
        std::size_t queued = 0;    // bytes in queue
        std::optional<Bytes> on_air;
        double air_start = 0;
        double air_end = 0;
        std::optional<double> first_air_start;  // of the first packet it aired
        LoraModuleCounters counters;
    };
    struct Pending {
        double at;
        int side;
        Bytes data;
    };

    std::optional<double> next_module_event() const;
    void process_until(double now);
    void cut(Module& m, double at);
    // `collecting` as a command line: answered (true), or not one
    bool answer_command(Module& m, double at);
    void start_air(Module& m, double at);
    void land(int from, Bytes packet, double at);
    void deliver(int to, Bytes packet, double at);

    LoraSimConfig config_;
    std::array<Module, 2> modules_;
    std::deque<Pending> pending_;  // ordered by time
    AirChannel channel_;
    bool own_channel_ = false;  // the configuration named a channel or a replay
    std::mt19937_64 rng_;
};

}  // namespace lora
