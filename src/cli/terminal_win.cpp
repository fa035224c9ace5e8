#include "terminal.h"

#include <cstdio>
#include <io.h>

namespace lora::cli {

bool stdout_is_terminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

}  // namespace lora::cli
