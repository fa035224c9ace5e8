/*
 * Checks DebugLogger without any window: the statistics it derives from the events it holds, the
 * limit on how many it keeps, logging from several threads at once, and the exact bytes of its CSV
 * export. Events go in through log(), which builds one from its arguments, or add(), which takes a
 * prepared one; both return the event as stored, timestamp included. Each test makes its own
 * logger, so no counts carry over between them.
 */
#include "serial_lib/log/debug_logger.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace lora;
using lora::test::read_file;

TEST(DebugLogger, StatisticsFromTheHeldEvents)
{
    // The last three fields are the expected results. Lost is what remains of the sent packets
    // after the good and the bad: 10 - 7 - 1 = 2, and 7 of 10 is 70%. Good packets are capped at
    // the number sent, so 12 received for 10 sent shows 10, and 3 received with nothing sent shows
    // 0 and no negative loss.
    struct Case {
        const char* name;
        int tx, rx_ok, rx_bad, tx_failed;
        long long shown_ok, lost;
        double rate;
    } cases[] = {
        {"empty", 0, 0, 0, 0, 0, 0, 0.0},
        {"rx without tx is not counted as good", 0, 3, 2, 0, 0, 0, 0.0},
        {"10 sent, 7 good, 1 bad", 10, 7, 1, 0, 7, 2, 70.0},
        {"never more good than sent", 10, 12, 0, 0, 10, 0, 100.0},
        {"failed send still counts as sent", 1, 1, 0, 1, 1, 1, 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugLogger log;
        for (int i = 0; i < c.tx; ++i)
            log.log(Direction::tx, i, 8, true);
        for (int i = 0; i < c.tx_failed; ++i)
            log.log(Direction::tx, i, 8, false, "送出失敗: x");
        for (int i = 0; i < c.rx_ok; ++i)
            log.log(Direction::rx, i, 8, true);
        for (int i = 0; i < c.rx_bad; ++i)
            log.log(Direction::rx, i, 8, false, "CRC或內容不符");
        const LogStats s = log.stats();
        EXPECT_EQ(s.sent, c.tx + c.tx_failed);
        EXPECT_EQ(s.received_ok, c.shown_ok);
        // The good packets above the cap are not hidden but reported here: 12 received for 10 sent
        // gives 2.
        EXPECT_EQ(s.not_counted, c.rx_ok - c.shown_ok);
        EXPECT_EQ(s.crc_fail, c.rx_bad);
        EXPECT_EQ(s.lost, c.lost);
        EXPECT_DOUBLE_EQ(s.success_rate, c.rate);
        // duplicates and foreign packets are shown, not counted
        LogEvent dup;
        dup.direction = Direction::rx;
        dup.ok = true;
        // Marks an event that is listed but must not raise the good count, even where the number
        // sent would leave room for it.
        dup.counted = false;
        log.add(dup);
        EXPECT_EQ(log.stats().received_ok, s.received_ok);
        // the terminal's chunks, either way, are rows of their own and in no count
        for (const Direction way : {Direction::tx, Direction::rx}) {
            LogEvent chunk;
            chunk.terminal = true;
            chunk.direction = way;
            chunk.seq = -1;
            chunk.ok = true;
            chunk.raw = "AT\r\n";
            log.add(chunk);
        }
        const LogStats t = log.stats();
        EXPECT_EQ(t.sent, s.sent);
        EXPECT_EQ(t.received_ok, s.received_ok);
        EXPECT_EQ(t.crc_fail, s.crc_fail);
        // The one more is the duplicate added above; the two terminal chunks do not even count as
        // not counted.
        EXPECT_EQ(t.not_counted, s.not_counted + 1);
        EXPECT_DOUBLE_EQ(t.success_rate, s.success_rate);

        log.clear();
        const LogStats z = log.stats();
        // None of these counts can be negative, so a sum of zero means that each is zero.
        EXPECT_EQ(z.sent + z.received_ok + z.crc_fail + z.lost, 0);
        EXPECT_EQ(z.success_rate, 0.0);
        EXPECT_TRUE(log.events().empty());
    }
}

// One event more than the default capacity of 5000 pushes out the oldest, seq 0. Positions go on
// counting when events are dropped and do not start again at 0, which lets a reader ask for what
// came after the last one it saw. Here seq and position are the same number.
TEST(DebugLogger, KeepsTheNewestEventsUpToItsCapacity)
{
    DebugLogger log;
    for (int i = 0; i < 5001; ++i)
        log.log(Direction::tx, i, 4, true);
    const auto events = log.events();
    ASSERT_EQ(events.size(), 5000u);
    EXPECT_EQ(events.front().seq, 1);
    EXPECT_EQ(events.back().seq, 5000);

    // positions: the oldest held is number 1, the next to come 5001
    const auto w = log.events_from(4998);
    // The range describes all that is held, 1 up to but not including 5001, while the events
    // returned begin at the position asked for: 4998, 4999 and 5000.
    EXPECT_EQ(w.first_id, 1u);
    EXPECT_EQ(w.end_id, 5001u);
    ASSERT_EQ(w.events.size(), 3u);
    EXPECT_EQ(w.events.front().seq, 4998);
}

TEST(DebugLogger, ThreadsLoggingAtOnceLoseAndTearNothing)
{
    // Room for far more than the 20000 events logged, so a missing one cannot be explained by the
    // capacity.
    DebugLogger log(100000);
    constexpr int per_thread = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            // Size, note, raw length and seq are all derived from the thread's number t. An event
            // mixed from two threads would contradict itself in the checks below.
            for (int i = 0; i < per_thread; ++i)
                log.log(t % 2 ? Direction::rx : Direction::tx, t * per_thread + i, t, true,
                        "thread " + std::to_string(t), Bytes(static_cast<std::size_t>(t + 1), 'x'));
        });
    // Reads the statistics while the writers are busy, so that reading and appending overlap.
    std::thread reader([&log] {
        for (int i = 0; i < 50; ++i)
            (void)log.stats();
    });
    for (auto& th : threads)
        th.join();
    reader.join();

    const auto events = log.events();
    ASSERT_EQ(events.size(), 4u * per_thread);
    std::set<long long> seqs;
    double last_ts = 0;
    for (const LogEvent& e : events) {
        const int t = static_cast<int>(e.size);
        EXPECT_EQ(e.note, "thread " + std::to_string(t));
        EXPECT_EQ(e.raw, Bytes(static_cast<std::size_t>(t + 1), 'x'));
        EXPECT_EQ(e.seq / per_thread, t);
        // Holds only if the timestamp is taken in the same order in which events are stored, even
        // between threads.
        EXPECT_GE(e.ts, last_ts);
        last_ts = e.ts;
        seqs.insert(e.seq);
    }
    // Every seq is unique, as t * 5000 + i, so a set of full size rules out both doubled and
    // missing events.
    EXPECT_EQ(seqs.size(), 4u * per_thread);
}

TEST(DebugLogger, RowsAndCsvBytes)
{
    DebugLogger log;
    // The returned copies carry the timestamps given at logging, which the expected CSV text below
    // is built from.
    LogEvent tx = log.log(Direction::tx, 7, 8, true, "", Bytes("\xa5\x07\x07\x08\x09\x0a\x0b\x4e", 8));
    LogEvent rx = log.log(Direction::rx, 7, 8, false, "say \"hi\", twice", "");
    LogEvent timed;
    timed.direction = Direction::rx;
    timed.seq = 7;
    timed.size = 8;
    timed.ok = true;
    timed.delay_ms = 36.25;
    timed.diagnosis = "位元錯誤 1 bits (byte 3)";
    timed = log.add(timed);
    LogEvent typed;  // a terminal's chunk: a row in the log, not in the CSV
    typed.terminal = true;
    typed.direction = Direction::tx;
    typed.seq = -1;
    typed.raw = "AT+RATE?\r";
    log.add(typed);
    auto row = tx.as_row();
    EXPECT_EQ(row[1], "TX");
    EXPECT_EQ(row[4], "OK");
    EXPECT_EQ(row[6], "a5070708090a0b4e");
    EXPECT_EQ(rx.as_row()[6], "");
    EXPECT_EQ(rx.as_row()[4], "FAIL");
    // three decimals, no clock-time formatting
    const std::string ts = row[0];
    ASSERT_GT(ts.size(), 4u);
    // The fourth character from the end is the point, so exactly three decimals follow it.
    EXPECT_EQ(ts[ts.size() - 4], '.');
    EXPECT_NO_THROW(std::stod(ts));

    const test::TempDir dir;  // a folder of this run's own: other runs of the suite write beside it
    const auto path = dir.path() / "lora_log_test.csv";
    log.export_csv(path.string());
    // the seven specified columns first and unchanged, then the delay and the diagnosis
    const std::string expected = "\xEF\xBB\xBF"
                                 "timestamp,direction,seq,size,status,note,raw_hex,delay_ms,diagnosis\r\n" +
                                 tx.as_row()[0] + ",TX,7,8,OK,,a5070708090a0b4e,,\r\n" +
                                 rx.as_row()[0] + ",RX,7,8,FAIL,\"say \"\"hi\"\", twice\",,,\r\n" +
                                 timed.as_row()[0] + ",RX,7,8,OK,,,36.250,位元錯誤 1 bits (byte 3)\r\n";
    // Compared byte for byte: the UTF-8 mark, CRLF line ends, empty fields for a missing delay or
    // diagnosis, and quoting only for the note, whose inner quotes are doubled. The terminal's
    // chunk must leave no line.
    EXPECT_EQ(read_file(path), expected);
    std::filesystem::remove(path);
}

// The failure has to reach the caller as an exception; its exact type is left open.
TEST(DebugLogger, ExportToAnUnwritablePathThrows)
{
    DebugLogger log;
    log.log(Direction::tx, 1, 4, true);
    EXPECT_THROW(log.export_csv("/nonexistent-folder/x/log.csv"), std::exception);
}
