#pragma once

// what the terminal shows: the chunks sent and received, each with its time stamp, as display
// lines; text (UTF-8 with invalid bytes and control characters escaped, or Latin-1) or hex, one
// line per chunk or per line ending, with the gaps in time marked. The view keeps the chunks, so
// it shows them again in another form at once, and saves itself as text.

#include "serial_lib/base/bytes.h"
#include "serial_lib/base/stamp.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace lora {

enum class TerminalDirection { Received, Sent };

struct TerminalChunk {
    TerminalDirection direction = TerminalDirection::Received;
    Bytes bytes;
    Stamp at;  // when it arrived (received) or was handed to the device (sent)
};

enum class TerminalShow { Utf8, Latin1, Hex };
enum class TerminalSplit { PerChunk, PerLineEnding };

struct TerminalViewOptions {
    TerminalShow show = TerminalShow::Utf8;
    TerminalSplit split = TerminalSplit::PerLineEnding;
    // a pause longer than this between two chunks is marked; 0: never
    double gap_seconds = 1.0;
    // the oldest lines go once there are more (0: no bound)
    std::size_t max_lines = 100000;
};

struct TerminalLine {
    TerminalDirection direction = TerminalDirection::Received;
    Stamp at;                           // the stamp of its first byte's chunk
    std::string text;                   // as shown, without its line ending
    std::optional<double> gap_before;   // seconds of quiet before it, where over the threshold
    bool complete = false;              // its line ending came (per chunk: always)
};

// the lines that changed with one addition: lines [first_changed, size) are new or grew, after
// `dropped` of the oldest went (indices are after the drop)
struct TerminalViewChange {
    std::size_t dropped = 0;
    std::size_t first_changed = 0;
};

class TerminalView {
public:
    explicit TerminalView(TerminalViewOptions options = {});

    TerminalViewChange add(TerminalChunk chunk);
    const std::vector<TerminalLine>& lines() const { return lines_; }
    void clear();

    const TerminalViewOptions& options() const { return options_; }
    // shows every kept chunk again in the new form
    void set_options(TerminalViewOptions options);

    // the view as a text file: one line per display line, "HH:MM:SS.mmm RX|TX text" in local time,
    // a gap as a line of its own; UTF-8 with "\n" endings
    std::string saved_text() const;

private:
    // the chunk's lines; the index of the first one it changed
    std::size_t append(const TerminalChunk& chunk);
    void start_line(const TerminalChunk& chunk, std::optional<double> gap);
    void render(std::size_t line);

    TerminalViewOptions options_;
    std::deque<TerminalChunk> chunks_;  // the newest chunks, for showing them in another form
    std::vector<TerminalLine> lines_;
    std::vector<Bytes> raw_;           // each line's bytes, its ending included
    bool open_ = false;                // the newest line may still grow
    bool pending_cr_ = false;          // the newest line ended in a CR that an LF may still follow
    std::optional<double> last_mono_;
};

// the bytes as the view shows them: Latin-1, UTF-8 (invalid bytes as \xNN), hex ("48 65 0D")
std::string terminal_show_bytes(BytesView bytes, TerminalShow show);

// the mark of a gap in time before a line: "—— 2.5 s 無資料 ——"
std::string terminal_gap_text(double seconds);

}  // namespace lora
