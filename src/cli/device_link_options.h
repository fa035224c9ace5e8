#pragma once

// the two devices of a command (--tx, --rx, --baud), opened as one link

#include "options.h"

#include "serial_lib/device/device_pair.h"

namespace lora::cli {

class OpenLink : public DevicePair {
public:
    explicit OpenLink(const Options& o);
};

}  // namespace lora::cli
