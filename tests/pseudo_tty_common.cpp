// The parts of pseudo_tty.h that are the same on every platform, built on Pty::read_some.

#include "pseudo_tty.h"

#include <algorithm>

namespace lora::test {

Bytes Pty::read(std::size_t count, std::chrono::milliseconds timeout)
{
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        out += read_some(std::min(left, std::chrono::milliseconds(50)), count - out.size());
    }
    return out;
}

Bytes Pty::read_until_quiet(std::chrono::milliseconds quiet)
{
    Bytes out;
    while (true) {
        const Bytes chunk = read_some(quiet);
        if (chunk.empty())
            return out;
        out += chunk;
    }
}

PtyLink::PtyLink(Filter a_to_b) : filter_(std::move(a_to_b)), thread_([this] { relay(); }) {}

PtyLink::~PtyLink()
{
    stop_ = true;
    thread_.join();
}

}  // namespace lora::test
