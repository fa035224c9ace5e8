#include "serial_lib/packet_test/packet_test_texts.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"

namespace lora {

std::string format_summary(long long sent, long long received_ok, long long crc_fail,
                           long long lost, double success_rate)
{
    return fill(ltr("link", "送出 %1  |  收到正確 %2  |  CRC/內容錯誤 %3  |  推估遺失 %4  |  成功率 %5%"),
                {std::to_string(sent), std::to_string(received_ok), std::to_string(crc_fail),
                 std::to_string(lost), format_fixed(success_rate, 1)});
}


}  // namespace lora
