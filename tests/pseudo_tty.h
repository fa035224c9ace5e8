#pragma once

// pseudo-terminals for the tests: the device side is opened by name through SerialDevice, exactly
// like a USB adapter; the test drives the other side. On Windows (under Wine) a "pseudo-terminal"
// is a pair of COM ports that scripts/windows/test.sh maps to the two ends of a Linux one: the
// device side is COMn, the test drives COMm (LORA_TEST_COM_PAIRS="COM1:COM2,COM3:COM4,...").

#include "serial_lib/base/bytes.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lora::test {

// the ports a test's simulator joins, reserved for the life of the object: none on Unix, where a
// simulator makes pseudo-terminals of its own; on Windows the far ends of two COM port pairs,
// whose near ends are the devices to open (the simulator's --ports mode)
class SimulatorPorts {
public:
    struct Joined {
        std::string remote;  // the port the simulator opens
        std::string device;  // the port a program opens to reach it
    };
    SimulatorPorts();
    ~SimulatorPorts();
    SimulatorPorts(const SimulatorPorts&) = delete;
    SimulatorPorts& operator=(const SimulatorPorts&) = delete;
    // the two ports to join, A first; empty where the simulator makes its own
    const std::vector<Joined>& joined() const { return joined_; }

private:
    struct Leases;
    std::unique_ptr<Leases> leases_;
    std::vector<Joined> joined_;
};

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // the device path to open, e.g. /dev/pts/7 or COM3
    const std::string& name() const { return name_; }

    void write(BytesView data);
    // reads until `count` bytes have arrived or `timeout` has passed
    Bytes read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // everything that arrives until the line has been quiet for `quiet`
    Bytes read_until_quiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
    // what arrives within `wait`, at most `max` bytes (empty if nothing does)
    Bytes read_some(std::chrono::milliseconds wait, std::size_t max = 4096);
    // the far side goes away, like an unplugged adapter (pseudo-terminals only: false where the
    // platform cannot, and the test is skipped)
    bool close_master();

private:
    friend class PtyLink;
    struct Native;  // the platform's handles of the side the test drives
    std::unique_ptr<Native> native_;
    std::string name_;
};

// Two pseudo-terminals joined back to back, a wire between two devices: what is written to one
// device arrives at the other. The filter sees every chunk on its way from a to b and returns
// what goes on (drop or change bytes to simulate a lossy radio link); `a_to_b_delay` holds each
// chunk that long before it goes on (adapters slower than a bare wire).
class PtyLink {
public:
    using Filter = std::function<Bytes(Bytes)>;

    explicit PtyLink(Filter a_to_b = {}, std::chrono::milliseconds a_to_b_delay = std::chrono::milliseconds(0));
    ~PtyLink();

    const std::string& a() const { return a_.name(); }
    const std::string& b() const { return b_.name(); }
    // bytes that arrive at device b as if they came over the link
    void inject_b(BytesView data) { b_.write(data); }

private:
    void relay();
    // a chunk read from a on its way to b: filtered, then written now or once its delay is over
    void forward(Bytes chunk);
    // writes the delayed chunks that are due; how long until the next one (or `idle` when none)
    std::chrono::milliseconds write_due(std::chrono::milliseconds idle);

    Pty a_;
    Pty b_;
    Filter filter_;
    std::chrono::milliseconds delay_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, Bytes>> delayed_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace lora::test
