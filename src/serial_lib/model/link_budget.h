#pragma once

// The strength of a received packet from the link between two modules, and the radio's
// sensitivity it is judged against.

#include "serial_lib/radio/lora_radio.h"

namespace lora {

// What sets the strength of each received packet: a log-distance path loss, with log-normal
// shadowing and Rayleigh fading drawn per packet when asked for
struct LinkBudget {
    double tx_power_dbm = 20.0;
    double distance_m = 10.0;
    double path_loss_exponent = 2.7;  // 2 in free space, about 2.7-3.5 outdoors, more indoors
    double shadowing_db = 0.0;        // standard deviation of the shadowing, dB
    bool fading = false;              // Rayleigh fading
    double frequency_mhz = 868.0;
};

// the RSSI of the budget before shadowing and fading, dBm (free space up to 1 m, then the
// path-loss exponent)
double mean_rssi_dbm(const LinkBudget& budget);
// the weakest packet the radio still receives half of the time, dBm
double sensitivity_dbm(const LoraRadio& radio);

}  // namespace lora
