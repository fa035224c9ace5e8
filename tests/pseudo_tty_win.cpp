// Windows side of pseudo_tty.h: each Pty is a pair of COM ports that Wine maps to the two ends
// of a Linux pseudo-terminal pair (scripts/windows/test.sh makes them and says which in
// LORA_TEST_COM_PAIRS). The device side is opened by name through SerialDevice like any adapter.

#include "pseudo_tty.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace lora::test {

namespace {

struct ComPair {
    std::string device, remote;
    bool taken = false;
};

std::mutex pool_mutex;

std::vector<ComPair>& pool()
{
    static std::vector<ComPair> pairs = [] {
        std::vector<ComPair> out;
        const char* list = std::getenv("LORA_TEST_COM_PAIRS");
        std::string text = list ? list : "";
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(',', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string item = text.substr(start, end - start);
            const std::size_t colon = item.find(':');
            if (colon != std::string::npos)
                out.push_back({item.substr(0, colon), item.substr(colon + 1)});
            start = end + 1;
        }
        return out;
    }();
    return pairs;
}

std::string last_error_text(const char* what)
{
    return std::string(what) + ": Windows error " + std::to_string(::GetLastError());
}

// one pair of LORA_TEST_COM_PAIRS, reserved for the life of the object
class ComPairLease {
public:
    ComPairLease();
    ~ComPairLease();
    ComPairLease(const ComPairLease&) = delete;
    ComPairLease& operator=(const ComPairLease&) = delete;
    const std::string& device() const { return device_; }
    const std::string& remote() const { return remote_; }

private:
    int index_ = -1;
    std::string device_, remote_;
};

// reads and throws away what waits on a COM port until it has been quiet for `quiet`
void drain(HANDLE h, std::chrono::milliseconds quiet)
{
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(quiet.count());
    ::SetCommTimeouts(h, &t);
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
    }
}

}  // namespace

ComPairLease::ComPairLease()
{
    {
        std::lock_guard lock(pool_mutex);
        for (std::size_t i = 0; i < pool().size() && index_ < 0; ++i) {
            if (pool()[i].taken)
                continue;
            pool()[i].taken = true;
            index_ = static_cast<int>(i);
            device_ = pool()[i].device;
            remote_ = pool()[i].remote;
        }
    }
    if (index_ < 0)
        throw std::runtime_error("no free COM port pair: LORA_TEST_COM_PAIRS lists " +
                                 std::to_string(pool().size()) + " (scripts/windows/test.sh sets it)");
    // the pairs are reused from test to test: what an earlier test wrote towards its device and
    // the device never read still waits on the device's side, and would reach this test's device
    // as bytes nobody sent it
    const std::string path = "\\\\.\\" + device_;
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        drain(h, std::chrono::milliseconds(30));
        ::CloseHandle(h);
    }
}

ComPairLease::~ComPairLease()
{
    std::lock_guard lock(pool_mutex);
    pool()[static_cast<std::size_t>(index_)].taken = false;
}

struct SimulatorPorts::Leases {
    ComPairLease a, b;
};

SimulatorPorts::SimulatorPorts() : leases_(std::make_unique<Leases>())
{
    joined_ = {{leases_->a.remote(), leases_->a.device()}, {leases_->b.remote(), leases_->b.device()}};
}

SimulatorPorts::~SimulatorPorts() = default;

struct Pty::Native {
    ComPairLease lease;
    HANDLE handle = nullptr;  // the COM port the test drives
};

Pty::Pty() : native_(std::make_unique<Native>())
{
    const ComPairLease& lease = native_->lease;
    const std::string path = "\\\\.\\" + lease.remote();
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error(last_error_text(("open " + lease.remote()).c_str()));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(h, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    ::SetCommState(h, &dcb);
    native_->handle = h;
    name_ = lease.device();
    read_until_quiet(std::chrono::milliseconds(30));  // what an earlier test left behind
}

Pty::~Pty()
{
    if (native_->handle)
        ::CloseHandle(native_->handle);
}

void Pty::write(BytesView data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        if (!::WriteFile(native_->handle, data.data() + done, static_cast<DWORD>(data.size() - done), &n, nullptr))
            throw std::runtime_error(last_error_text("COM write"));
        done += n;
    }
}

Bytes Pty::read_some(std::chrono::milliseconds wait, std::size_t max)
{
    // returns as soon as a byte is there, or after `wait`
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(std::max<long long>(1, wait.count()));
    ::SetCommTimeouts(native_->handle, &t);
    char buf[4096];
    DWORD n = 0;
    if (!::ReadFile(native_->handle, buf, static_cast<DWORD>(std::min(sizeof buf, max)), &n, nullptr))
        return {};
    return Bytes(buf, n);
}

bool Pty::close_master()
{
    // closing the COM port leaves the Linux end open: the device on the other side never sees
    // its adapter go
    return false;
}

void PtyLink::relay()
{
    while (!stop_) {
        write_due(std::chrono::milliseconds(2));
        if (Bytes chunk = a_.read_some(std::chrono::milliseconds(2)); !chunk.empty())
            forward(std::move(chunk));
        const Bytes back = b_.read_some(std::chrono::milliseconds(2));
        if (!back.empty())
            a_.write(back);
    }
}

}  // namespace lora::test
