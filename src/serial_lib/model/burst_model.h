#pragma once

// A two-state model of a channel whose losses come in bursts: a good state with few losses and a
// bad state with many, each lasting a while (the time in a state is exponential about its mean),
// with the delay a packet took beyond the fastest of the run and its strength drawn from what the
// run saw. Fitted from a run's packets in the order they were sent; it drives the module model
// for as long as wanted.

#include "serial_lib/model/air_channel.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lora {

struct ChannelState {
    double loss = 0.0;    // probability that a packet sent in it is lost
    double mean_s = 0.0;  // how long it lasts on average, seconds

    bool operator==(const ChannelState&) const = default;
};

struct BurstModel {
    double interval_s = 0.0;  // the spacing of the packets it was fitted from
    long long packets = 0;    // how many
    ChannelState good;
    std::optional<ChannelState> bad;  // none: the losses came one by one, not in bursts
    // evenly spaced quantiles (from the smallest to the largest) of the delay beyond the fastest
    // packet's, ms, and of the strength, dBm; empty where the run had none
    std::vector<double> extra_delay_ms;
    std::vector<double> rssi_dbm;

    // the share of packets lost in the long run
    double loss_rate() const;
    // a burst's mean length in packets at the interval it was fitted from (0 without bursts)
    double mean_burst_packets() const;
    // the mean time from the start of one burst to the start of the next, s (0 without bursts)
    double burst_every_s() const;

    bool operator==(const BurstModel&) const = default;
};

// one packet of a run, in the order sent: whether it was lost, and for one that arrived its
// delay and strength where known
struct PacketObservation {
    bool lost = false;
    std::optional<double> delay_ms;
    std::optional<double> rssi_dbm;
};

// The model that explains the run best: a two-state model fitted by expectation-maximisation,
// kept where it explains the losses clearly better than losses one by one at the run's rate
// (a penalty for its three parameters more, by the run's length) and finds the bad state at
// least twice over the run. Throws std::invalid_argument
// for a run without packets or an interval that is not positive.
BurstModel fit_burst_model(const std::vector<PacketObservation>& packets, double interval_s);

// a reason the model cannot drive a channel (a probability outside 0…1, a state that lasts no
// time, quantiles out of order), or none
std::optional<std::string> burst_model_problem(const BurstModel& model);

// the channel the model describes, each direction with states of its own; the first packet
// finds the channel in either state as often as the model spends in it. Throws
// std::invalid_argument for a model with a problem.
AirChannel burst_channel(const BurstModel& model);

// the value `u` (0…1) of the way through evenly spaced quantiles, interpolated
double quantile_at(const std::vector<double>& quantiles, double u);

}  // namespace lora
