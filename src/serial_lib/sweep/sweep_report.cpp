#include "serial_lib/sweep/sweep_report.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/protocol/packet.h"

namespace lora {

std::optional<std::vector<long long>> parse_size_list(std::string_view text, bool skip_empty)
{
    std::vector<long long> sizes;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view part = text.substr(start, comma - start);
        start = comma + 1;
        if (skip_empty && part.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        const auto n = parse_decimal(part);
        if (!n || *n < static_cast<long long>(TEST_MIN_SIZE) || *n > 255)
            return std::nullopt;
        sizes.push_back(*n);
    }
    return sizes;
}

// ---- reports ----

namespace {

std::string opt_ms(const std::optional<double>& v, const char* absent)
{
    return v ? format_fixed(*v, 3) : std::string(absent);
}

}  // namespace

std::string sweep_csv(const std::vector<SizeAnswer>& answers)
{
    std::string out = "\xEF\xBB\xBF" "size,kind,payload,safe_interval_ms,cost_ms,throughput_bps,lost,predicted_airtime_ms,note\r\n";
    for (const SizeAnswer& a : answers) {
        out += std::to_string(a.size) + "," + (a.data_frame ? "data_frame" : "test_packet") + "," +
               std::to_string(a.payload) + "," + (a.answered ? format_fixed(a.safe_interval_ms, 1) : "") + "," +
               format_fixed(a.cost_ms, 3) + "," + (a.answered ? format_fixed(a.throughput_bps, 1) : "") + "," +
               std::to_string(a.lost) + "," + opt_ms(a.predicted_airtime_ms, "") + "," + csv_field(a.note) + "\r\n";
    }
    return out;
}

std::string sweep_json(const std::vector<SizeAnswer>& answers)
{
    std::vector<std::string> rows;
    for (const SizeAnswer& a : answers) {
        JsonObject o;
        o.integer("size", a.size).boolean("data_frame", a.data_frame).integer("payload", a.payload);
        o.boolean("answered", a.answered);
        o.maybe_fixed("safe_interval_ms", a.answered ? std::optional<double>(a.safe_interval_ms) : std::nullopt, 1);
        o.fixed("cost_ms", a.cost_ms, 3);
        o.maybe_fixed("throughput_bps", a.answered ? std::optional<double>(a.throughput_bps) : std::nullopt, 1);
        o.integer("lost", a.lost);
        if (a.predicted_airtime_ms)
            o.fixed("predicted_airtime_ms", *a.predicted_airtime_ms, 3);
        if (!a.note.empty())
            o.text("note", a.note);
        rows.push_back(o.str());
    }
    return JsonObject().raw("results", json_array(rows)).str();
}

std::string format_answer(const SizeAnswer& a)
{
    std::string line = std::to_string(a.size) + " bytes" + (a.data_frame ? ltr("link", " (檔案 DATA 封包)") : "") + ": ";
    if (!a.answered)
        return line + fill(ltr("link", "沒有答案: %1"), {a.note});
    line += fill(ltr("link", "安全間隔 %1 ms, 每包成本 %2 ms, 傳輸率 %3 B/s, 遺失 %4"),
                 {format_fixed(a.safe_interval_ms, 1), format_fixed(a.cost_ms, 1), format_fixed(a.throughput_bps, 0),
                  std::to_string(a.lost)});
    if (a.predicted_airtime_ms)
        line += fill(ltr("link", ", 預估 airtime %1 ms"), {format_fixed(*a.predicted_airtime_ms, 1)});
    return line;
}

}  // namespace lora
