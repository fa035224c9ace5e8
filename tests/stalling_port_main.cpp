// Holds a port whose driver never answers its open until it is told to stop (SIGTERM, SIGINT):
// for a program of another platform (Windows under Wine) to be pointed at. Prints the port's path.

#include "stalling_port.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t stop = 0;
}

int main()
{
    std::signal(SIGTERM, [](int) { stop = 1; });
    std::signal(SIGINT, [](int) { stop = 1; });
    lora::test::StallingPort port;
    if (!port.available()) {
        std::fprintf(stderr, "stalling-port: %s\n", port.why_not().c_str());
        return 1;
    }
    std::printf("%s\n", port.name().c_str());
    std::fflush(stdout);
    while (!stop)
        ::pause();
    return 0;
}
