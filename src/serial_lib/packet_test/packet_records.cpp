#include "serial_lib/packet_test/packet_records.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/packet_test/packet_test_counter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace lora {

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

// a loss of at most this many packets in a row is isolated
constexpr long long ISOLATED = 2;
// how far around a loss a damaged neighbour tells of bytes gone astray on the UART
constexpr long long UART_REACH = 1;
// a read that took this many packets at once after a quiet spell was a PC that fell behind
constexpr long long BUNCH = 4;
// … and the quiet spell lasted at least this long, seconds
constexpr double PC_STALL = 0.05;

bool cut_or_merged(DamageKind kind)
{
    return kind == DamageKind::lost_bytes || kind == DamageKind::extra_bytes || kind == DamageKind::merged ||
           kind == DamageKind::split;
}

std::mutex& clock_mutex()
{
    static std::mutex m;
    return m;
}

}  // namespace

const char* fate_key(PacketFate fate)
{
    static const char* const keys[] = {"in_flight", "ok", "lost", "damaged", "late", "duplicate"};
    return keys[static_cast<std::size_t>(fate)];
}

const char* cause_key(LossCause cause)
{
    static const char* const keys[] = {"", "unknown", "buffer_full", "on_air", "uart", "pc_behind"};
    return keys[static_cast<std::size_t>(cause)];
}

std::string fate_text(PacketFate fate)
{
    static const char* const names[] = {LORA_TEXT_NOOP("link", "在途"), LORA_TEXT_NOOP("link", "正確"),
                                        LORA_TEXT_NOOP("link", "遺失"), LORA_TEXT_NOOP("link", "損壞"),
                                        LORA_TEXT_NOOP("link", "晚到"), LORA_TEXT_NOOP("link", "重複")};
    return ltr("link", names[static_cast<std::size_t>(fate)]);
}

std::string cause_text(LossCause cause)
{
    static const char* const names[] = {"", LORA_TEXT_NOOP("link", "原因不明"),
                                        LORA_TEXT_NOOP("link", "模組緩衝區滿"),
                                        LORA_TEXT_NOOP("link", "空中遺失"),
                                        LORA_TEXT_NOOP("link", "UART 上被截斷或合併"),
                                        LORA_TEXT_NOOP("link", "電腦來不及讀取")};
    return cause == LossCause::none ? std::string() : ltr("link", names[static_cast<std::size_t>(cause)]);
}

void PacketRecords::sent(long long number, double sent_at)
{
    std::lock_guard lock(mutex_);
    if (number < 0)
        return;
    const auto n = static_cast<std::size_t>(number);
    grow(n + 1);
    sent_at_[n] = sent_at;
    ++version_;
}

void PacketRecords::grow(std::size_t size)
{
    if (size <= fate_.size())
        return;
    sent_at_.resize(size, NONE);
    received_at_.resize(size, NONE);
    delay_ms_.resize(size, static_cast<float>(NONE));
    arrival_mono_.resize(size, NONE);
    fate_.resize(size, static_cast<std::uint8_t>(PacketFate::in_flight));
    cause_.resize(size, static_cast<std::uint8_t>(LossCause::none));
    if (!rssi_.empty())
        rssi_.resize(size, static_cast<float>(NONE));
}

void PacketRecords::received(const CountedPacket& p)
{
    std::lock_guard lock(mutex_);
    ++version_;
    if (p.verdict == PacketVerdict::noise || p.verdict == PacketVerdict::foreign)
        strays_.push_back(p.verdict == PacketVerdict::foreign);
    if (p.verdict == PacketVerdict::noise) {
        if (noise_at_.empty() || noise_at_.back() <= p.arrival.mono)
            noise_at_.push_back(p.arrival.mono);
        return;
    }
    if (!p.number || *p.number < 0)
        return;
    // a packet can come before its send call returned (a direct wire): its row is made now
    const auto n = static_cast<std::size_t>(*p.number);
    grow(n + 1);
    auto& fate = fate_[n];
    if (p.verdict == PacketVerdict::duplicate) {
        if (fate == static_cast<std::uint8_t>(PacketFate::ok) || fate == static_cast<std::uint8_t>(PacketFate::late))
            fate = static_cast<std::uint8_t>(PacketFate::duplicate);
        return;
    }
    if (p.verdict != PacketVerdict::good && p.verdict != PacketVerdict::damaged)
        return;
    const bool settled_lost = fate == static_cast<std::uint8_t>(PacketFate::lost);
    received_at_[n] = p.arrival.wall;
    arrival_mono_[n] = p.arrival.mono;
    cause_[n] = static_cast<std::uint8_t>(LossCause::none);
    if (p.verdict == PacketVerdict::damaged) {
        fate = static_cast<std::uint8_t>(PacketFate::damaged);
        if (p.diagnosis) {
            diagnosis_[*p.number] = format_diagnosis(*p.diagnosis);
            damage_[*p.number] = p.diagnosis->kind;
        }
        return;
    }
    fate = static_cast<std::uint8_t>(p.late || settled_lost ? PacketFate::late : PacketFate::ok);
    if (p.delay)
        delay_ms_[n] = static_cast<float>(*p.delay * 1000.0);
}

void PacketRecords::noise_at(double mono)
{
    std::lock_guard lock(mutex_);
    if (noise_at_.empty() || noise_at_.back() <= mono)
        noise_at_.push_back(mono);
}

void PacketRecords::unread_at(double mono)
{
    std::lock_guard lock(mutex_);
    if (unread_at_.empty() || unread_at_.back() <= mono)
        unread_at_.push_back(mono);
}

void PacketRecords::set_rssi(long long number, double dbm)
{
    std::lock_guard lock(mutex_);
    if (number < 0 || static_cast<std::size_t>(number) >= fate_.size())
        return;
    if (rssi_.empty())
        rssi_.assign(fate_.size(), static_cast<float>(NONE));
    rssi_[static_cast<std::size_t>(number)] = static_cast<float>(dbm);
    ++version_;
}

std::vector<bool> PacketRecords::foreign_strays() const
{
    std::lock_guard lock(mutex_);
    return strays_;
}

long long PacketRecords::good_before(long long from) const
{
    for (long long n = from - 1; n >= 0; --n)
        if (!std::isnan(delay_ms_[static_cast<std::size_t>(n)]))
            return n;
    return -1;
}

long long PacketRecords::good_from(long long from, long long limit) const
{
    for (long long n = from; n < limit; ++n)
        if (!std::isnan(delay_ms_[static_cast<std::size_t>(n)]))
            return n;
    return -1;
}

LossCause PacketRecords::cause_of(long long first, long long last, std::optional<double> floor_ms,
                                  std::optional<double> plateau_ms, std::optional<double> period, bool joined) const
{
    const auto size = static_cast<long long>(fate_.size());
    long long before = first - 1;
    while (before >= 0 && std::isnan(arrival_mono_[static_cast<std::size_t>(before)]))
        --before;
    long long after = last + 1;
    while (after < size && std::isnan(arrival_mono_[static_cast<std::size_t>(after)]))
        ++after;
    // whether something happened between the arrivals around the loss
    const auto between = [&](const std::vector<double>& moments) {
        if (after >= size)
            return false;
        const double from = before >= 0 ? arrival_mono_[static_cast<std::size_t>(before)] : -1e300;
        const auto it = std::upper_bound(moments.begin(), moments.end(), from);
        return it != moments.end() && *it <= arrival_mono_[static_cast<std::size_t>(after)];
    };
    // the PC dropped bytes unread while it was on its way
    if (between(unread_at_))
        return LossCause::pc_behind;
    // the delays of the intact packets around the loss, against the run's least delay
    const long long g0 = good_before(first);
    const long long g1 = good_from(last + 1, size);
    std::optional<double> above;
    if (floor_ms && (g0 >= 0 || g1 >= 0)) {
        double least = std::numeric_limits<double>::infinity();
        for (const long long g : {g0, g1})
            if (g >= 0)
                least = std::min(least, static_cast<double>(delay_ms_[static_cast<std::size_t>(g)]));
        above = least - *floor_ms;
    }
    // "on its plateau": a full buffer holds the delay far above the floor — by a packet's time
    // many times over, and at least half the run's typical rise above it. A full buffer drops the
    // bytes that come while it is full, cutting packets short and merging their pieces: where the
    // run found its buffer full, the pieces around such a loss are the buffer's doing too
    const double step_ms = std::max(5.0, 3000.0 * period.value_or(0.0));
    if (above && plateau_ms && *plateau_ms >= step_ms && *above >= 0.5 * *plateau_ms)
        return LossCause::buffer_full;
    // bytes of it came, but as a packet cut short, merged or split, or as noise between the
    // packets around it
    if (between(noise_at_))
        return LossCause::uart;
    for (long long n = std::max(0LL, first - UART_REACH); n <= std::min(size - 1, last + UART_REACH); ++n)
        if (const auto d = damage_.find(n); d != damage_.end() && cut_or_merged(d->second))
            return LossCause::uart;
    if (before >= 0 && after < size && !joined) {
        const double from = arrival_mono_[static_cast<std::size_t>(before)];
        const double to = arrival_mono_[static_cast<std::size_t>(after)];
        // the PC read nothing for a long spell, then the packets after the loss in one bunch,
        // held so long that the first of them came late by much of the spell (a module that
        // joins several packets into one on the air also hands them over at once: not where the
        // run found it joining them)
        long long bunch = 0;
        for (long long n = after; n < size && bunch < BUNCH; ++n) {
            if (arrival_mono_[static_cast<std::size_t>(n)] != to)
                break;
            ++bunch;
        }
        const double send_period = period.value_or(0.0);
        const double spell = to - from;
        const bool held = g0 >= 0 && g1 >= 0 && g1 < after + bunch &&
                          delay_ms_[static_cast<std::size_t>(g1)] - delay_ms_[static_cast<std::size_t>(g0)] >=
                              500.0 * spell;
        if (bunch >= BUNCH && send_period > 0.0 && held &&
            spell > std::max(PC_STALL, static_cast<double>(after - before + BUNCH) * send_period))
            return LossCause::pc_behind;
    }
    if (!above)
        return LossCause::unknown;
    if (*above < step_ms && last - first + 1 <= ISOLATED)
        return LossCause::on_air;
    return LossCause::unknown;
}

void PacketRecords::settle_before(long long number, std::optional<double> floor_ms, std::optional<double> plateau_ms,
                                  std::optional<double> period, bool final, bool joined)
{
    std::lock_guard lock(mutex_);
    number = std::clamp(number, 0LL, static_cast<long long>(fate_.size()));
    if (number <= settled_ && !final)
        return;
    if (final) {
        for (auto k = static_cast<std::size_t>(number); k < fate_.size(); ++k) {
            if (static_cast<PacketFate>(fate_[k]) == PacketFate::lost) {
                fate_[k] = static_cast<std::uint8_t>(PacketFate::in_flight);
                cause_[k] = static_cast<std::uint8_t>(LossCause::none);
            }
        }
    }
    const auto open = [&](long long n) {
        const auto f = static_cast<PacketFate>(fate_[static_cast<std::size_t>(n)]);
        return f == PacketFate::in_flight || (final && f == PacketFate::lost);
    };
    for (long long n = final ? 0 : settled_; n < number;) {
        if (!open(n)) {
            ++n;
            continue;
        }
        long long last = n;
        while (last + 1 < number && open(last + 1))
            ++last;
        const LossCause cause = cause_of(n, last, floor_ms, plateau_ms, period, joined);
        for (long long k = n; k <= last; ++k) {
            fate_[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(PacketFate::lost);
            cause_[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(cause);
        }
        n = last + 1;
    }
    settled_ = number;
    ++version_;
}

long long PacketRecords::settled() const
{
    std::lock_guard lock(mutex_);
    return settled_;
}

std::size_t PacketRecords::size() const
{
    std::lock_guard lock(mutex_);
    return fate_.size();
}

PacketRow PacketRecords::row(std::size_t i) const
{
    PacketRow r;
    r.number = static_cast<long long>(i);
    r.sent_at = sent_at_[i];
    if (!std::isnan(received_at_[i]))
        r.received_at = received_at_[i];
    if (!std::isnan(delay_ms_[i]))
        r.delay_ms = delay_ms_[i];
    r.fate = static_cast<PacketFate>(fate_[i]);
    r.cause = static_cast<LossCause>(cause_[i]);
    if (const auto d = diagnosis_.find(r.number); d != diagnosis_.end())
        r.diagnosis = d->second;
    if (i < rssi_.size() && !std::isnan(rssi_[i]))
        r.rssi_dbm = rssi_[i];
    return r;
}

PacketRow PacketRecords::at(std::size_t i) const
{
    std::lock_guard lock(mutex_);
    return i < fate_.size() ? row(i) : PacketRow{};
}

PacketFate PacketRecords::fate(std::size_t i) const
{
    std::lock_guard lock(mutex_);
    return i < fate_.size() ? static_cast<PacketFate>(fate_[i]) : PacketFate::in_flight;
}

std::vector<std::uint8_t> PacketRecords::fates() const
{
    std::lock_guard lock(mutex_);
    return fate_;
}

std::uint64_t PacketRecords::version() const
{
    std::lock_guard lock(mutex_);
    return version_;
}

namespace {

// a histogram of the values over bins of a round width (1, 2 or 5 times a power of ten)
Histogram histogram_of(const std::vector<double>& values, std::size_t bins)
{
    Histogram h;
    if (values.empty() || bins == 0)
        return h;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double raw = std::max((*hi - *lo) / static_cast<double>(bins), 1e-3);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double width = 10.0 * power;
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) {
            width = m * power;
            break;
        }
    h.width = width;
    h.from = std::floor(*lo / width) * width;
    h.counts.assign(static_cast<std::size_t>(std::floor((*hi - h.from) / width)) + 1, 0);
    for (double v : values)
        ++h.counts[std::min(h.counts.size() - 1, static_cast<std::size_t>((v - h.from) / width))];
    return h;
}

}  // namespace

RecordSeries PacketRecords::series(std::size_t window, std::size_t points, std::size_t bins) const
{
    std::lock_guard lock(mutex_);
    RecordSeries s;
    window = std::max<std::size_t>(window, 1);
    const std::size_t settled = static_cast<std::size_t>(std::min<long long>(settled_, static_cast<long long>(fate_.size())));
    const std::size_t every = std::max<std::size_t>(1, settled / std::max<std::size_t>(points, 1));
    std::vector<double> delays, rssi;
    delays.reserve(fate_.size());
    long long good_in_window = 0;
    for (std::size_t i = 0; i < fate_.size(); ++i) {
        const auto fate = static_cast<PacketFate>(fate_[i]);
        if (fate == PacketFate::lost)
            s.lost_at.push_back(sent_at_[i]);
        if (!std::isnan(delay_ms_[i]))
            delays.push_back(delay_ms_[i]);
        if (i < rssi_.size() && !std::isnan(rssi_[i])) {
            rssi.push_back(rssi_[i]);
            if (i % every == 0 || i + 1 == fate_.size())
                s.rssi.emplace_back(sent_at_[i], rssi_[i]);
        }
        if (i >= settled)
            continue;
        // intact is good, however it came; lost and damaged are not
        const auto good = [this](std::size_t k) {
            const auto f = static_cast<PacketFate>(fate_[k]);
            return f == PacketFate::ok || f == PacketFate::late || f == PacketFate::duplicate;
        };
        good_in_window += good(i);
        if (i >= window)
            good_in_window -= good(i - window);
        const std::size_t in_window = std::min(i + 1, window);
        if (i % every == 0 || i + 1 == settled)
            s.success.emplace_back(sent_at_[i], 100.0 * static_cast<double>(good_in_window) / static_cast<double>(in_window));
    }
    s.delays = histogram_of(delays, bins);
    s.rssi_counts = histogram_of(rssi, bins);
    return s;
}

namespace {

// how many of the bytes hold each value below N
template <std::size_t N>
std::array<long long, N> tally_of(const std::vector<std::uint8_t>& values)
{
    std::array<long long, N> counts{};
    for (const std::uint8_t v : values)
        ++counts[v];
    return counts;
}

}  // namespace

std::array<long long, PACKET_FATES> PacketRecords::fate_counts() const
{
    std::lock_guard lock(mutex_);
    return tally_of<PACKET_FATES>(fate_);
}

std::array<long long, LOSS_CAUSES> PacketRecords::cause_counts() const
{
    std::lock_guard lock(mutex_);
    return tally_of<LOSS_CAUSES>(cause_);
}

bool PacketRecords::has_rssi() const
{
    std::lock_guard lock(mutex_);
    return !rssi_.empty();
}

std::string format_causes(const std::array<long long, LOSS_CAUSES>& counts)
{
    std::string text;
    for (std::size_t k = 1; k < LOSS_CAUSES; ++k)
        if (counts[k] > 0)
            text += (text.empty() ? "" : ltr("link", "、")) + cause_text(static_cast<LossCause>(k)) + " " +
                    std::to_string(counts[k]);
    return text;
}

std::optional<std::string> causes_json(const std::array<long long, LOSS_CAUSES>& counts)
{
    JsonObject o;
    bool any = false;
    for (std::size_t k = 1; k < LOSS_CAUSES; ++k) {
        if (counts[k] > 0) {
            o.integer(cause_key(static_cast<LossCause>(k)), counts[k]);
            any = true;
        }
    }
    return any ? std::optional<std::string>(o.str()) : std::nullopt;
}

void PacketCsvFile::open(const std::filesystem::path& path, const std::string& settings)
{
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_)
        throw LinkLibraryError(LinkFault::not_writable, FaultPlace::file, path_utf8(path), std::strerror(errno));
    written_ = 0;
    failed_ = false;
    out_ << packets_csv_head(settings);
}

void PacketCsvFile::write_until(const PacketRecords& records, long long end)
{
    if (!out_.is_open())
        return;
    end = std::min(end, static_cast<long long>(records.size()));
    for (; written_ < end; ++written_)
        out_ << packets_csv_row(records.at(static_cast<std::size_t>(written_)));
    out_.flush();
    if (!out_)
        failed_ = true;
}

void PacketCsvFile::write_row(const PacketRow& row)
{
    if (!out_.is_open())
        return;
    out_ << packets_csv_row(row);
    if (!out_)
        failed_ = true;
}

bool PacketCsvFile::close()
{
    if (!out_.is_open())
        return !failed_;
    out_.close();
    return !failed_ && !out_.fail();
}

std::string local_iso_time(double seconds)
{
    // The zone's offset, asked once per quarter of an hour of UTC (zones change their offsets
    // only at such moments): asking the C library for every row costs a look at the zone file.
    constexpr long long quarter_s = 15 * 60;
    struct Offset {
        long long quarter = std::numeric_limits<long long>::min();
        long seconds = 0;
    };
    thread_local Offset offset;
    const double whole = std::floor(seconds);
    int millis = static_cast<int>(std::lround((seconds - whole) * 1000.0));
    if (millis > 999)
        millis = 999;  // a rounding up to the next second is not worth a carry
    const auto t = static_cast<long long>(whole);
    const long long quarter = t >= 0 ? t / quarter_s : (t - quarter_s + 1) / quarter_s;
    if (quarter != offset.quarter) {
        offset.quarter = quarter;
        const auto at = static_cast<std::time_t>(quarter * quarter_s);
        std::tm local{}, utc{};
        {
            // the C library's broken-down times are shared: one caller at a time
            std::lock_guard lock(clock_mutex());
            local = *std::localtime(&at);
            utc = *std::gmtime(&at);
        }
        // UTC's fields read as local time lie the offset before the moment
        utc.tm_isdst = local.tm_isdst;
        offset.seconds = static_cast<long>(std::difftime(at, std::mktime(&utc)));
    }
    // the local fields: the moment moved by the offset, broken down as UTC
    const auto shifted = static_cast<std::time_t>(t + offset.seconds);
    std::tm fields{};
    {
        std::lock_guard lock(clock_mutex());
        fields = *std::gmtime(&shifted);
    }
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
    const int minutes = static_cast<int>(std::min(std::labs(offset.seconds) / 60, 24L * 60L));
    char tail[48];
    std::snprintf(tail, sizeof tail, ".%03d%c%02d:%02d", millis, offset.seconds < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + tail;
}

std::string packets_csv_head(const std::string& settings)
{
    std::string line = settings;
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    return "\xEF\xBB\xBF# " + line + "\r\npacket,sent_at,received_at,delay_ms,fate,cause,diagnosis,rssi_dbm\r\n";
}

std::string packets_csv_row(const PacketRow& r)
{
    std::string row = std::to_string(r.number);
    row += ',';
    row += std::isnan(r.sent_at) ? std::string() : local_iso_time(r.sent_at);
    row += ',';
    row += r.received_at ? local_iso_time(*r.received_at) : std::string();
    row += ',';
    row += format_delay(r.delay_ms);
    row += ',';
    row += fate_key(r.fate);
    row += ',';
    row += cause_key(r.cause);
    row += ',';
    row += csv_field(r.diagnosis);
    row += ',';
    row += r.rssi_dbm ? format_number(*r.rssi_dbm) : std::string();
    row += "\r\n";
    return row;
}

}  // namespace lora
