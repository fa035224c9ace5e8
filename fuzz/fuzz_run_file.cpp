// A run file as another machine (or anyone) may hand it over: whatever the bytes, reading it
// either refuses with a reason or gives a run that reads back the same once written again.

#include "serial_lib/history/run_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace lora::history;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto run = run_from_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!run) {
        if (run.why().empty())
            std::abort();  // a refusal always says why
        return 0;
    }
    const auto again = run_from_json(run_to_json(*run));
    if (!again || !(*again == *run))
        std::abort();
    return 0;
}
