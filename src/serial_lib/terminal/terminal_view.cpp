/*
 * Turns the chunks sent and received into the lines the terminal shows and saves. Each added chunk
 * is cut into lines, whose raw bytes are kept in `raw_` at the same index as in `lines_`, and the
 * shown text is made anew from those bytes. The chunks are kept as well, so a change of options
 * can rebuild the lines from them. The view changes these members without a lock, so its calls
 * must come one at a time.
 */
#include "serial_lib/terminal/terminal_view.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8.h"

#include <algorithm>
#include <ctime>
#include <mutex>

namespace lora {

namespace {

// CR and LF get their short names, other bytes two hex digits: 0x1B becomes \x1B.
void append_escaped(std::string& out, unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    if (c == '\r')
        out += "\\r";
    else if (c == '\n')
        out += "\\n";
    else {
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
}

// Tab is left out so that it is shown as it is. The range 0x80 to 0x9F holds the C1 controls,
// which have no visible form either.
bool is_control(unsigned c) { return (c < 0x20 && c != '\t') || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// the bytes without the line ending they close with
BytesView without_ending(BytesView raw)
{
    // LF goes first, because in CR LF it is the last byte; only then can the CR be seen. At most
    // one ending is removed, so "\n\n" keeps one LF.
    if (!raw.empty() && raw.back() == '\n')
        raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    return raw;
}

std::string clock_text(double wall)
{
    const auto seconds = static_cast<std::time_t>(wall);
    std::tm local{};
    {
        // std::localtime shares one result between threads
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        // If the conversion fails, `local` stays zeroed and the time reads 00:00:00.
        if (const std::tm* t = std::localtime(&seconds))
            local = *t;
    }
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    const int millis = static_cast<int>((wall - static_cast<double>(seconds)) * 1000.0);
    std::string out = text;
    out += '.';
    // Adding 1000 and cutting the first digit pads with zeros: 7 becomes 1007 and then "007". The
    // clamp to 0…999 keeps the sum at four digits.
    out += std::to_string(1000 + std::min(999, std::max(0, millis))).substr(1);
    return out;
}

}  // namespace

// The result is valid UTF-8 in each mode: hex pairs, Latin-1 bytes converted, or UTF-8 with its
// broken bytes and controls escaped. Tab passes through unchanged in both text modes.
std::string terminal_show_bytes(BytesView bytes, TerminalShow show)
{
    std::string out;
    // An estimate to save reallocations; escapes and converted Latin-1 bytes can make the text
    // longer.
    out.reserve(bytes.size() * (show == TerminalShow::Hex ? 3 : 1));
    if (show == TerminalShow::Hex) {
        static const char digits[] = "0123456789ABCDEF";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0)
                out += ' ';
            out += digits[byte_at(bytes, i) >> 4];
            out += digits[byte_at(bytes, i) & 0xF];
        }
        return out;
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = byte_at(bytes, i);
        if (show == TerminalShow::Latin1) {
            if (is_control(c))
                append_escaped(out, c);
            else if (c < 0x80)
                out += static_cast<char>(c);
            else {
                // Latin-1 codes equal the Unicode ones, so two UTF-8 bytes are enough: 0xE9 gives
                // C3 and A9.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8_valid_length(bytes, i);
        // C1 controls are two bytes in UTF-8: C2 80 … C2 9F
        const bool c1 = length == 2 && c == 0xC2 && byte_at(bytes, i + 1) < 0xA0;
        // A broken byte is escaped alone and reading resumes at the next one, so the valid text
        // after it is still shown. A C1 control is escaped as both its bytes: C2 85 becomes
        // \xC2\x85.
        if (length == 0 || (length == 1 && is_control(c)) || c1) {
            for (std::size_t k = 0; k < (c1 ? 2u : 1u); ++k)
                append_escaped(out, byte_at(bytes, i + k));
            i += c1 ? 2 : 1;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

TerminalView::TerminalView(TerminalViewOptions options) : options_(options) {}

// Forgets the content and the time of the last chunk but keeps the options, so the next chunk has
// no gap before it.
void TerminalView::clear()
{
    chunks_.clear();
    lines_.clear();
    raw_.clear();
    open_ = false;
    pending_cr_ = false;
    last_mono_.reset();
}

// The chunks are moved out first because `clear` would empty them. Replaying them works out
// splits, gaps and texts again under the new options; chunks already dropped for `max_lines` do
// not come back.
void TerminalView::set_options(TerminalViewOptions options)
{
    std::deque<TerminalChunk> chunks = std::move(chunks_);
    clear();
    options_ = options;
    for (auto& chunk : chunks)
        add(std::move(chunk));
}

TerminalViewChange TerminalView::add(TerminalChunk chunk)
{
    TerminalViewChange change;
    // Must come before the move in the next step, which leaves `chunk` without its content.
    change.first_changed = append(chunk);
    chunks_.push_back(std::move(chunk));
    if (options_.max_lines > 0) {
        // a chunk makes at least one line or adds to the newest: no more chunks than lines matter
        while (chunks_.size() > options_.max_lines)
            chunks_.pop_front();
        if (lines_.size() > options_.max_lines) {
            // The index is shifted to fit the shortened list. With a limit of 100 and 100 lines, a
            // chunk that adds three lines from index 100 drops 3, and the first changed line is
            // then 97.
            change.dropped = lines_.size() - options_.max_lines;
            lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(change.dropped));
            raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(change.dropped));
            change.first_changed = change.first_changed > change.dropped ? change.first_changed - change.dropped : 0;
        }
    }
    return change;
}

// Adds to `lines_` and `raw_` together to keep their indexes equal. A line made per chunk is
// complete from the start, while one split at line endings stays open for more bytes.
void TerminalView::start_line(const TerminalChunk& chunk, std::optional<double> gap)
{
    TerminalLine line;
    line.direction = chunk.direction;
    line.at = chunk.at;
    line.gap_before = gap;
    line.complete = options_.split == TerminalSplit::PerChunk;
    lines_.push_back(std::move(line));
    raw_.emplace_back();
    open_ = options_.split == TerminalSplit::PerLineEnding;
    pending_cr_ = false;
}

// Works from all of the line's bytes, since a character can be split between chunks: C3 alone
// shows as \xC3, and once A9 follows the line shows é. The ending is hidden only when it is what
// split the lines and the view is not hex.
void TerminalView::render(std::size_t index)
{
    const bool strip = options_.split == TerminalSplit::PerLineEnding && options_.show != TerminalShow::Hex;
    lines_[index].text = terminal_show_bytes(strip ? without_ending(raw_[index]) : BytesView(raw_[index]), options_.show);
}

// Returns the index of the first line that is new or changed, so the caller can refresh from
// there.
std::size_t TerminalView::append(const TerminalChunk& chunk)
{
    std::optional<double> gap;
    // The gap runs from the previous chunk in either direction. With a threshold of 1 s, chunks at
    // 10.0 and 12.5 give a gap of 2.5.
    if (last_mono_ && options_.gap_seconds > 0 && chunk.at.mono - *last_mono_ > options_.gap_seconds)
        gap = chunk.at.mono - *last_mono_;
    last_mono_ = chunk.at.mono;
    const std::size_t first = lines_.size();
    if (options_.split == TerminalSplit::PerChunk) {
        start_line(chunk, gap);
        raw_.back() = chunk.bytes;
        render(first);
        return first;
    }
    // A change of direction or a gap ends the open line, so sent and received bytes never share
    // one. The waiting CR is forgotten too, so a later LF starts a line of its own.
    const bool continues = !lines_.empty() && lines_.back().direction == chunk.direction && !gap;
    if (!continues) {
        open_ = false;
        pending_cr_ = false;
    }
    std::size_t changed = open_ || pending_cr_ ? lines_.size() - 1 : first;
    for (const char c : chunk.bytes) {
        if (pending_cr_ && c == '\n') {
            // the LF of a CR LF that came in two chunks
            raw_.back() += c;
            render(lines_.size() - 1);
            pending_cr_ = false;
            continue;
        }
        pending_cr_ = false;
        if (!open_) {
            // Only the first line this chunk starts carries the gap; the silence came before the
            // chunk, not between its lines.
            start_line(chunk, lines_.size() == first ? gap : std::nullopt);
        }
        raw_.back() += c;
        if (c == '\n' || c == '\r') {
            lines_.back().complete = true;
            open_ = false;
            // A CR closes the line at once, as no LF may follow. If one does, it joins the closed
            // line, so "a\r\nb" makes two lines and not three.
            pending_cr_ = c == '\r';
        }
    }
    // Each touched line is rendered once after all bytes are in, instead of once per byte.
    for (std::size_t i = changed; i < lines_.size(); ++i)
        render(i);
    return std::min(changed, lines_.size());
}

// Saves the lines as currently shown, each with its time and TX or RX, such as "12:34:56.007 RX
// OK". A gap is written on a line of its own before the line it precedes.
std::string TerminalView::saved_text() const
{
    std::string out;
    for (const TerminalLine& line : lines_) {
        if (line.gap_before) {
            out += terminal_gap_text(*line.gap_before);
            out += '\n';
        }
        out += clock_text(line.at.wall);
        out += line.direction == TerminalDirection::Sent ? " TX " : " RX ";
        out += line.text;
        out += '\n';
    }
    return out;
}

std::string terminal_gap_text(double seconds)
{
    return fill(ltr("terminal", "—— %1 s 無資料 ——"), {format_fixed(seconds, 1)});
}

}  // namespace lora
