#pragma once

namespace lora::cli {

// what every command's exit status means
enum class ExitCode : int {
    ok = 0,               // the run passed: every packet good, the file whole, every size answered
    failed = 1,           // the run finished and did not pass
    usage = 2,            // wrong options
    device = 3,           // a port would not open
    device_failure = 4,   // a device failure ended the run (send failed, RX stopped delivering)
    csv = 5,              // the run passed but its CSV file could not be written
    interrupted = 130,    // Ctrl-C
};

inline int code(ExitCode c)
{
    return static_cast<int>(c);
}

}  // namespace lora::cli
