#pragma once

namespace lora::cli {

// whether standard output is a terminal (live progress lines) or a file or pipe (none)
bool stdout_is_terminal();

}  // namespace lora::cli
