/*
 * Turns one or several run records into a report: an HTML string, an HTML file or a PDF. For each
 * table a small function lists a run's name and value pairs, section_rows lines them up across the
 * runs and table_html writes them out. charts_of builds curves from the stored packets and
 * figures, drawn renders them as PNGs, and page joins tables and pictures into one HTML text. HTML
 * output embeds the pictures in the page, while the PDF path registers them by name with a
 * QTextDocument and prints that. Both file writers check the number of runs before they open the
 * path; report_html does not check it.
 */
#include "serial_lib/history/run_report.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/history/report_chart.h"
#include "serial_lib/history/run_records.h"
#include "serial_lib/device/port_names.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace lora::history {

namespace {

// The size the pictures are drawn at. The page shows them at two thirds of the width, 900 * 2 / 3
// = 600, so they carry more detail than their place on the page needs.
constexpr int CHART_WIDTH = 900;
constexpr int CHART_HEIGHT = 420;
// points of one curve: enough for its shape, few enough for a light page
constexpr std::size_t MOST_POINTS = 600;

// `text` is only marked for translation here; key_text passes it through ltr on each call, so the
// table can be constexpr and still follow the language in force when the report is made.
struct Word {
    const char* key;
    const char* text;
};

// the words for the record's keys; a key without one is shown as it is
constexpr Word KEY_WORDS[] = {
    {"size", LORA_TEXT_NOOP("report", "封包大小 (bytes)")},
    {"count", LORA_TEXT_NOOP("report", "封包數")},
    {"interval_ms", LORA_TEXT_NOOP("report", "間隔 (ms)")},
    {"duration_s", LORA_TEXT_NOOP("report", "測試時間 (s)")},
    {"settle_max_s", LORA_TEXT_NOOP("report", "等待線路安靜最多 (s)")},
    {"adapter_delay_ms", LORA_TEXT_NOOP("report", "轉接器延遲 (ms)")},
    {"link_verdict", LORA_TEXT_NOOP("report", "連線判定")},
    {"file", LORA_TEXT_NOOP("report", "檔案")},
    {"slice", LORA_TEXT_NOOP("report", "切片大小 (bytes)")},
    {"save_dir", LORA_TEXT_NOOP("report", "儲存資料夾")},
    {"md5", LORA_TEXT_NOOP("report", "MD5")},
    {"received_as", LORA_TEXT_NOOP("report", "收到的檔案")},
    {"sf", LORA_TEXT_NOOP("report", "展頻因子 (SF)")},
    {"bw_khz", LORA_TEXT_NOOP("report", "頻寬 (kHz)")},
    {"cr", LORA_TEXT_NOOP("report", "編碼率")},
    {"preamble", LORA_TEXT_NOOP("report", "前導碼長度")},
    {"header", LORA_TEXT_NOOP("report", "標頭")},
    {"crc", LORA_TEXT_NOOP("report", "CRC")},
    {"ldro", LORA_TEXT_NOOP("report", "低速率最佳化")},
    {"sub_packet", LORA_TEXT_NOOP("report", "子封包 (bytes)")},
    {"sent", LORA_TEXT_NOOP("report", "送出 (包)")},
    {"good", LORA_TEXT_NOOP("report", "正確")},
    {"damaged", LORA_TEXT_NOOP("report", "損壞")},
    {"lost", LORA_TEXT_NOOP("report", "遺失")},
    {"success_rate", LORA_TEXT_NOOP("report", "成功率 (%)")},
    {"duplicates", LORA_TEXT_NOOP("report", "重複")},
    {"foreign", LORA_TEXT_NOOP("report", "不屬於這次測試")},
    {"late", LORA_TEXT_NOOP("report", "遲到")},
    {"noise_bytes", LORA_TEXT_NOOP("report", "雜訊 (bytes)")},
    {"all_good", LORA_TEXT_NOOP("report", "全部正確")},
    {"settled", LORA_TEXT_NOOP("report", "開始前線路已安靜")},
    {"settle_waited_s", LORA_TEXT_NOOP("report", "等待線路安靜 (s)")},
    {"total_bytes", LORA_TEXT_NOOP("report", "檔案大小 (bytes)")},
    {"sent_bytes", LORA_TEXT_NOOP("report", "已送出 (bytes)")},
    {"received_bytes", LORA_TEXT_NOOP("report", "已收到 (bytes)")},
    {"slices", LORA_TEXT_NOOP("report", "切片數")},
    {"complete", LORA_TEXT_NOOP("report", "收齊")},
    {"ok", LORA_TEXT_NOOP("report", "內容與送出的相同")},
    {"send_period_ms", LORA_TEXT_NOOP("report", "傳送週期 (ms)")},
    {"receive_period_ms", LORA_TEXT_NOOP("report", "接收週期 (ms)")},
    {"delay_min_ms", LORA_TEXT_NOOP("report", "延遲 最小 (ms)")},
    {"delay_median_ms", LORA_TEXT_NOOP("report", "延遲 中位 (ms)")},
    {"delay_p95_ms", LORA_TEXT_NOOP("report", "延遲 p95 (ms)")},
    {"delay_max_ms", LORA_TEXT_NOOP("report", "延遲 最大 (ms)")},
    {"delay_trend_ms_per_packet", LORA_TEXT_NOOP("report", "延遲趨勢 (ms/包)")},
    {"delay_plateau_ms", LORA_TEXT_NOOP("report", "延遲停在 (ms)")},
    {"cost_ms", LORA_TEXT_NOOP("report", "每包實際成本 (ms)")},
    {"merged_share", LORA_TEXT_NOOP("report", "合併送出的比例")},
    {"stalls", LORA_TEXT_NOOP("report", "停頓次數")},
};

// the figures that are yes or no
const std::set<std::string> YES_NO = {"all_good", "settled", "complete", "ok"};

// Fixed keys are looked up first, then the per-size keys of a sweep are taken apart. The result is
// also what section_rows matches rows by, so two keys that can occur in the same section need
// different words, or the later value replaces the earlier one.
std::string key_text(const std::string& key)
{
    for (const Word& w : KEY_WORDS)
        if (key == w.key)
            return ltr("report", w.text);
    // a sweep's answer per size: size_<bytes>_<what>
    if (key.rfind("size_", 0) == 0) {
        // The search starts past "size_", so it finds the underscore after the number. For
        // "size_64_cost_ms" end is 7, which gives bytes "64" and what "cost_ms".
        const std::size_t end = key.find('_', 5);
        if (end != std::string::npos) {
            const std::string bytes = key.substr(5, end - 5);
            const std::string what = key.substr(end + 1);
            const char* text = what == "answered"           ? LORA_TEXT_NOOP("report", "%1 bytes: 有答案")
                               : what == "safe_interval_ms" ? LORA_TEXT_NOOP("report", "%1 bytes: 安全間隔 (ms)")
                               : what == "throughput_bps"   ? LORA_TEXT_NOOP("report", "%1 bytes: 傳輸量 (bytes/s)")
                               : what == "cost_ms"          ? LORA_TEXT_NOOP("report", "%1 bytes: 每包成本 (ms)")
                                                            : nullptr;
            // An unknown ending leaves `text` null and falls through to the raw key, so a new
            // sweep figure still shows up, just without words.
            if (text)
                return fill(ltr("report", text), {bytes});
        }
    }
    // The raw key keeps the row in the report when a record holds a key this table does not have.
    return key;
}

// An outcome without words here is shown as stored, which includes an empty one.
std::string outcome_text(const RunRecord& r)
{
    std::string text = r.outcome == "finished"      ? ltr("report", "完成")
                       : r.outcome == "stopped"     ? ltr("report", "被使用者停止")
                       : r.outcome == "send_failed" ? ltr("report", "傳送失敗")
                       : r.outcome == "rx_failed"   ? ltr("report", "RX 裝置停止接收")
                                                    : r.outcome;
    // The fault is added whatever the outcome is, after a colon and as the record holds it,
    // untranslated.
    if (!r.fault.empty())
        text += ": " + r.fault;
    return text;
}

// Only the "link_verdict" setting is sent through here, by texts_of; an unknown verdict is shown
// as stored.
std::string link_verdict_text(const std::string& key)
{
    if (key == "keeps_up")
        return ltr("report", "跟得上這個間隔");
    if (key == "backlog_grows")
        return ltr("report", "積壓持續增加,這個間隔撐不久");
    if (key == "drops_at_module")
        return ltr("report", "模組緩衝已滿,丟掉來不及送的封包");
    if (key == "too_few")
        return ltr("report", "封包太少,看不出來");
    return key;
}

std::string number_text(double v)
{
    // The limit is half of the last decimal shown. Without this step, -0.0002 would round to zero
    // but keep its minus sign.
    if (std::fabs(v) < 0.0005)
        v = 0.0;  // no −0
    // The tolerance takes in whole numbers that arithmetic left slightly off, such as
    // 2.9999999999. Values of 1e15 and beyond take the path below instead.
    if (std::fabs(v - std::round(v)) < 1e-9 && std::fabs(v) < 1e15)
        return format_fixed(v, 0);
    // Three decimals are always written first, so the zeros stripped here stand after the point
    // and never belong to the whole part: 2.9996 becomes "3.000", then "3." and then "3".
    std::string text = format_fixed(v, 3);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// Figures are stored as doubles, so yes or no arrives as a number and anything but 0 reads as yes.
// The sweep's keys carry the size inside them and cannot be listed in YES_NO, so they are known by
// their start and by the nine characters of "_answered".
std::string figure_text(const std::string& key, double v)
{
    if (YES_NO.count(key) || (key.rfind("size_", 0) == 0 && key.size() > 9 && key.substr(key.size() - 9) == "_answered"))
        return v != 0.0 ? ltr("report", "是") : ltr("report", "否");
    return number_text(v);
}

// Makes text fit for element content and for attributes in double quotes. Each source character is
// handled once, so the "&" of an entity written here is not escaped again. The bytes of multi-byte
// UTF-8 characters match none of the cases and pass through unchanged. Callers must pass plain
// text: markup handed in would show as text.
std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "<br>"; break;
        default: out += c;
        }
    }
    return out;
}

// Names the run in table heads, conclusions and chart legends. The number comes first because
// labels may repeat or be empty; an unlabelled run shows its kind instead.
std::string run_name(const RunRecord& r)
{
    std::string name = "#" + std::to_string(r.id);
    name += "  " + (r.label.empty() ? kind_text(r.kind) : r.label);
    return name;
}

// rows of a table: a name and one value per run (absent: the run has none)
using Row = std::pair<std::string, std::vector<std::optional<std::string>>>;

// the rows of one section of every run, in the order the first run that has each gave them
std::vector<Row> section_rows(const std::vector<RunRecord>& runs,
                              const std::function<std::vector<std::pair<std::string, std::string>>(const RunRecord&)>& of)
{
    // The map finds a row by its name but would sort the rows, so the order of first appearance is
    // kept beside it.
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::optional<std::string>>> values;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (auto& [key, value] : of(runs[i])) {
            // A new name gets one empty slot per run, and an existing one is left as it is. If
            // only the second of three runs has a setting, its row holds absent, value, absent. A
            // name given twice by the same run keeps the last value.
            auto [at, fresh] = values.try_emplace(key, runs.size());
            if (fresh)
                order.push_back(key);
            at->second[i] = value;
        }
    }
    std::vector<Row> rows;
    rows.reserve(order.size());
    // Each name is in `order` once, so its values can be moved out of the map.
    for (const std::string& key : order)
        rows.emplace_back(key, std::move(values[key]));
    return rows;
}

// `verdicts` is set for the settings and not for the radio texts, so that only the settings'
// "link_verdict" value is put into words; other values stay as stored.
std::vector<std::pair<std::string, std::string>> texts_of(const Texts& texts, bool verdicts)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, value] : texts)
        out.emplace_back(key_text(key), verdicts && key == "link_verdict" ? link_verdict_text(value) : value);
    return out;
}

// Serves both the figures and the timing. The value's text depends on the original key, not on the
// translated name, so yes-or-no figures are recognised in any language.
std::vector<std::pair<std::string, std::string>> figures_of(const Figures& figures)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, value] : figures)
        out.emplace_back(key_text(key), figure_text(key, value));
    return out;
}

// An empty label or note is still a value here: its cell is blank, while the dash in table_html
// stands for a row the run does not have at all.
std::vector<std::pair<std::string, std::string>> record_of(const RunRecord& r)
{
    std::vector<std::pair<std::string, std::string>> out = {
        {ltr("report", "編號"), std::to_string(r.id)},
        {ltr("report", "種類"), kind_text(r.kind)},
        {ltr("report", "開始時間 (UTC)"), r.started_at},
        {ltr("report", "時間長度 (s)"), format_fixed(r.duration_s, 1)},
        {ltr("report", "結果"), outcome_text(r)},
        {ltr("report", "標籤"), r.label},
        {ltr("report", "備註"), r.notes},
        {ltr("report", "電腦"), r.machine},
        {ltr("report", "程式版本"), r.program_version},
    };
    // Left out when empty, so the row appears only if at least one of the runs has an origin; the
    // others then show a dash.
    if (!r.origin.empty())
        out.emplace_back(ltr("report", "匯入自"), r.origin);
    return out;
}

std::vector<std::pair<std::string, std::string>> ports_of(const RunRecord& r)
{
    // The role is part of each row's name, which keeps the TX and RX values apart and lines up the
    // same role across runs. A role other than "tx" or "rx" is shown as stored.
    std::vector<std::pair<std::string, std::string>> out;
    for (const RunPort& p : r.ports) {
        std::string role = p.role == "tx" ? "TX" : p.role == "rx" ? "RX" : p.role;
        // the built-in pair by its name in the report's language, whichever the run was shown in
        out.emplace_back(fill(ltr("report", "%1 連接埠"), {role}), port_from_identity(p.name));
        out.emplace_back(fill(ltr("report", "%1 裝置"), {role}), p.description);
        out.emplace_back(fill(ltr("report", "%1 VID:PID"), {role}), p.vid_pid);
        out.emplace_back(fill(ltr("report", "%1 序號"), {role}), p.serial);
        out.emplace_back(fill(ltr("report", "%1 延遲計時器 (ms)"), {role}),
                         p.latency_timer_ms ? std::to_string(*p.latency_timer_ms) : std::string());
    }
    // A baud rate of 0 or less counts as not given and makes no row.
    if (r.baud > 0)
        out.emplace_back(ltr("report", "鮑率"), std::to_string(r.baud));
    return out;
}

// a table of the runs' values; beside several runs a row whose values differ is marked where
// `mark` (not in the runs' own record: their numbers and times always differ)
std::string table_html(const std::vector<RunRecord>& runs, const std::vector<Row>& rows, bool mark = true)
{
    if (rows.empty())
        return "<p>" + escaped(ltr("report", "(沒有)")) + "</p>\n";
    std::string html = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">\n<tr><th align=\"left\"></th>";
    for (const RunRecord& r : runs)
        html += "<th align=\"left\">" + escaped(run_name(r)) + "</th>";
    html += "</tr>\n";
    for (const auto& [name, values] : rows) {
        // Values are compared with the first run's. Absent and empty count as equal, so a dash
        // beside a blank cell is not marked. With a single run nothing can differ.
        bool differs = false;
        for (const auto& v : values)
            differs = differs || (mark && v.value_or("") != values.front().value_or(""));
        // The colour is given as an attribute as well as through the class, and the ≠ sign keeps
        // the mark readable without colour.
        html += differs ? "<tr bgcolor=\"#fff1c9\" class=\"differs\"><td>≠ " : "<tr><td>";
        html += escaped(name) + "</td>";
        for (const auto& v : values)
            html += "<td>" + (v ? escaped(*v) : std::string("—")) + "</td>";
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

// at most MOST_POINTS of the points, evenly taken, the last one kept
std::vector<std::pair<double, double>> thinned(std::vector<std::pair<double, double>> points)
{
    if (points.size() <= MOST_POINTS)
        return points;
    std::vector<std::pair<double, double>> out;
    out.reserve(MOST_POINTS + 1);
    // The step is above 1 here, so no point is taken twice. For 1500 points it is 2.5 and takes
    // the indices 0, 2, 5, 7 and so on up to 1497; the last point, 1499, is then added, which
    // makes 601 in all.
    const double step = static_cast<double>(points.size()) / MOST_POINTS;
    for (std::size_t k = 0; k < MOST_POINTS; ++k)
        out.push_back(points[static_cast<std::size_t>(static_cast<double>(k) * step)]);
    out.push_back(points.back());
    return out;
}

// the share of the values at or below each, %
std::vector<std::pair<double, double>> distribution(std::vector<double> values)
{
    // Sorting turns each value's position into its share: 10, 20, 20, 40 give 25, 50, 75 and 100
    // %. Equal values give points above one another. Without values there are no points and no
    // division. Thinning keeps the last point, so the curve still ends at 100 %.
    std::sort(values.begin(), values.end());
    std::vector<std::pair<double, double>> points;
    points.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        points.emplace_back(values[i], 100.0 * static_cast<double>(i + 1) / static_cast<double>(values.size()));
    return thinned(std::move(points));
}

// Damaged packets are left out even when they carry a delay, as in the per-packet chart, so both
// charts show the same set of delays.
std::vector<double> delays_of(const RunRecord& r)
{
    std::vector<double> out;
    for (const PacketRecord& p : r.packets)
        if (p.delay_ms && p.fate != "damaged")
            out.push_back(*p.delay_ms);
    return out;
}

// Unlike the delays, this takes any stored row with a signal level, whatever its fate or number.
std::vector<double> rssi_of(const RunRecord& r)
{
    std::vector<double> out;
    for (const PacketRecord& p : r.packets)
        if (p.rssi_dbm)
            out.push_back(*p.rssi_dbm);
    return out;
}

// 1 for a packet (a slice) that arrived whole, 0 for one lost, missing or damaged, by its number
std::vector<std::pair<long long, int>> outcomes_of(const RunRecord& r)
{
    std::vector<std::pair<long long, int>> out;
    for (const PacketRecord& p : r.packets) {
        // Negative numbers mark arrivals that belong to no packet or slice, so they have no place
        // on the axis.
        if (p.number < 0)
            continue;
        // Packets and slices use different words for the same result. Other fates, such as
        // "duplicate", count neither way, so a repeated arrival does not move the success rate.
        if (p.fate == "good" || p.fate == "late" || p.fate == "received")
            out.emplace_back(p.number, 1);
        else if (p.fate == "lost" || p.fate == "missing" || p.fate == "damaged")
            out.emplace_back(p.number, 0);
    }
    // moving_success reads neighbours in this list as neighbours in the run, so it has to go by
    // number, whatever order the rows were stored in.
    std::sort(out.begin(), out.end());
    return out;
}

// the share that arrived whole over the last `window` packets, at each packet
std::vector<std::pair<double, double>> moving_success(const std::vector<std::pair<long long, int>>& outcomes,
                                                      std::size_t window)
{
    std::vector<std::pair<double, double>> points;
    points.reserve(outcomes.size());
    // A running sum of the ones in the window, so the cost does not grow with the window's size.
    // With a window of 10, the step at i = 10 adds outcome 10 and takes out outcome 0.
    long long sum = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        sum += outcomes[i].second;
        if (i >= window)
            sum -= outcomes[i - window].second;
        // The first points have fewer packets behind them and are averaged over those alone: after
        // three packets with one lost, the share is 2 of 3, not 2 of 10.
        const std::size_t n = std::min(window, i + 1);
        points.emplace_back(static_cast<double>(outcomes[i].first), 100.0 * static_cast<double>(sum) / static_cast<double>(n));
    }
    return thinned(std::move(points));
}

// a sweep's safe interval per packet size
std::vector<std::pair<double, double>> sweep_curve(const RunRecord& r)
{
    std::vector<std::pair<double, double>> points;
    for (const auto& [key, value] : r.figures) {
        const std::string tail = "_safe_interval_ms";
        // The length is tested before the ending is cut out, because the subtraction is unsigned
        // and would wrap for a shorter key.
        if (key.rfind("size_", 0) != 0 || key.size() <= tail.size() || key.substr(key.size() - tail.size()) != tail)
            continue;
        // For "size_64_safe_interval_ms" the key has 24 characters and the ending 17, so 24 - 5 -
        // 17 = 2 characters are read: "64". A key whose middle is not a number gives no point.
        if (const auto size = parse_number(key.substr(5, key.size() - 5 - tail.size())))
            points.emplace_back(*size, value);
    }
    // Sorted by size as a number; as text, 128 would come before 64 and the line would run
    // backwards.
    std::sort(points.begin(), points.end());
    return points;
}

// Builds every chart the records could fill and keeps those with data, so the kind of run does not
// have to be asked: a sweep without packets ends up with its interval curve alone.
std::vector<Chart> charts_of(const std::vector<RunRecord>& runs)
{
    std::vector<Chart> charts;
    // One run of another kind among them is enough to make the axis speak of packets instead of
    // slices.
    const bool files = std::all_of(runs.begin(), runs.end(), [](const RunRecord& r) { return r.kind == KIND_FILE_TRANSFER; });
    const std::string number_label = files ? ltr("report", "切片編號") : ltr("report", "封包編號");
    // Drops a chart in which no series has a point, so the page shows no empty axes.
    const auto add = [&](Chart chart) {
        const bool any = std::any_of(chart.series.begin(), chart.series.end(),
                                     [](const ChartSeries& s) { return !s.points.empty(); });
        if (any)
            charts.push_back(std::move(chart));
    };
    // one run: each packet's delay, and where packets were lost
    if (runs.size() == 1) {
        const RunRecord& r = runs.front();
        Chart c{ltr("report", "每包延遲"), number_label, ltr("report", "延遲 (ms)"), {}, true};
        ChartSeries delays{ltr("report", "延遲"), {}, true, false};
        ChartSeries lost{ltr("report", "遺失"), {}, true, true};
        for (const PacketRecord& p : r.packets) {
            if (p.number < 0)
                continue;
            // A lost packet has no delay to plot, so it is marked on the zero line at its number.
            // Damaged ones appear in neither series.
            if (p.delay_ms && p.fate != "damaged")
                delays.points.emplace_back(static_cast<double>(p.number), *p.delay_ms);
            else if (p.fate == "lost" || p.fate == "missing")
                lost.points.emplace_back(static_cast<double>(p.number), 0.0);
        }
        // Without any delay the chart is dropped, even if packets were lost: the marks mean
        // something only beside the delays.
        if (!delays.points.empty()) {
            c.series.push_back(std::move(delays));
            if (!lost.points.empty())
                c.series.push_back(std::move(lost));
            add(std::move(c));
        }
    }
    Chart cdf{ltr("report", "延遲分布 (CDF)"), ltr("report", "延遲 (ms)"), ltr("report", "累計比例 (%)"), {}, true};
    Chart success{ltr("report", "成功率 (移動平均)"), number_label, ltr("report", "成功率 (%)"), {}, true};
    Chart rssi{ltr("report", "RSSI 分布 (CDF)"), ltr("report", "RSSI (dBm)"), ltr("report", "累計比例 (%)"), {}, true};
    rssi.y_from_zero = true;
    Chart sweep{ltr("report", "安全間隔與封包大小"), ltr("report", "封包大小 (bytes)"), ltr("report", "安全間隔 (ms)"), {}, true};
    bool any_rssi = false;
    // Each run adds a series to every chart, even an empty one, so a run has the same position in
    // all of them.
    for (const RunRecord& r : runs) {
        const std::string name = run_name(r);
        cdf.series.push_back({name, distribution(delays_of(r)), false, false});
        const auto outcomes = outcomes_of(r);
        // a window of about a twentieth of the run, 10 … 200 packets
        const std::size_t window = std::clamp<std::size_t>(outcomes.size() / 20, 10, 200);
        // 3000 packets give a window of 150; 100 would give 5 and are raised to 10; 10000 would
        // give 500 and are held at 200.
        success.series.push_back({name, moving_success(outcomes, window), false, false});
        const auto levels = rssi_of(r);
        any_rssi = any_rssi || !levels.empty();
        rssi.series.push_back({name, distribution(levels), false, false});
        sweep.series.push_back({name, sweep_curve(r), false, false});
    }
    add(std::move(cdf));
    add(std::move(success));
    if (any_rssi)
        add(std::move(rssi));
    add(std::move(sweep));
    return charts;
}

std::string base64(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// the page, each chart's picture named by `source` (its index, its PNG)
std::string page(const ReportRequest& request, const std::vector<std::string>& pngs, const std::vector<Chart>& charts,
                 const std::function<std::string(std::size_t, const std::string&)>& source)
{
    // `pngs` must run parallel to `charts`, since a picture and its title are found by the same
    // index.
    const std::vector<RunRecord>& runs = request.runs;
    const bool compare = runs.size() > 1;
    const std::string title = compare ? ltr("report", "LoRa UART 比較報告") : ltr("report", "LoRa UART 測試報告");
    // A caller that sets made_at gets a page that does not depend on the clock.
    const std::string made = request.made_at.empty() ? utc_time(std::chrono::system_clock::now()) : request.made_at;
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + escaped(title) +
                       "</title>\n<style>body{font-family:sans-serif;margin:2em;max-width:60em}"
                       "table{border-collapse:collapse;margin-bottom:1em}th,td{border:1px solid #999;padding:3px 6px}"
                       "tr.differs{background:#fff1c9}img{max-width:100%}</style>\n</head><body>\n";
    // Escaping comes after the placeholders are filled, so the version text is covered too.
    html += "<h1>" + escaped(title) + "</h1>\n<p>" +
            escaped(fill(ltr("report", "產生於 %1 (UTC),lora-uart-tester %2"), {made, request.program_version})) + "</p>\n";
    if (compare)
        html += "<p>" + escaped(ltr("report", "各筆紀錄的值不同之處以 ≠ 標出。")) + "</p>\n";

    html += "<h2>" + escaped(ltr("report", "結論")) + "</h2>\n";
    for (const RunRecord& r : runs) {
        html += "<h3>" + escaped(run_name(r)) + " — " + escaped(kind_text(r.kind)) + ", " + escaped(outcome_text(r)) + "</h3>\n";
        html += "<p>" + escaped(r.summary.empty() ? ltr("report", "(沒有)") : r.summary) + "</p>\n";
    }
    // Appends to `html` directly, so the order of the calls below is the order of the sections on
    // the page.
    const auto section = [&](const std::string& heading, const std::vector<Row>& rows, bool mark = true) {
        html += "<h2>" + escaped(heading) + "</h2>\n" + table_html(runs, rows, mark);
    };
    section(ltr("report", "紀錄"), section_rows(runs, record_of), false);
    section(ltr("report", "連接埠"), section_rows(runs, ports_of));
    section(ltr("report", "無線設定"), section_rows(runs, [](const RunRecord& r) { return texts_of(r.radio, false); }));
    section(ltr("report", "設定"), section_rows(runs, [](const RunRecord& r) { return texts_of(r.settings, true); }));
    section(ltr("report", "數據"), section_rows(runs, [](const RunRecord& r) { return figures_of(r.figures); }));
    // The timing section is left out entirely when no run has any, while the sections above stay
    // and say that there is nothing.
    const bool timed = std::any_of(runs.begin(), runs.end(), [](const RunRecord& r) { return !r.timing.empty(); });
    if (timed)
        section(ltr("report", "時序"), section_rows(runs, [](const RunRecord& r) { return figures_of(r.timing); }));
    if (!charts.empty()) {
        html += "<h2>" + escaped(ltr("report", "圖表")) + "</h2>\n";
        // A chart without picture bytes is skipped, but its index still counts, so the names of
        // those after it keep matching the resources the PDF registered.
        for (std::size_t i = 0; i < charts.size(); ++i)
            if (!pngs[i].empty())
                html += "<p><img src=\"" + source(i, pngs[i]) + "\" width=\"" + std::to_string(CHART_WIDTH * 2 / 3) +
                        "\" alt=\"" + escaped(charts[i].title) + "\"></p>\n";
    }
    return html + "</body></html>\n";
}

// Gives one entry per chart in the same order, which page relies on.
std::vector<std::string> drawn(const std::vector<Chart>& charts)
{
    std::vector<std::string> pngs;
    pngs.reserve(charts.size());
    for (const Chart& c : charts)
        pngs.push_back(chart_png(c, CHART_WIDTH, CHART_HEIGHT));
    return pngs;
}

// Counts from 1: index 0 is "chart-1.png". The PDF path uses it both to register a picture and to
// refer to it in the page, so the two always agree.
std::string chart_name(std::size_t index)
{
    return "chart-" + std::to_string(index + 1) + ".png";
}

}  // namespace

// Gives the reason in words, or an empty string if that many runs can be reported, so a caller can
// ask before it tries. The writers turn the same text into an exception.
std::string report_problem(std::size_t runs)
{
    if (runs == 0)
        return ltr("report", "報告至少要有一筆紀錄");
    if (runs > REPORT_MOST_RUNS)
        return fill(ltr("report", "一份報告最多比較 %1 筆紀錄 (收到 %2 筆)"),
                    {std::to_string(REPORT_MOST_RUNS), std::to_string(runs)});
    return {};
}

// The pictures are embedded as base64 data URIs, so the page is complete in one string and needs
// no files beside it.
std::string report_html(const ReportRequest& request)
{
    const std::vector<Chart> charts = charts_of(request.runs);
    return page(request, drawn(charts), charts,
                [](std::size_t, const std::string& png) { return "data:image/png;base64," + base64(png); });
}

namespace {

// Both writers call this first, so a wrong number of runs throws std::invalid_argument while an
// existing file at the path is still untouched.
void check_request(const ReportRequest& request)
{
    if (std::string problem = report_problem(request.runs.size()); !problem.empty())
        throw std::invalid_argument(problem);
}

}  // namespace

void write_report_html(const ReportRequest& request, const std::string& path)
{
    check_request(request);
    // The whole page is made before the file is opened, so an exception while building it does not
    // cost an existing file its content.
    const std::string html = report_html(request);
    std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
    out.write(html.data(), static_cast<std::streamsize>(html.size()));
    // Closing writes out what is still buffered. A failed open, write or close all leave the
    // stream in a failed state, so the one test after this covers the three.
    out.close();
    if (!out)
        throw LinkLibraryError(LinkFault::not_writable, FaultPlace::file, path, ltr("report", "檔案無法寫入"));
}

void write_report_pdf(const ReportRequest& request, const std::string& path)
{
    check_request(request);
    // Unlike the HTML writer, this opens and empties the file before the charts are drawn, so a
    // path that cannot be written is reported before that work is done.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw LinkLibraryError(LinkFault::not_writable, FaultPlace::file, path, file.errorString().toStdString());
    const std::vector<Chart> charts = charts_of(request.runs);
    const std::vector<std::string> pngs = drawn(charts);
    QTextDocument document;
    // The document looks pictures up by the names in the page, so they are registered before the
    // page is set and laid out. No picture files are written to disk.
    for (std::size_t i = 0; i < pngs.size(); ++i)
        document.addResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(chart_name(i))),
                             QImage::fromData(QByteArray::fromStdString(pngs[i]), "PNG"));
    const std::string html = page(request, pngs, charts, [](std::size_t i, const std::string&) { return chart_name(i); });
    document.setHtml(QString::fromStdString(html));
    {
        // The writer works on `file` through a pointer. The block ends its life before the file is
        // closed, so nothing can still be written through it afterwards.
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // The title comes from the page's own title element, which the document has read by now;
        // this has to stay after setHtml.
        writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        writer.setCreator(QString::fromStdString("lora-uart-tester " + request.program_version));
        document.print(&writer);
    }
    // Closing flushes the buffer, so the error is asked for only afterwards: a disk that fills up
    // on the last bytes shows up here.
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw LinkLibraryError(LinkFault::not_writable, FaultPlace::file, path, file.errorString().toStdString());
}

}  // namespace lora::history
