#include "serial_lib/base/fine_timer.h"

#ifdef __linux__  // no such setting on other Unix systems: the scope does nothing there
#include <sys/prctl.h>
#endif

namespace lora {

FineTimerScope::FineTimerScope()
{
#ifdef __linux__
    // this thread's sleeps end within a microsecond of their time, not 50 µs after it
    previous_slack_ = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
#endif
}

FineTimerScope::~FineTimerScope()
{
#ifdef __linux__
    if (previous_slack_ > 0)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_slack_), 0, 0, 0);
#endif
}

}  // namespace lora
