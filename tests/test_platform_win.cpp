// Windows side of test_platform.h: the tests run under Wine, on COM ports that Wine maps to
// pseudo-terminal pairs (scripts/windows/test.sh).

#include "test_platform.h"

#include "pg_server.h"

#include <windows.h>
#include <psapi.h>

namespace lora::test {

// Every enumerator has its case, and all but postgresql_server give a fixed reason, so
// LORA_SKIP_WITHOUT always skips those tests here. With no default label, a compiler can warn when
// a new enumerator has no case.
std::string why_missing(Needs what)
{
    switch (what) {
    case Needs::announced_port_list:
        return "under Wine the tests' COM port pairs are mapped by the test script, and the list is checked where a simulator makes its own ports";
    case Needs::simulator_made_ports:
        return "on Windows every simulator here joins two existing COM ports";
    case Needs::exclusive_ports:
        return "Wine lets a COM port mapped to a pseudo-terminal be opened twice";
    case Needs::terminal_output:
        return "the test cannot give a program a console of its own as its standard output";
    case Needs::vanishing_ports:
        return "a simulator on COM port pairs leaves the pairs behind: nothing goes away";
    case Needs::stop_signal:
        return "Windows has no signal that stops a console program from outside at once, as Ctrl-C does";
    case Needs::non_unicode_file_names:
        return "Windows file names are UTF-16: there is no name that is not Unicode";
    case Needs::documents_under_home:
        return "Windows takes the documents folder from the user's profile, not from HOME";
    case Needs::removing_open_files:
        return "Windows does not remove a folder while a file in it is open (the receiver keeps its .partial open as "
               "the slices come)";
    case Needs::renaming_open_files:
        return "Windows does not rename a file another program holds open (a locked history stays where it is, and "
               "the run is kept in a run file instead)";
    // The one need whose answer is asked for at run time; an empty reply lets the test go on.
    case Needs::postgresql_server:
        return why_no_postgresql_server();
    case Needs::modem_lines:
        return "the tests' COM ports are mapped to pseudo-terminals, which have no modem lines";
    case Needs::desktop_fonts:
        return "under Wine the fonts are Wine's substitutes, not the metrics a Windows desktop lays the window out with";
    }
    // Reached only by a value outside the enumerators, and empty text means the need is met.
    return {};
}

// The 1.0 ms widens cost_tolerance(): for an air time of 40 ms it allows 2 + 1 = 3 ms. The two
// false values tell tests that neither tight pacing nor an upper bound on delays can be expected.
const PortTiming& port_timing()
{
    // Wine's COM ports hand over arrivals by steps, and take several ms to say a send has left
    static const PortTiming timing{1.0, false, false};
    return timing;
}

double process_cpu_seconds()
{
    // GetProcessTimes fills all four times, though only kernel and user time are summed.
    FILETIME created, ended, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto seconds = [](FILETIME t) {
        // FILETIME counts steps of 100 ns in two 32-bit halves, hence 1e7 to the second. The high
        // half is widened before the shift, since shifting a 32-bit value by 32 is undefined. High
        // 1 and low 0 give about 429.5 s.
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

std::size_t process_resident_bytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    // A failed query reports 0 bytes, so 0 means unknown here.
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    // Already in bytes, so no page size comes in as it does on Unix.
    return counters.WorkingSetSize;
}

std::vector<std::string> latency_timer_advice_words()
{
    return {"Latency Timer"};
}

}  // namespace lora::test
