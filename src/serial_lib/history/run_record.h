#pragma once

// One run as the history keeps it: what ran, when, on which ports and radio, with every setting,
// the user's label and notes, how it ended, its figures, its interval reports and its packets.
// Plain standard types: the window, the command line, the export file and the database all read
// and write this one record.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lora::history {

// named texts and named figures, in the order the run gave them
using Texts = std::vector<std::pair<std::string, std::string>>;
using Figures = std::vector<std::pair<std::string, double>>;

// the kinds of run the history keeps
inline constexpr const char* KIND_PACKET_TEST = "packet_test";
inline constexpr const char* KIND_FILE_TRANSFER = "file_transfer";
inline constexpr const char* KIND_SWEEP = "sweep";
inline constexpr const char* KIND_CALIBRATION = "calibration";
bool known_kind(const std::string& kind);

// one of the run's ports, with what the platform knew of it then
struct RunPort {
    std::string role;         // "tx" or "rx"
    std::string name;
    std::string description;  // what the platform says of the device
    std::string vid_pid;      // "0403:6001", empty where not USB
    std::string serial;
    std::optional<int> latency_timer_ms;

    bool operator==(const RunPort&) const = default;
};

// one packet of the run (a frame of a file): what became of it
struct PacketRecord {
    long long number = -1;             // the run's own packet number; -1 for bytes that were none
    std::optional<long long> slice;    // the file's slice the frame carried
    std::string fate;                  // good, late, damaged, lost, duplicate, foreign, noise, …
    std::optional<double> delay_ms;    // end of its send to its arrival
    std::optional<double> rssi_dbm;    // where the module reported it

    bool operator==(const PacketRecord&) const = default;
};

struct RunRecord {
    long long id = 0;             // the history's number for it (0 until stored)
    std::string kind;             // KIND_…
    std::string started_at;       // UTC, "2026-12-19T06:40:00.000Z"
    double duration_s = 0.0;
    std::string program_version;
    std::string machine;          // the computer it ran on
    std::string origin;           // empty: run here; else where it was imported from
    std::string label;
    std::string notes;
    std::string outcome;          // finished, stopped, send_failed, rx_failed
    std::string fault;            // the device's own text for a failure
    std::string summary;          // the run's summary line, as its front showed it
    int baud = 0;
    std::vector<RunPort> ports;
    Texts radio;                  // the radio's settings
    Texts settings;               // every other setting of the run
    Figures figures;              // the outcome's figures
    Figures timing;               // the link's timing
    std::vector<Figures> intervals;  // the interval reports, oldest first
    std::vector<PacketRecord> packets;

    bool operator==(const RunRecord&) const = default;
};

// a run as the history's list shows it: enough to find it, no packets
struct RunListing {
    long long id = 0;
    std::string kind, started_at;
    double duration_s = 0.0;
    std::string machine, origin, label, notes, outcome, summary;
    std::string tx_port, rx_port;
    std::string radio;  // "SF7 250 kHz …", from the run's radio settings
    long long packet_count = 0;
};

// which runs a list shows; empty fields do not filter
struct RunFilter {
    std::string kind;
    std::string port;   // part of either port's name
    std::string label;  // part of the label
    std::string text;   // part of the label, the notes or the summary
    std::string since;  // started at or after ("2026-12-01" or a full time)
    std::string until;  // started before the end of that day (or that moment)
    long long limit = 0;  // at most this many, newest first (0: all)
};

// the radio's settings in a line, for the list
std::string radio_brief(const Texts& radio);

}  // namespace lora::history
