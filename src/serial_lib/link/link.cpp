/*
 * Gives the moment up to which received data counts as evaluated, and the notice for dropped
 * bytes.
 */
#include "serial_lib/link/link.h"

#include "serial_lib/base/texts.h"

namespace lora {

double evaluated_until(Link& link)
{
    const double now = link.now().mono;
    const std::optional<double> waiting = link.oldest_waiting();
    // A chunk stamped after the clock was read cannot move the result past now.
    return waiting && *waiting < now ? *waiting : now;
}

std::string format_unevaluated(std::uint64_t bytes)
{
    return fill(ltr("link", "電腦跟不上: 丟掉 %1 bytes 未評估"), {std::to_string(bytes)});
}

}  // namespace lora
