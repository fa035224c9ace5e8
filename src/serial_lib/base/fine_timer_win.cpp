#include "serial_lib/base/fine_timer.h"

#include <windows.h>
#include <timeapi.h>

namespace lora {

FineTimerScope::FineTimerScope()
{
    timeBeginPeriod(1);
}

FineTimerScope::~FineTimerScope()
{
    timeEndPeriod(1);
}

}  // namespace lora
