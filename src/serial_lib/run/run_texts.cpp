/*
 * Puts a tail's wait for the module's backlog into one sentence, ending with the caller's words on
 * stopping it.
 */
#include "serial_lib/run/run_texts.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"

namespace lora {

std::string format_backlog_wait(const BacklogWait& backlog, const std::string& how_to_stop)
{
    if (!backlog.waiting())
        return {};
    // Shows `left`, not `at_most`, so the figure counts down between reports; it can reach 0 while
    // waiting() still holds.
    return fill(ltr("link", "等待模組送完積壓的 %1 包,最多再等 %2 (%3)"),
                {std::to_string(backlog.packets), format_duration(backlog.left), how_to_stop});
}

}  // namespace lora
