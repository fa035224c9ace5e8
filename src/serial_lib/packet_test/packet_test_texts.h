#pragma once

// the packet test's words: the summary line under the results

#include <string>

namespace lora {

// "送出 10  |  收到正確 7  |  CRC/內容錯誤 1  |  推估遺失 2  |  成功率 70.0%"
std::string format_summary(long long sent, long long received_ok, long long crc_fail,
                           long long lost, double success_rate);

}  // namespace lora
