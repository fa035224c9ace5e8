#pragma once

// the packet test's words: the lines under the results

#include <optional>
#include <string>

namespace lora {

// "送出 10  |  收到正確 7  |  CRC/內容錯誤 1  |  推估遺失 2  |  成功率 70.0%"
std::string format_summary(long long sent, long long received_ok, long long crc_fail,
                           long long lost, double success_rate);

// the same while a test runs and packets are on their way: "…  |  在途 3  |  成功率 …%"
std::string format_running_summary(long long sent, long long received_ok, long long crc_fail, long long lost,
                                   long long in_flight, double success_rate);

// the words of a test's advice that name nothing of a front ("全部封包正確收到。"); empty for
// look_at_each_packet, which each front words in terms of its own controls, and for none
enum class PacketAdvice;
std::string packet_advice_text(PacketAdvice advice);

// the summary line while the run waits for a quiet RX line: "等待 RX 線路安靜... 已等 3.2 s"
std::string format_settling(double waited);

// a long run's rolling figures: "最近 100 包: 成功率 98.0%  遺失 2  損壞 0  延遲 中位 21.0 / p95 23.1 ms"
struct RollingFigures;
std::string format_rolling(const std::string& window, const RollingFigures& f);
std::string format_last_packets_window(long long n);  // "最近 100 包"
std::string format_last_minute_window();              // "最近 1 分鐘"

// "最後一次收到: 1.2 s 前", or that no good packet came yet
std::string format_last_good(const std::optional<double>& age_s);
// the same once the run has ended: when the last good packet came, by the clock ("14:03:05"), or
// that none came; an age would no longer grow
std::string format_last_good_at_end(const std::optional<std::string>& clock_time);

// the note of a TX event whose send failed
std::string send_failed_note(const std::string& error);

}  // namespace lora
