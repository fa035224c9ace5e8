#pragma once

// Every packet's fate in one packet test: a row per packet number of the run, from the moment it
// was sent — when it went, when it came, its delay, what became of it and, for a lost one, what
// most likely lost it. Held as the run's own compact arrays (a million rows take some 30 MB), so
// a view can show every row and a file or a store can take them as they are.

#include "serial_lib/base/link_error.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/protocol/damage.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lora {

struct CountedPacket;

enum class PacketFate : std::uint8_t {
    in_flight,  // sent, and still on its way while the run goes on
    ok,         // arrived intact
    lost,       // never arrived
    damaged,    // arrived with its CRC or content wrong
    late,       // arrived intact, but behind a packet sent after it
    duplicate,  // arrived intact, and then once more
};
inline constexpr std::size_t PACKET_FATES = 6;

// what most likely lost a packet, where the run can tell
enum class LossCause : std::uint8_t {
    none,         // not lost
    unknown,      // lost, and the run cannot tell why
    buffer_full,  // the module's buffer was full: lost while the delay sat on its plateau
    on_air,       // lost on the air: an isolated loss while the delay was at its floor
    uart,         // cut or merged on the UART: bytes of it came as damage or as noise
    pc_behind,    // the PC fell behind: it dropped bytes unread, or its reads stalled and came back in one bunch
};
inline constexpr std::size_t LOSS_CAUSES = 6;

// "ok", "lost", … and "buffer_full", "on_air", … (the CSV's and JSON's keys; "" for none)
const char* fate_key(PacketFate fate);
const char* cause_key(LossCause cause);
// "正確", "遺失", … and "模組緩衝區滿", "空中遺失", … (translated)
std::string fate_text(PacketFate fate);
std::string cause_text(LossCause cause);

// one row, as a view, a file or a store takes it
struct PacketRow {
    long long number = 0;
    double sent_at = 0.0;                // end of its send, seconds since the Unix epoch
    std::optional<double> received_at;   // its (first) arrival, seconds since the Unix epoch
    std::optional<double> delay_ms;      // arrival − end of its send (intact packets)
    PacketFate fate = PacketFate::in_flight;
    LossCause cause = LossCause::none;
    std::string diagnosis;               // what happened to a damaged packet
    std::optional<double> rssi_dbm;      // the signal it came with, when the module tells
};

// counts of values in bins of one width from `from` on
struct Histogram {
    double from = 0.0, width = 1.0;
    std::vector<long long> counts;
};

// what a chart of the run draws, from the records at one moment; times are the ends of the
// packets' sends, seconds since the Unix epoch
struct RecordSeries {
    std::vector<double> lost_at;                       // every lost packet
    std::vector<std::pair<double, double>> success;    // moving success rate over `window` packets, %
    std::vector<std::pair<double, double>> rssi;       // dBm of the packets that told it
    Histogram delays;                                  // ms, of the intact packets
    Histogram rssi_counts;                             // dBm
};

// The records of one run. The run writes them from its thread; a view reads them from another:
// every call takes the records' own lock.
class PacketRecords {
public:
    // packet `number` (the next one) was sent; `sent_at` is the end of its send (wall clock)
    void sent(long long number, double sent_at);
    // a packet the counter matched to one of the run's numbers (good, damaged or duplicate);
    // noise is kept by its arrival time, for the causes of the losses around it
    void received(const CountedPacket& packet);
    // bytes that belonged to no packet arrived at `mono` (the run's clock)
    void noise_at(double mono);
    // the PC dropped bytes unread before the chunk that arrived at `mono` (the run's clock)
    void unread_at(double mono);
    // the signal a packet came with
    void set_rssi(long long number, double dbm);
    // the arrivals that were none of the run's packets, in order: each one's noise or foreign
    std::vector<bool> foreign_strays() const;

    // Every packet below `number` that has not arrived is lost from now on, with its cause (a
    // packet that still comes after this is late). `floor_ms` is the least delay of the run and
    // `plateau_ms` its typical delay above that (from the run's timing); `period` the send
    // period, seconds; `joined` that the module joins packets sent close together into one on
    // the air (it hands them over at once, which is no PC falling behind).
    // With `final` (the run is over) every packet below `number` not arrived is lost, and the
    // causes of all the losses are judged again on the run's whole timing; those from `number`
    // on that have not arrived stay in flight, without a cause (a run that ended early cannot
    // tell what became of the packets still on their way).
    void settle_before(long long number, std::optional<double> floor_ms, std::optional<double> plateau_ms,
                       std::optional<double> period, bool final = false, bool joined = false);
    // the packets settled so far: those below it have their final fate
    long long settled() const;

    std::size_t size() const;
    PacketRow at(std::size_t row) const;
    // the fate of a row alone (what a filter asks, row by row)
    PacketFate fate(std::size_t row) const;
    // every row's fate, in packet order (a filter's look at all of them at once)
    std::vector<std::uint8_t> fates() const;
    // grows with every change, so a view knows when to look again
    std::uint64_t version() const;

    // the chart's series: the success rate over the last `window` settled packets at most
    // `points` times along the run; histograms of up to `bins` bins
    RecordSeries series(std::size_t window, std::size_t points, std::size_t bins = 30) const;

    std::array<long long, PACKET_FATES> fate_counts() const;
    std::array<long long, LOSS_CAUSES> cause_counts() const;
    bool has_rssi() const;

private:
    // rows up to `size`, the new ones in flight (with the lock held)
    void grow(std::size_t size);
    PacketRow row(std::size_t i) const;
    LossCause cause_of(long long first, long long last, std::optional<double> floor_ms,
                       std::optional<double> plateau_ms, std::optional<double> period, bool joined) const;
    // the nearest packet before `from` / from `from` on that arrived intact with a delay
    long long good_before(long long from) const;
    long long good_from(long long from, long long limit) const;

    mutable std::mutex mutex_;
    std::vector<double> sent_at_;
    std::vector<double> received_at_;   // NaN: not arrived
    std::vector<float> delay_ms_;       // NaN: none
    std::vector<double> arrival_mono_;  // NaN: not arrived (the run's clock)
    std::vector<std::uint8_t> fate_;
    std::vector<std::uint8_t> cause_;
    std::vector<float> rssi_;           // empty until the first RSSI, then NaN where none
    std::unordered_map<long long, std::string> diagnosis_;
    std::unordered_map<long long, DamageKind> damage_;
    std::vector<double> noise_at_;      // arrivals of noise (run's clock), in order
    std::vector<bool> strays_;          // arrivals of none of the run's packets: foreign (true) or noise
    std::vector<double> unread_at_;     // arrivals after bytes the PC dropped unread, in order
    long long settled_ = 0;
    std::uint64_t version_ = 0;
};

// a file of the rows writes those this far behind the settled ones while the run goes on: a packet
// settled lost may still come late, and its row then reads late
inline constexpr long long PACKET_CSV_LAG = 256;

// the losses by cause as JSON, {"buffer_full": 20, "on_air": 4} (absent when none was lost)
std::optional<std::string> causes_json(const std::array<long long, LOSS_CAUSES>& counts);

// the losses by cause, "模組緩衝區滿 20、空中遺失 4" (empty when none was lost)
std::string format_causes(const std::array<long long, LOSS_CAUSES>& counts);

// The per-packet CSV: UTF-8 with BOM, a first line "# " + the run's settings, then
// "packet,sent_at,received_at,delay_ms,fate,cause,diagnosis,rssi_dbm" with local ISO times
// (milliseconds and the zone's offset) and the key-like fates and causes; rows end in CR LF.
std::string packets_csv_head(const std::string& settings);
std::string packets_csv_row(const PacketRow& record);

// The per-packet CSV file of a run as it goes: the rows of the packets settled so far, in order.
class PacketCsvFile {
public:
    // throws LinkLibraryError (the file, the system's reason) when the file cannot be written
    void open(const std::filesystem::path& path, const std::string& settings);
    // writes the rows from the last one written up to (not including) `end`
    void write_until(const PacketRecords& records, long long end);
    // writes one row more (a row of another kind of run: a file transfer's slice)
    void write_row(const PacketRow& row);
    // flushed and closed; true when every row was written
    bool close();
    bool is_open() const { return out_.is_open(); }

private:
    std::ofstream out_;
    long long written_ = 0;
    bool failed_ = false;
};

// seconds since the Unix epoch as local ISO time, "2026-12-19T14:05:03.120+08:00"
std::string local_iso_time(double seconds);

}  // namespace lora
