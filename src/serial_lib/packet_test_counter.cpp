#include "packet_test_counter.h"

#include "link_texts.h"

namespace lora {

void PacketTestCounter::reset(std::size_t size)
{
    *this = PacketTestCounter(size);
}

std::vector<TestPacketResult> PacketTestCounter::feed(BytesView data)
{
    std::vector<TestPacketResult> results = parser_.feed(data);
    for (const TestPacketResult& r : results)
        count(r);
    return results;
}

void PacketTestCounter::count(const TestPacketResult& result)
{
    ++(result.ok ? ok_count_ : crc_fail_count_);
    if (last_seq_ && result.seq) {
        const int gap = (*result.seq - *last_seq_ - 1 + 512) % 256;
        lost_count_ += gap;
    }
    if (result.seq)
        last_seq_ = result.seq;
}

double PacketTestCounter::success_rate(long long sent) const
{
    return sent > 0 ? static_cast<double>(ok_count_) / static_cast<double>(sent) * 100.0 : 0.0;
}

std::string PacketTestCounter::summary(long long sent) const
{
    return format_summary(sent, ok_count_, crc_fail_count_, lost_count_, success_rate(sent));
}

std::string PacketTestCounter::detail(long long sent) const
{
    if (sent <= 0)
        return {};
    // judged on the unrounded rate: 99.97 % prints as 100.0 but is still not all good
    if (success_rate(sent) < 100.0)
        return "成功率未達 100%,可切換到「Debug Log」分頁查看逐包比對細節。";
    return "全部封包正確收到。";
}

void log_received(DebugLogger& log, const TestPacketResult& result)
{
    log.log("RX", result.seq.value_or(-1), static_cast<long long>(result.size.value_or(result.raw.size())),
            result.ok, result.ok ? std::string() : std::string("CRC或內容不符"), result.raw);
}

}  // namespace lora
