#pragma once

#include "debug_logger.h"
#include "packet.h"

#include <optional>
#include <string>
#include <vector>

namespace lora {

// The receiving side of a packet test: cuts test packets out of received chunks and counts
// good, damaged and (from gaps in the 8-bit sequence) lost packets. Used by the packet test
// tab and the command line alike.
class PacketTestCounter {
public:
    explicit PacketTestCounter(std::size_t size = TEST_MIN_SIZE) : parser_(size) {}

    // starts over: a new parser for `size`, every count at zero
    void reset(std::size_t size);

    // parses the chunk, counts every packet in it and returns them in stream order
    std::vector<TestPacketResult> feed(BytesView data);
    void count(const TestPacketResult& result);

    std::size_t size() const { return parser_.size(); }
    long long ok_count() const { return ok_count_; }
    long long crc_fail_count() const { return crc_fail_count_; }
    long long lost_count() const { return lost_count_; }
    std::optional<int> last_seq() const { return last_seq_; }

    // ok ÷ sent × 100, 0 when nothing was sent
    double success_rate(long long sent) const;
    // "送出 …  |  收到正確 …  |  CRC/內容錯誤 …  |  推估遺失 …  |  成功率 …%"
    std::string summary(long long sent) const;
    // the hint under the summary: below 100 %, all good, or empty before anything was sent
    std::string detail(long long sent) const;


private:
    TestStreamParser parser_;
    long long ok_count_ = 0;
    long long crc_fail_count_ = 0;
    long long lost_count_ = 0;
    std::optional<int> last_seq_;
};

// the RX event of one evaluated test packet: its sequence byte, size, verdict, the note
// "CRC或內容不符" when damaged, and its bytes
void log_received(DebugLogger& log, const TestPacketResult& result);

}  // namespace lora
