/*
 * Reads a list of packet sizes and writes a sweep's answers as CSV, as JSON or as a line of text.
 * The CSV and the text line share answer_notes() for their remarks, while the JSON carries the
 * same facts as separate values. An interval and a throughput are given only for answered sizes,
 * as their zero defaults would otherwise look like results.
 */
#include "serial_lib/sweep/sweep_report.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/protocol/packet.h"

namespace lora {

// One bad entry makes the whole list fail. Order and duplicates are kept as given.
std::optional<std::vector<long long>> parse_size_list(std::string_view text, bool skip_empty)
{
    std::vector<long long> sizes;
    std::size_t start = 0;
    // The comparison includes the end, so text behind the last comma is a part even when empty:
    // "4, 8," gives "4", " 8" and "". The last one is passed over with skip_empty and goes to
    // parse_decimal() without it. An empty text likewise gives one empty part.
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


std::string sweep_csv(const std::vector<SizeAnswer>& answers)
{
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding of the notes. The names here and the values in the loop must stay in the same
    // order.
    std::string out = "\xEF\xBB\xBF"
                      "size,kind,payload,safe_interval_ms,cost_ms,throughput_bps,lost,predicted_airtime_ms,"
                      "random_loss_pct,merges_at_ms,region_min_interval_ms,note\r\n";
    auto opt = [](const std::optional<double>& v, int decimals) { return v ? format_fixed(*v, decimals) : std::string(); };
    for (const SizeAnswer& a : answers) {
        // Absent values leave their column empty, so every row keeps the same number of columns.
        // Only the notes are free text that may hold commas or quotes, hence csv_field().
        out += std::to_string(a.size) + "," + (a.data_frame ? "data_frame" : "test_packet") + "," +
               std::to_string(a.payload) + "," + (a.answered ? format_fixed(a.safe_interval_ms, 1) : "") + "," +
               opt(a.cost_ms, 3) + "," + (a.answered ? format_fixed(a.throughput_bps, 1) : "") + "," +
               (a.lost ? std::to_string(*a.lost) : "") + "," + opt(a.predicted_airtime_ms, 3) + "," +
               opt(a.random_loss ? std::optional<double>(*a.random_loss * 100.0) : std::nullopt, 3) + "," +
               opt(a.merges_at_ms, 1) + "," + opt(a.region_min_interval_ms, 1) + "," + csv_field(answer_notes(a)) +
               "\r\n";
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
        o.maybe_fixed("cost_ms", a.cost_ms, 3);
        o.maybe_fixed("throughput_bps", a.answered ? std::optional<double>(a.throughput_bps) : std::nullopt, 1);
        o.maybe_integer("lost", a.lost);
        o.maybe_fixed("random_loss_pct", a.random_loss ? std::optional<double>(*a.random_loss * 100.0) : std::nullopt, 3);
        o.maybe_fixed("merges_at_ms", a.merges_at_ms, 1);
        o.boolean("faster_than_uart", a.faster_than_uart);
        // The regional figures come from the same calculation as the air time, so without a radio
        // dwell_ok is left out rather than claimed.
        if (a.predicted_airtime_ms) {
            o.fixed("predicted_airtime_ms", *a.predicted_airtime_ms, 3);
            o.maybe_fixed("region_min_interval_ms", a.region_min_interval_ms, 1);
            o.boolean("dwell_ok", !a.dwell_broken);
        }
        if (!a.note.empty())
            o.text("note", a.note);
        rows.push_back(o.str());
    }
    return JsonObject().raw("results", json_array(rows)).str();
}

// The note counts only for a size without an answer; the other remarks are added either way, so an
// unanswered size can still say at which pacing its packets were joined. Without remarks the
// result is empty.
std::string answer_notes(const SizeAnswer& a)
{
    std::vector<std::string> parts;
    if (!a.answered && !a.note.empty())
        parts.push_back(a.note);
    if (a.random_loss)
        parts.push_back(fill(a.random_damage ? ltr("link", "此連線另有 %1 % 隨機遺失或損壞,與間隔無關")
                                             : ltr("link", "此連線另有 %1 % 隨機遺失,與間隔無關"),
                             {format_percent(*a.random_loss)}));
    if (a.merges_at_ms)
        parts.push_back(fill(ltr("link", "間隔 %1 ms 以下的封包被模組合併送出"), {format_fixed(*a.merges_at_ms, 1)}));
    if (a.faster_than_uart)
        parts.push_back(ltr("link", "連線比 UART 還快,間隔只受 UART 限制"));
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "; ") + p;
    return out;
}

std::string format_answer(const SizeAnswer& a)
{
    std::string line = std::to_string(a.size) + " bytes" + (a.data_frame ? ltr("link", " (檔案 DATA 封包)") : "") + ": ";
    // An unanswered size ends here, without the air time and regional figures.
    if (!a.answered)
        return line + fill(ltr("link", "沒有答案: %1"), {answer_notes(a)});
    // An answered size can lack a cost when the link kept up with every burst that was not joined;
    // the line then shows a dash.
    line += fill(ltr("link", "安全間隔 %1 ms, 每包成本 %2 ms, 傳輸率 %3 B/s, 遺失 %4"),
                 {format_fixed(a.safe_interval_ms, 1), a.cost_ms ? format_fixed(*a.cost_ms, 1) : std::string("—"),
                  format_fixed(a.throughput_bps, 0), std::to_string(a.lost.value_or(0))});
    if (a.predicted_airtime_ms)
        line += fill(ltr("link", ", 預估 airtime %1 ms"), {format_fixed(*a.predicted_airtime_ms, 1)});
    if (a.region_min_interval_ms)
        line += fill(ltr("link", ", 地區限制下間隔至少 %1 ms"), {format_fixed(*a.region_min_interval_ms, 1)});
    if (a.dwell_broken)
        line += ltr("link", ", 一包的發射時間超過地區限制");
    if (const std::string notes = answer_notes(a); !notes.empty())
        line += " (" + notes + ")";
    return line;
}

}  // namespace lora
