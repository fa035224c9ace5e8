#pragma once

// A Link on a virtual clock whose far end is a script: every packet sent is handed back at the
// time the script gives (or lost), like a relay between two modules that a test controls. Bytes
// can be put on the RX line at any time, too.

#include "serial_lib/link/link.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>

namespace lora::test {

class ScriptedLink : public Link {
public:
    // when send number n (ended at `sent`) arrives, given when the one before it arrived;
    // nothing: it is lost
    using Script = std::function<std::optional<double>(long long n, double sent, double previous)>;

    explicit ScriptedLink(Script script, double start = 1.0) : script_(std::move(script)), clock_(start) {}

    // bytes that will arrive at `at`, whatever is sent
    void inject(double at, Bytes bytes) { schedule(at, std::move(bytes)); }

    Stamp now() override { return {clock_, clock_}; }

    SendStamps send(BytesView data) override
    {
        const double begin = clock_;
        clock_ += static_cast<double>(data.size()) * 10.0 / 115200.0;
        if (const auto at = script_(sends_++, clock_, previous_)) {
            previous_ = std::max(previous_, *at);
            schedule(*at, Bytes(data));
        }
        return {begin, Stamp{clock_, clock_}};
    }

    std::optional<StampedChunk> receive(double deadline) override
    {
        if (!pending_.empty() && pending_.front().arrival.mono <= std::max(deadline, clock_)) {
            StampedChunk c = std::move(pending_.front());
            pending_.pop_front();
            clock_ = std::max(clock_, c.arrival.mono);
            last_arrival_ = c.arrival.mono;
            return c;
        }
        clock_ = std::max(clock_, deadline);
        return std::nullopt;
    }

    void wake() override {}
    void discard_input() override
    {
        while (!pending_.empty() && pending_.front().arrival.mono <= clock_) {
            last_arrival_ = pending_.front().arrival.mono;
            pending_.pop_front();
        }
    }
    double last_arrival() const override { return last_arrival_; }
    std::optional<std::string> rx_failure() const override { return std::nullopt; }

private:
    void schedule(double at, Bytes bytes)
    {
        StampedChunk c{Stamp{at, at}, std::move(bytes)};
        const auto pos = std::upper_bound(pending_.begin(), pending_.end(), at,
                                          [](double t, const StampedChunk& x) { return t < x.arrival.mono; });
        pending_.insert(pos, std::move(c));
    }

    Script script_;
    double clock_;
    double previous_ = 0.0;
    double last_arrival_ = 0.0;
    long long sends_ = 0;
    std::deque<StampedChunk> pending_;
};

}  // namespace lora::test
