#pragma once

// A run's record made from what the run gave: the time and machine, the ports as the platform
// knows them, the radio, and the packet test's figures, timing, interval reports and packets.
// The fronts add the kind, the settings and the user's label and notes.

#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/history/run_record.h"
#include "serial_lib/packet_test/interval_report.h"
#include "serial_lib/packet_test/packet_records.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/radio/lora_radio.h"
#include "serial_lib/run/run_outcome.h"
#include "serial_lib/sweep/rate_sweep.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lora::history {

// "2026-12-19T06:40:00.123Z"
std::string utc_time(std::chrono::system_clock::time_point t);

// finished, stopped, send_failed or rx_failed
std::string outcome_name(RunEnd end);

// the port with what the platform lists of it (description, VID:PID, serial) and its adapter's
// latency timer
RunPort describe_port(const std::string& role, const std::string& name);

// sf, bw_khz, cr, preamble, header, crc, ldro
Texts radio_texts(const LoraRadio& radio);

// A new record: the kind, the start, the program's version, this machine, the ports and the
// baud rate; the end fills in the rest.
RunRecord begin_record(const std::string& kind, std::chrono::system_clock::time_point started,
                       const std::string& program_version, const std::string& tx_port, const std::string& rx_port,
                       int baud);

// What became of each packet of a packet test, from the run's own per-packet records (settled at
// its end): a row per packet number in order (good, late, damaged, duplicate, lost, with the delay
// and RSSI the records hold), then a row numbered -1 for each arrival that was none of the run's
// packets (noise, foreign)
std::vector<PacketRecord> stored_packets(const PacketRecords& records);

// the packet test's outcome, summary, figures and timing into the record
void add_packet_test(RunRecord& record, const PacketTestReport& report);
// the plan's settings: size, count, interval, duration, settle limit, adapter delay
void add_packet_test_plan(RunRecord& record, const PacketTestPlan& plan);
// a file transfer's plan, verdict and figures (`slices`: the file's DATA slices)
void add_file_transfer(RunRecord& record, const FileTransferPlan& plan, const FileTransferReport& report,
                       std::uint64_t slices);
// a file transfer's slices, one record each (`slice` set; number = slice): received (with its
// delay), damaged (with its delay) and missing; a damaged frame that named no slice has number −1
// and no slice; in the order SliceFates gives them
void add_slices(RunRecord& record, const std::vector<SliceFate>& slices);
// a slice's record (as add_slices keeps it) as a row of the per-packet view and CSV: received is
// ok, missing lost, damaged damaged (its diagnosis says its frame's CRC failed); no times, only
// its delay
PacketRow slice_row(const PacketRecord& slice);

// what kind of run it was, in words ("封包測試", "檔案傳輸", …); a key it does not know, as it stands
std::string kind_text(const std::string& kind);

// the fate a stored row's key names: a packet's ("good" being ok), or a slice's (received is ok,
// missing lost); absent for the bytes of no packet ("foreign", "noise")
std::optional<PacketFate> stored_fate(std::string_view key);
// a stored row's fate in words, as the per-packet view says it ("正確", "遺失", …, "外來封包",
// "雜訊"); a key it does not know, as it stands
std::string stored_fate_text(const std::string& key);
// a rate sweep's answers: per size whether it was answered, its safe interval, throughput and
// cost; the answers' lines as the summary
void add_sweep(RunRecord& record, const std::vector<SizeAnswer>& answers);

// the outcome a run's identity names while the run is still going (no stored run has it)
inline constexpr const char* OUTCOME_IN_PROGRESS = "in_progress";

// The run in one line, for the files exported beside it (a CSV's first comment line, a chart
// PNG's text): the program and its version, the kind, the start, the ports and baud rate, the
// radio, every setting, the label and the outcome (none yet: a file begun with the run, written
// before it is known).
std::string run_identity(const RunRecord& record);

// one interval report as named figures
Figures interval_figures(const IntervalFigures& f);

// the record's end: how long since `started`, and the outcome
void end_record(RunRecord& record, std::chrono::system_clock::time_point started, const RunOutcome& outcome);

}  // namespace lora::history
