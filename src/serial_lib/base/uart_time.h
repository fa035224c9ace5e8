#pragma once

// how long bytes take on the UART between the PC and a module: a start bit, 8 data bits and a
// stop bit per byte

#include <algorithm>

namespace lora {

inline constexpr double UART_BITS_PER_BYTE = 10.0;

// seconds that `bytes` take at `baud` bits per second (a baud below 1 counts as 1)
constexpr double uart_seconds(double bytes, int baud)
{
    return bytes * UART_BITS_PER_BYTE / std::max(1, baud);
}

}  // namespace lora
