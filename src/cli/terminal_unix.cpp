#include "terminal.h"

#include <cstdio>
#include <unistd.h>

namespace lora::cli {

bool stdout_is_terminal()
{
    return isatty(fileno(stdout)) != 0;
}

}  // namespace lora::cli
