// Unix side of test_platform.h: pseudo-terminals, signals, the announced port list.

#include "test_platform.h"

#include "pg_server.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>

namespace lora::test {

std::string why_missing(Needs what)
{
    if (what == Needs::postgresql_server) {
#ifdef LORA_TEST_SANITIZED
        // the server is started by a fork of this threaded test program; after it ThreadSanitizer
        // no longer sees the program's own locks (it took the history writer's locked queue for a race)
        if (std::string(LORA_TEST_SANITIZED) == "thread")
            return "built with the thread sanitizer, which loses track of this program's locks once it forks the server";
#endif
        return why_no_postgresql_server();
    }
    if (what == Needs::modem_lines)
        return "the tests' ports are pseudo-terminals, which have no modem lines";
    return {};
}

const PortTiming& port_timing()
{
    static const PortTiming timing{0.0, true, true};
    return timing;
}

double process_cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::size_t process_resident_bytes()
{
    // the second field of statm: resident pages
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::vector<std::string> latency_timer_advice_words()
{
    return {"latency_timer", "udev"};
}

}  // namespace lora::test
