#include "serial_lib/model/air_channel.h"

#include <algorithm>
#include <cmath>

namespace lora {

namespace {

// how fast the chance of receiving a packet falls around the sensitivity, dB: from nearly all
// received 5 dB above it to nearly none 5 dB below
constexpr double SENSITIVITY_WIDTH_DB = 1.5;

}  // namespace

double mean_rssi_dbm(const LinkBudget& b)
{
    // free-space loss at 1 m, 20 log10(4π f / c), then 10 n log10(d)
    const double at_1m = 20.0 * std::log10(4.0 * 3.14159265358979 * b.frequency_mhz * 1e6 / 299792458.0);
    return b.tx_power_dbm - at_1m - 10.0 * b.path_loss_exponent * std::log10(std::max(b.distance_m, 1.0));
}

double sensitivity_dbm(const LoraRadio& radio)
{
    // The thermal noise in the bandwidth (−174 dBm/Hz), the receiver's noise figure and the SNR
    // the demodulator needs at each spreading factor: the datasheets of the common sub-GHz LoRa
    // transceivers give these SNR limits (−7.5 dB at SF7 down to −20 dB at SF12, 2.5 dB per
    // step) and a noise figure of about 6 dB, and their sensitivity tables (−123 dBm at
    // SF7/125 kHz, −136 dBm at SF12/125 kHz for the common 868/915 MHz parts) follow within a dB
    // or two.
    constexpr double NOISE_FIGURE_DB = 6.0;
    const double snr_limit = -7.5 - 2.5 * (std::clamp(radio.sf, 7, 12) - 7);
    return -174.0 + 10.0 * std::log10(radio.bw_khz * 1000.0) + NOISE_FIGURE_DB + snr_limit;
}


AirChannel link_budget_channel(double loss, const LinkBudget& budget, const LoraRadio& radio)
{
    const double mean = mean_rssi_dbm(budget);
    const double sensitivity = sensitivity_dbm(radio);
    return AirChannel([loss, budget, mean, sensitivity](const AiredPacket&, std::mt19937_64& rng) {
        AirFate fate;
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        if (loss > 0 && unit(rng) < loss) {
            fate.lost = true;
            return fate;
        }
        // the packet's strength at the receiver; a packet near the sensitivity is often not received
        double rssi = mean;
        if (budget.shadowing_db > 0)
            rssi += std::normal_distribution<double>(0.0, budget.shadowing_db)(rng);
        if (budget.fading)
            rssi += 10.0 * std::log10(std::max(1e-12, std::exponential_distribution<double>(1.0)(rng)));
        const double weak = 1.0 / (1.0 + std::exp((rssi - sensitivity) / SENSITIVITY_WIDTH_DB));
        if (weak > 1e-9 && unit(rng) < weak) {
            fate.lost = true;
            fate.weak = true;
            return fate;
        }
        fate.rssi_dbm = rssi;
        return fate;
    });
}

}  // namespace lora
