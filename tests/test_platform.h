#pragma once

// What the platform the tests run on can give them, and how far its timing may stray. On Unix
// the tests' ports are pseudo-terminals; on Windows the tests run under Wine
// (scripts/windows/test.sh), on COM ports that Wine maps to pseudo-terminals, whose serial
// emulation takes some ms to say a packet has left and hands bytes that come late over by steps.
// A test asks here instead of naming the platform.

#include <cstddef>
#include <string>
#include <vector>

namespace lora::test {

// something a test needs that a platform may lack
enum class Needs {
    announced_port_list,     // a simulator's ports listed under the names it announced
    simulator_made_ports,    // a simulator that makes its own ports instead of joining two
    exclusive_ports,         // a port one program holds refuses to open for a second
    terminal_output,         // a program whose standard output is a terminal the test reads
    vanishing_ports,         // a simulator's ports go away when it stops
    stop_signal,             // a console program stopped from outside at once, as by Ctrl-C
    desktop_fonts,           // the fonts a desktop of the platform lays a window out with
    non_unicode_file_names,  // a file name that is bytes in no Unicode encoding
    removing_open_files,     // a folder removed while a file in it is still open for writing
    renaming_open_files,     // a file renamed while another program holds it open
    documents_under_home,    // a program's documents folder follows the HOME it is given
    postgresql_server,       // a PostgreSQL server the test starts itself, and Qt's driver for it
    modem_lines,             // test ports with modem lines (RTS, DTR, CTS, DSR, CD, RI) the platform sets and reads
};

// why this platform cannot give a test what it needs; empty when it can
std::string why_missing(Needs what);
inline bool has(Needs what) { return why_missing(what).empty(); }

// skips the test, saying why, where the platform lacks what it needs
#define LORA_SKIP_WITHOUT(what)                                                  \
    if (const std::string lora_missing_ = ::lora::test::why_missing(what);      \
        !lora_missing_.empty())                                                  \
    GTEST_SKIP() << lora_missing_

// how the platform's test ports deliver in time
struct PortTiming {
    // the steps by which the ports hand over bytes that come late: a time between arrivals,
    // and so a cost measured from the arrival stamps, may be this much further off
    double arrival_steps_ms;
    // packets go at the pace asked: a send is said to have left as soon as it has, so how tight
    // an answer derived from the pace is can be checked
    bool paces_as_asked;
    // a delay measured on the ports stays within the bare line's and what a relay adds to it
    // (the lower bound holds everywhere)
    bool delays_bounded_above;
};
const PortTiming& port_timing();

// how far a cost measured from the arrival stamps may be from the air time: 5 % of it, and the
// steps by which the ports hand over arrivals
inline double cost_tolerance(double airtime_ms) { return 0.05 * airtime_ms + port_timing().arrival_steps_ms; }

// CPU seconds this process has used, all its threads
double process_cpu_seconds();
// the memory this process holds at this moment (resident set, working set on Windows), bytes
std::size_t process_resident_bytes();
// why that memory does not show what the code under test holds in this build; empty when it does
// (a sanitizer keeps freed blocks in quarantine and adds its shadow memory to every allocation)
inline std::string why_memory_unmeasured()
{
#ifdef LORA_TEST_SANITIZED
    return std::string("built with the ") + LORA_TEST_SANITIZED +
           " sanitizer, whose allocator holds memory the code has freed: the memory bound is checked in the plain build";
#else
    return {};
#endif
}

// the words the platform's advice about an adapter's latency timer has to name (where the
// setting is, how to keep it)
std::vector<std::string> latency_timer_advice_words();

}  // namespace lora::test
