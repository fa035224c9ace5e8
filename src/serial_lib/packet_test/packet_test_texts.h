#pragma once

// the packet test's words: the lines under the results

#include <string>

namespace lora {

// "送出 10  |  收到正確 7  |  CRC/內容錯誤 1  |  推估遺失 2  |  成功率 70.0%"
std::string format_summary(long long sent, long long received_ok, long long crc_fail,
                           long long lost, double success_rate);

// the same while a test runs and packets are on their way: "…  |  在途 3  |  成功率 …%"
std::string format_running_summary(long long sent, long long received_ok, long long crc_fail, long long lost,
                                   long long in_flight, double success_rate);

// the summary line while the run waits for a quiet RX line: "等待 RX 線路安靜... 已等 3.2 s"
std::string format_settling(double waited);

// the note of a TX event whose send failed
std::string send_failed_note(const std::string& error);

}  // namespace lora
