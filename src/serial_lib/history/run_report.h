#pragma once

// A report of one run, or of two to four side by side: an HTML page and a PDF with what ran
// (kind, date, the machine, the program's version), the ports as the platform knew them, the
// radio and every setting, the verdict in the words its front gave, the figures and the charts.
// Beside several runs, a value that differs between them is marked. The texts are in the
// language the program shows (ltr). Drawing needs a running QGuiApplication (its fonts); the
// window has one, and the command line makes one for its reports.

#include "serial_lib/base/link_error.h"
#include "serial_lib/history/run_record.h"

#include <string>
#include <vector>

namespace lora::history {

// how many runs a report compares at most
inline constexpr std::size_t REPORT_MOST_RUNS = 4;

struct ReportRequest {
    std::vector<RunRecord> runs;  // one, or 2 … REPORT_MOST_RUNS to compare
    std::string program_version;  // of the program making the report
    std::string made_at;          // when it was made, UTC as utc_time() gives it; empty: now
};

// why a report of that many runs cannot be made (none, too many); empty when it can
std::string report_problem(std::size_t runs);

// the report as one HTML page, its charts inside it as PNG data
std::string report_html(const ReportRequest& request);

// the report into `path` (UTF-8) as an HTML page or a PDF. Throws std::invalid_argument (with
// report_problem's text) for a request of no runs or too many, LinkLibraryError when the file
// cannot be written.
void write_report_html(const ReportRequest& request, const std::string& path);
void write_report_pdf(const ReportRequest& request, const std::string& path);

}  // namespace lora::history
