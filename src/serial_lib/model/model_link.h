#pragma once

// A Link over the module model on a virtual clock: a send returns at once, as a write to a serial
// driver does, and its bytes reach module A when they have crossed the host's UART, one write
// after the other; module B's deliveries come in at the moment the model hands them to its host,
// and waiting only moves the clock. A run over it takes no real time and, for a given
// seed, comes out the same every time.

#include "serial_lib/link/link.h"
#include "serial_lib/model/lora_model.h"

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
    int rx_baud() const override { return model_.config().baud; }

    const LoraLinkModel& model() const { return model_; }

private:
    // moves the clock to `t`, handing module A the writes due on the way and queueing what
    // module B delivers
    void advance_to(double t);
    // the next write due or model event, if any
    std::optional<double> next_time() const;

    struct Write {
        double at;  // its last byte has crossed the UART
        Bytes data;
    };

    LoraLinkModel model_;
    double clock_;
    double uart_free_ = 0.0;     // the host's UART has sent everything written by then
    std::deque<Write> writes_;   // on their way over the host's UART
    double last_arrival_ = 0.0;
    std::deque<StampedChunk> ready_;
};

}  // namespace lora
