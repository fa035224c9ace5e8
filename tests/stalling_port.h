#pragma once

// A port whose driver never answers its open, as some Bluetooth and USB drivers do: a file on a
// FUSE file system served by this object, which answers everything but the open of that file.
// Linux only, and only where this process may mount (root, /dev/fuse): available() says.
// Dropping the object unmounts the file system, and the stuck open then fails.

#include <atomic>
#include <string>
#include <thread>

namespace lora::test {

class StallingPort {
public:
    StallingPort();
    ~StallingPort();
    StallingPort(const StallingPort&) = delete;
    StallingPort& operator=(const StallingPort&) = delete;

    // false, with why_not() saying why, where no such port can be made here
    bool available() const { return fd_ >= 0; }
    const std::string& why_not() const { return why_not_; }
    // the path to open
    std::string name() const { return dir_ + "/" + file_; }
    // opens of it that arrived and were never answered
    int opens_waiting() const { return opens_.load(); }

private:
    void serve();

    std::string dir_;
    std::string file_;  // named apart from every other (the serial library locks a port by its name)
    std::string why_not_;
    int fd_ = -1;
    std::atomic<int> opens_{0};
    std::atomic<bool> stop_{false};
    std::thread server_;
};

}  // namespace lora::test
