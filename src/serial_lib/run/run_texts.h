#pragma once

// The words of a run's own state, the same in every front; each front adds how to stop it.

#include "serial_lib/run/run_loop.h"

#include <string>

namespace lora {

// "等待模組送完積壓的 12 包,最多再等 8 秒 (how_to_stop)"; empty when the run is not waiting
std::string format_backlog_wait(const BacklogWait& backlog, const std::string& how_to_stop);

}  // namespace lora
