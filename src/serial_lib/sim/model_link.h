#pragma once

// A Link over the module model on a virtual clock: sends reach module A when their bytes have
// crossed the host's UART, module B's deliveries come in at the moment the model hands them to
// its host, and waiting only moves the clock. A run over it takes no real time and, for a given
// seed, comes out the same every time.

#include "serial_lib/link/link.h"
#include "serial_lib/sim/lora_model.h"

#include <deque>

namespace lora {

class ModelLink : public Link {
public:
    explicit ModelLink(const LoraSimConfig& config, double start = 1.0);

    Stamp now() override { return {clock_, clock_}; }
    SendStamps send(BytesView data) override;
    std::optional<StampedChunk> receive(double deadline) override;
    void wake() override {}
    void discard_input() override { ready_.clear(); }
    double last_arrival() const override { return last_arrival_; }
    std::optional<std::string> rx_failure() const override { return std::nullopt; }

    const LoraLinkModel& model() const { return model_; }

private:
    // moves the clock to `t`, queueing what module B delivers on the way
    void advance_to(double t);

    LoraLinkModel model_;
    double clock_;
    double last_arrival_ = 0.0;
    std::deque<StampedChunk> ready_;
};

}  // namespace lora
