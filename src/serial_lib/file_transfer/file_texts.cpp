#include "serial_lib/file_transfer/file_texts.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/protocol/packet.h"

namespace lora {

std::string file_packet_type_name(int ptype)
{
    switch (ptype) {
    case TYPE_META:
        return "META";
    case TYPE_DATA:
        return "DATA";
    case TYPE_END:
        return "END";
    default:
        return "UNKNOWN";
    }
}


void log_file_packet(DebugLogger& log, const std::string& direction, const std::string& type_name,
                     int seq, bool ok, std::size_t size)
{
    log.log(direction, seq, static_cast<long long>(size), ok,
            ok ? "FILE-" + type_name : "FILE-" + type_name + " " + ltr("link", "CRC或內容不符"));
}

std::string format_verdict(bool ok, const ReceiveInfo& info)
{
    if (ok)
        return ltr("link", "✅ 完整無誤 (MD5 相符,無遺失封包)");
    std::string reasons;
    auto add = [&reasons](const std::string& r) { reasons += (reasons.empty() ? "" : ltr("link", "、")) + r; };
    if (info.lost_count > 0)
        add(fill(ltr("link", "偵測到 %1 個封包遺失(seq 跳號)"), {std::to_string(info.lost_count)}));
    if (info.expected_md5 != info.actual_md5)
        add(ltr("link", "MD5 不符(內容有誤,可能是切片大小過大導致資料損毀)"));
    if (info.excess_bytes > 0)
        add(fill(ltr("link", "收到超出宣告大小的資料 %1 bytes(已捨棄)"), {std::to_string(info.excess_bytes)}));
    const std::string advice = ltr("link", "  -> 請切到 Debug Log 分頁查詢細節,或改用較小的切片大小重傳");
    if (!info.write_error.empty())
        return fill(ltr("link", "⚠️ 儲存失敗: %1"), {info.write_error}) +
               (reasons.empty() ? "" : fill(ltr("link", "; 另外: %1"), {reasons}));
    return fill(ltr("link", "⚠️ 檔案不完整: %1"), {reasons}) + advice;
}

void log_duplicate_file_packet(DebugLogger& log, const std::string& type_name, int seq, std::size_t size)
{
    LogEvent e;
    e.direction = "RX";
    e.seq = seq;
    e.size = static_cast<long long>(size);
    e.ok = true;
    e.note = "FILE-" + type_name + " " + ltr("link", "重複收到(已忽略)");
    e.counted = false;
    log.append(std::move(e));
}

double transfer_percent(std::uint64_t done, std::uint64_t total)
{
    return total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
}

std::string format_transfer_progress(const std::string& label, std::uint64_t done, std::uint64_t total)
{
    return label + " " + std::to_string(done) + "/" + std::to_string(total) + " bytes (" +
           format_fixed(transfer_percent(done, total), 1) + "%)";
}

}  // namespace lora
