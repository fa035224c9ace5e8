/*
 * Checks the terminal from typed text to bytes on the line and back to shown rows. Typed text is
 * encoded to bytes or refused with a fault, received and sent chunks are laid out as lines, saved
 * commands go through their settings text, and a session sends over a pseudo-terminal. The first
 * three are tested as plain calls with made-up time stamps, so they need no device or clock. The
 * session tests share a fixture whose callbacks record chunks, progress and the result under one
 * mutex, which the tests wait on or lock before they look.
 */
#include "pseudo_tty.h"
#include "serial_lib/base/uart_time.h"
#include "serial_lib/device/serial_device.h"
#include "serial_lib/terminal/terminal_input.h"
#include "serial_lib/terminal/terminal_session.h"
#include "serial_lib/terminal/terminal_texts.h"
#include "serial_lib/terminal/terminal_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace lora;
using namespace std::chrono_literals;
using lora::test::Pty;
using Kind = TerminalInputFault::Kind;

namespace {

// The defaults add no ending, use UTF-8 and set a limit of 0, under which the cases below are
// accepted whatever their length.
TerminalInputFormat text(LineEnding ending = LineEnding::None, TerminalEncoding encoding = TerminalEncoding::Utf8,
                         std::size_t limit = 0)
{
    return {TerminalInputMode::Text, encoding, ending, limit};
}

// The encoding given here is UTF-8, but hex digits name the bytes directly: "c0ffEE" gives C0 FF
// EE, which is not valid UTF-8.
TerminalInputFormat hex(LineEnding ending = LineEnding::None, std::size_t limit = 0)
{
    return {TerminalInputMode::Hex, TerminalEncoding::Utf8, ending, limit};
}

}  // namespace

namespace {

// Lines and columns count from zero here, while the message shown to the user counts columns from
// one.
TerminalInputFault at(Kind kind, std::size_t line, std::size_t column, std::string character = {})
{
    TerminalInputFault fault;
    fault.kind = kind;
    fault.line = line;
    fault.column = column;
    fault.character = std::move(character);
    return fault;
}

// The limit is left unset because the test compares it with the limit of the case's own format
// instead.
TerminalInputFault too_long(std::size_t line, std::size_t length)
{
    TerminalInputFault fault;
    fault.kind = Kind::LineTooLong;
    fault.line = line;
    fault.length = length;
    return fault;
}

}  // namespace

// Each row holds either the expected bytes or the expected fault, and the presence of a fault
// decides which half of the loop judges it.
TEST(TerminalInput, TypedTextAndHexBecomeTheirBytesOrANamedFault)
{
    struct Case {
        const char* name;
        std::string typed;
        TerminalInputFormat format;
        Bytes bytes;                               // when it is good
        std::optional<TerminalInputFault> fault;   // when it is not
    };
    const Case cases[] = {
        {"text as typed", "AT+RATE?", text(), "AT+RATE?", {}},
        {"cr", "AT", text(LineEnding::Cr), "AT\r", {}},
        {"lf", "AT", text(LineEnding::Lf), "AT\n", {}},
        {"cr lf", "AT", text(LineEnding::CrLf), "AT\r\n", {}},
        {"an empty line is its ending", "", text(LineEnding::CrLf), "\r\n", {}},
        {"a paste's line breaks take the ending", "a\nb\r\nc", text(LineEnding::CrLf), "a\r\nb\r\nc\r\n", {}},
        {"a paste ending in a break gets no second one", "a\nb\n", text(LineEnding::Cr), "a\rb\r", {}},
        {"without an ending a paste keeps its breaks", "a\r\nb", text(), "a\nb", {}},
        {"utf-8 stays utf-8", "溫度 é", text(), "溫度 é", {}},
        {"latin-1 takes one byte per character", "é±", text(LineEnding::None, TerminalEncoding::Latin1), "\xE9\xB1", {}},
        {"a character outside latin-1, where", "ok\nné溫", text(LineEnding::None, TerminalEncoding::Latin1), {},
         at(Kind::OutsideLatin1, 1, 2, "溫")},
        {"hex with blanks and 0x", "48 65 0x6c,6C:6f-0A", hex(), "Hello\n", {}},
        {"hex run together, any case", "c0ffEE", hex(LineEnding::CrLf), "\xC0\xFF\xEE\r\n", {}},
        {"odd hex group, where it starts", "48 656 6c", hex(), {}, at(Kind::OddHexDigits, 0, 3)},
        {"a bare 0x is an odd group", "48 0x", hex(), {}, at(Kind::OddHexDigits, 0, 3)},
        {"not hex, where", "48 6g", hex(), {}, at(Kind::NotHex, 0, 4, "g")},
        {"not hex, a whole character", "48 é1", hex(), {}, at(Kind::NotHex, 0, 3, "é")},
        {"a line that fits the buffer with its ending", "abc", text(LineEnding::CrLf, TerminalEncoding::Utf8, 5), "abc\r\n", {}},
        {"a line over the buffer counts its ending", "abcd", text(LineEnding::CrLf, TerminalEncoding::Utf8, 5), {},
         too_long(0, 6)},
        {"a paste is judged line by line", "abcd\nabcdef\nab", text(LineEnding::Lf, TerminalEncoding::Utf8, 6), {},
         too_long(1, 7)},
        {"hex over the buffer", "00 01 02", hex(LineEnding::None, 2), {}, too_long(0, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalInput input = encode_terminal_input(c.typed, c.format);
        if (!c.fault) {
            // The fault is read for the failure message alone; the streamed part is not evaluated
            // when the assertion holds.
            ASSERT_TRUE(input.ok()) << terminal_input_fault_text(*input.fault);
            EXPECT_EQ(input.bytes, c.bytes);
            continue;
        }
        ASSERT_FALSE(input.ok());
        // Refused input must yield no bytes at all, not the part before the fault, so that half a
        // command cannot be sent.
        EXPECT_TRUE(input.bytes.empty());
        const TerminalInputFault& got = *input.fault;
        EXPECT_EQ(got.kind, c.fault->kind);
        EXPECT_EQ(got.line, c.fault->line);
        const std::string words = terminal_input_fault_text(got);
        // A fault of length carries length and limit, the other kinds carry column and character,
        // so each is checked for its own fields.
        if (got.kind == Kind::LineTooLong) {
            EXPECT_EQ(got.length, c.fault->length);
            EXPECT_EQ(got.limit, c.format.line_limit);
            // the message gives both figures
            EXPECT_NE(words.find(std::to_string(got.length)), std::string::npos) << words;
            EXPECT_NE(words.find(std::to_string(c.format.line_limit)), std::string::npos) << words;
        } else {
            EXPECT_EQ(got.column, c.fault->column);
            EXPECT_EQ(got.character, c.fault->character);
            // The fault's column 3 must appear as 4 in the words.
            EXPECT_NE(words.find(std::to_string(got.column + 1)), std::string::npos) << words;
        }
    }
}

namespace {

// The stamp is a pair: the monotonic seconds the view measures gaps with, and a second time kept
// at a fixed offset from it.
TerminalChunk rx(Bytes bytes, double at) { return {TerminalDirection::Received, std::move(bytes), {at, 1'700'000'000.0 + at}}; }
TerminalChunk tx(Bytes bytes, double at) { return {TerminalDirection::Sent, std::move(bytes), {at, 1'700'000'000.0 + at}}; }

std::vector<std::string> texts(const TerminalView& view)
{
    std::vector<std::string> out;
    for (const auto& line : view.lines())
        out.push_back(line.text);
    return out;
}

}  // namespace

TEST(TerminalView, BytesAreShownAsTextOrHexWithWhatIsNotPrintableEscaped)
{
    struct Case {
        Bytes bytes;
        TerminalShow show;
        std::string shown;
    };
    // Bytes that form no valid UTF-8 are escaped singly, including a C3 cut off at the end. C2 85
    // is valid UTF-8 but a control character, so both its bytes are escaped. Strings holding a
    // zero byte are built with their length, as a plain literal would end there. The literal is
    // split before "a" because a hex escape would otherwise swallow that letter as another digit.
    const Case cases[] = {
        {"OK\r\n", TerminalShow::Utf8, "OK\\r\\n"},
        {"\xE6\xBA\xAB\xFF" "a\xC3", TerminalShow::Utf8, "溫\\xFFa\\xC3"},
        {std::string("\x00\x1B[2J\x7F\xC2\x85", 8), TerminalShow::Utf8, "\\x00\\x1B[2J\\x7F\\xC2\\x85"},
        {"\xE9\t\x85", TerminalShow::Latin1, "é\t\\x85"},
        {std::string("\x00\x0D\xA5", 3), TerminalShow::Hex, "00 0D A5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal_show_bytes(c.bytes, c.show), c.shown) << c.shown;
}

TEST(TerminalView, LinesEndAtLineEndingsAcrossChunksAndDirectionsAndGaps)
{
    // Lines may pause for up to 1.0 s, and the last 0 sets no bound on the number kept: all nine
    // lines below survive.
    TerminalView view({TerminalShow::Utf8, TerminalSplit::PerLineEnding, 1.0, 0});
    EXPECT_EQ(view.add(rx("+RATE=", 10.0)).first_changed, 0u);
    EXPECT_EQ(view.add(rx("2400\r", 10.1)).first_changed, 0u);
    // the LF of that CR LF comes in the next chunk: no empty line for it
    EXPECT_EQ(view.add(rx("\nOK\n\n", 10.2)).first_changed, 0u);
    view.add(tx("AT\r\n", 10.3));
    view.add(rx("par", 10.4));
    view.add(tx("X", 10.45));  // another direction ends the open line
    view.add(rx("tial", 10.5));
    view.add(rx("late", 12.0));  // a gap ends it too
    view.add(rx("\rlone cr\r", 12.1));
    EXPECT_EQ(texts(view), (std::vector<std::string>{"+RATE=2400", "OK", "", "AT", "par", "X", "tial", "late", "lone cr"}));
    const auto& lines = view.lines();
    EXPECT_EQ(lines[0].at.mono, 10.0);
    EXPECT_TRUE(lines[0].complete);
    // "tial" was closed by the gap, not by a line ending, so it does not count as complete.
    EXPECT_FALSE(lines[6].complete);
    EXPECT_EQ(lines[3].direction, TerminalDirection::Sent);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].gap_before.has_value(), i == 7) << i;
    // "tial" came at 10.5 and "late" at 12.0, which makes 1.5 s, over the 1.0 s allowed.
    EXPECT_NEAR(*lines[7].gap_before, 1.5, 1e-9);

    // the same chunks per chunk, in hex: every chunk a line, its endings shown
    view.set_options({TerminalShow::Hex, TerminalSplit::PerChunk, 1.0, 0});
    // New options lay out the chunks already held again. Nine chunks were added, which happens to
    // equal the nine lines before, and "late" has index 7 in both layouts.
    ASSERT_EQ(view.lines().size(), 9u);
    EXPECT_EQ(view.lines()[1].text, "32 34 30 30 0D");
    EXPECT_TRUE(view.lines()[7].gap_before.has_value());

    const std::string saved = view.saved_text();
    EXPECT_NE(saved.find(" RX 2B 52 41 54 45 3D\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(" TX 41 54 0D 0A\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("1.5 s"), std::string::npos) << saved;
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 10);  // 9 lines and the gap's

    // Clearing also forgets the time of the last chunk: the next comes almost 38 s later and still
    // gets no gap.
    view.clear();
    EXPECT_TRUE(view.lines().empty());
    view.add(rx("x", 50.0));
    EXPECT_FALSE(view.lines()[0].gap_before.has_value());
}

TEST(TerminalView, TheOldestLinesGoPastTheBound)
{
    // A gap setting of 0.0 turns the splitting by time off, so the "4" at 2.0 is continued at 3.0.
    TerminalView view({TerminalShow::Utf8, TerminalSplit::PerLineEnding, 0.0, 3});
    view.add(rx("1\n2\n", 1.0));
    view.add(rx("3\n4", 2.0));
    // Before this chunk the view holds "2", "3" and "4". It makes "44" and "5", four lines in all,
    // so "2" is dropped. The changed index counts after the drop: "44" is at 1, not 2.
    const TerminalViewChange change = view.add(rx("4\n5\n", 3.0));
    EXPECT_EQ(texts(view), (std::vector<std::string>{"3", "44", "5"}));
    EXPECT_EQ(change.dropped, 1u);
    EXPECT_EQ(change.first_changed, 1u);  // the open "4" grew
}

TEST(SavedCommands, KeepEveryFieldThroughTheSettingsText)
{
    // Tabs and line breaks separate the fields and records of the settings text, so they must be
    // escaped inside a field. The backslash followed by n in the second command must come back as
    // those two characters, not as a line break.
    const std::vector<SavedCommand> commands = {
        {"rate?", "AT+RATE?", TerminalInputMode::Text, 0.5},
        {"tabs\tand\\ breaks", "a\tb\nc\\n", TerminalInputMode::Text, 10.0},
        {"wake", "C1 C1 C1", TerminalInputMode::Hex, 0.1},
    };
    EXPECT_EQ(load_commands(save_commands(commands)), commands);
    // waits outside 0.1 … 10 s are kept at the bounds; a malformed line is skipped, the rest kept
    const auto loaded = load_commands("a\ttext\t0.01\tx\nbroken line\nb\tbin\t1\ty\nc\thex\t99\t00\nd\ttext\tsoon\tz\n");
    // Only "a" and "c" survive: "b" names an unknown mode and "d" has a wait that is no number.
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].wait_after, SEQUENCE_WAIT_MIN);
    EXPECT_EQ(loaded[1].wait_after, SEQUENCE_WAIT_MAX);
    EXPECT_EQ(loaded[1].mode, TerminalInputMode::Hex);
}

namespace {

// a session on a device over a pseudo-terminal, recording what it hands out
class TerminalSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The session must exist before the device opens, since the device's receive callback uses
        // session_ without checking it.
        session_ = std::make_unique<TerminalSession>(
            device_, TerminalSession::Callbacks{
                         [this](const TerminalChunk& chunk) {
                             std::lock_guard lock(mutex_);
                             chunks_.push_back(chunk);
                         },
                         [this](const TerminalSendProgress& progress) {
                             std::lock_guard lock(mutex_);
                             progress_.push_back(progress);
                         },
                         [this](const TerminalSendResult& result) {
                             std::lock_guard lock(mutex_);
                             result_ = result;
                             cv_.notify_all();
                         }});
        device_.open();
    }

    // The result is not cleared here, so a test that starts a second send must reset result_ first
    // or it gets the old one back at once. After a timeout the test is marked failed and a default
    // result returned.
    TerminalSendResult result()
    {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(cv_.wait_for(lock, 30s, [this] { return result_.has_value(); }));
        return result_.value_or(TerminalSendResult{});
    }

    // Joining the chunks lets tests compare bytes without depending on where the slices were cut.
    Bytes chunks(TerminalDirection direction)
    {
        std::lock_guard lock(mutex_);
        Bytes all;
        for (const auto& chunk : chunks_)
            if (chunk.direction == direction)
                all += chunk.bytes;
        return all;
    }
    Bytes sent_chunks() { return chunks(TerminalDirection::Sent); }
    Bytes received_bytes() { return chunks(TerminalDirection::Received); }

    static constexpr int BAUD = 9600;
    Pty pty_;
    // The port's name is needed here, so pty_ has to be declared before device_.
    SerialDevice device_{pty_.name(), BAUD, [this](const Bytes& chunk) { session_->received(chunk); }};
    std::unique_ptr<TerminalSession> session_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<TerminalChunk> chunks_;
    std::vector<TerminalSendProgress> progress_;
    std::optional<TerminalSendResult> result_;
};

// The letters repeat after 26 bytes, so a lost or swapped byte shows up when the whole is
// compared.
Bytes pattern(std::size_t size)
{
    Bytes bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>('A' + i % 26));
    return bytes;
}

}  // namespace

TEST_F(TerminalSessionTest, ALargePasteGoesPacedInSlicesWithProgress)
{
    const Bytes paste = pattern(1000);  // 1.04 s at 9600 baud
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(session_->send(paste));
    // The paste needs about a second on the line, so it is still under way when this second send
    // is tried.
    EXPECT_FALSE(session_->send("more")) << "one send at a time";
    EXPECT_EQ(pty_.read(paste.size(), 30s), paste);
    const TerminalSendResult done = result();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(done.end, TerminalSendEnd::Finished);
    EXPECT_EQ(done.sent, paste.size());
    // the last slice goes once the ones before it have had their time on the line
    EXPECT_GE(took, uart_seconds(static_cast<double>(paste.size() - TerminalSession::DEFAULT_SLICE), BAUD) - 0.005);
    EXPECT_EQ(sent_chunks(), paste);
    // Taken only now because result() and sent_chunks() lock the same mutex, which one thread
    // cannot lock twice.
    std::lock_guard lock(mutex_);
    ASSERT_GE(progress_.size(), paste.size() / TerminalSession::DEFAULT_SLICE);
    for (std::size_t i = 1; i < progress_.size(); ++i)
        EXPECT_LE(progress_[i].sent - progress_[i - 1].sent, TerminalSession::DEFAULT_SLICE);
    EXPECT_EQ(progress_.back().sent, paste.size());
    EXPECT_EQ(progress_.back().total, paste.size());
}

TEST_F(TerminalSessionTest, StopEndsAPasteAfterTheSliceOnItsWay)
{
    const Bytes paste = pattern(20000);  // about 21 s at 9600 baud
    ASSERT_TRUE(session_->send(paste));
    // Waiting for three slices makes sure the stop falls in the middle of the paste, neither
    // before it begins nor after it ends.
    const Bytes first = pty_.read(3 * TerminalSession::DEFAULT_SLICE, 30s);
    ASSERT_EQ(first.size(), 3 * TerminalSession::DEFAULT_SLICE);
    session_->stop();
    const TerminalSendResult done = result();
    EXPECT_EQ(done.end, TerminalSendEnd::Stopped);
    EXPECT_LT(done.sent, paste.size());
    // what it says it sent is what went, and nothing after
    const Bytes rest = pty_.read_until_quiet(300ms);
    EXPECT_EQ(first + rest, paste.substr(0, done.sent));
    EXPECT_EQ(sent_chunks(), paste.substr(0, done.sent));
    // Having the result is not taken as proof that the session is idle; wait() comes before that
    // is checked.
    session_->wait();
    EXPECT_FALSE(session_->sending());
    EXPECT_NE(terminal_send_result_text(done, paste.size()).find(std::to_string(done.sent)), std::string::npos);
}

TEST_F(TerminalSessionTest, ASequenceRunsItsStepsInOrderAndReceivedChunksComeWithStamps)
{
    // Each step brings its own mode and wait, while the line ending comes from the shared format
    // and is added to hex steps as well: 5 + 4 + 5 = 14 bytes.
    const std::vector<SavedCommand> steps = {
        {"config", "+++", TerminalInputMode::Text, 0.2},
        {"rate", "41 54", TerminalInputMode::Hex, 0.1},
        {"exit", "ATO", TerminalInputMode::Text, 0.1},
    };
    const TerminalInputFormat format = text(LineEnding::CrLf);
    ASSERT_TRUE(session_->run_sequence(steps, format));
    EXPECT_EQ(pty_.read(14, 30s), "+++\r\nAT\r\nATO\r\n");
    EXPECT_EQ(result().end, TerminalSendEnd::Finished);
    session_->wait();
    {
        std::lock_guard lock(mutex_);
        ASSERT_EQ(chunks_.size(), 3u);
        // the wait after the first step holds the second back
        EXPECT_GE(chunks_[1].at.mono - chunks_[0].at.mono, 0.2 - 0.005);
        // The step counts from zero, so the last of three is 2.
        EXPECT_EQ(progress_.back().step, 2u);
        EXPECT_EQ(progress_.back().steps, 3u);
        // Cleared so that the next result() waits for the bad sequence's own result.
        result_.reset();
    }

    // Taken before the write, from the monotonic clock, so the chunk's stamp can be no earlier.
    const double before = monotonic_seconds();
    pty_.write("OK\r\n");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polled because the chunk callback does not signal the condition variable; only a result
    // does.
    while (received_bytes() != "OK\r\n" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(received_bytes(), "OK\r\n");
    {
        std::lock_guard lock(mutex_);
        ASSERT_GT(chunks_.size(), 3u);
        EXPECT_EQ(chunks_[3].direction, TerminalDirection::Received);
        EXPECT_GE(chunks_[3].at.mono, before);
    }

    // a step that cannot be encoded sends none of them
    ASSERT_TRUE(session_->run_sequence({steps[0], {"bad", "4", TerminalInputMode::Hex, 0.1}}, format));
    // The sequence is accepted at first and its fault arrives through the result. Step 1 is the
    // second one, whose single digit "4" is half a byte. The good first step must not go out
    // either, so the steps have to be encoded before the first is sent.
    const TerminalSendResult bad = result();
    EXPECT_EQ(bad.end, TerminalSendEnd::BadInput);
    EXPECT_EQ(bad.step, 1u);
    ASSERT_TRUE(bad.fault.has_value());
    EXPECT_EQ(bad.fault->kind, Kind::OddHexDigits);
    EXPECT_TRUE(pty_.read_some(300ms).empty());
}
