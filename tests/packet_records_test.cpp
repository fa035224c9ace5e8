// Every packet's fate: the per-packet records of a run list exactly the packets the link lost,
// past the 255 a sequence byte can tell apart, each with the cause the run can see, and the
// per-packet CSV says the same.

#include "scripted_link.h"
#include "serial_lib/model/model_link.h"
#include "serial_lib/packet_test/packet_records.h"
#include "serial_lib/packet_test/packet_test_counter.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/protocol/rssi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace lora;

namespace {

PacketTestPlan plan(long long count, double interval_ms)
{
    PacketTestPlan p;
    p.size = 8;
    p.count = count;
    p.interval = interval_ms / 1000.0;
    return p;
}

std::vector<std::string> cells_of(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');)
        cells.push_back(cell);
    return cells;
}

// A PC that had to drop bytes unread: the next chunk it reads says how many went.
class DroppingReader : public Link {
public:
    explicit DroppingReader(Link& inner) : inner_(inner) {}
    Stamp now() override { return inner_.now(); }
    SendStamps send(BytesView data) override { return inner_.send(data); }
    std::optional<StampedChunk> receive(double deadline) override
    {
        auto chunk = inner_.receive(deadline);
        if (chunk && dropped > 0) {
            chunk->unevaluated_before = dropped;
            dropped = 0;
        }
        return chunk;
    }
    void wake() override { inner_.wake(); }
    void discard_input() override { inner_.discard_input(); }
    double last_arrival() const override { return inner_.last_arrival(); }
    std::optional<std::string> rx_failure() const override { return inner_.rx_failure(); }

    std::uint64_t dropped = 0;  // told with the next chunk

private:
    Link& inner_;
};

}  // namespace

TEST(PacketRecords, ARunWithKnownLossesListsExactlyThoseAsLostPastTheSequenceByte)
{
    const std::set<long long> dropped = {3, 100, 255, 256, 300, 301, 511, 512, 650, 998};
    test::ScriptedLink link([&](long long n, double sent, double) -> std::optional<double> {
        if (dropped.count(n))
            return std::nullopt;
        return sent + 0.030;  // a link that keeps up: every packet 30 ms on its way
    });
    auto records = std::make_shared<PacketRecords>();
    PacketTestRun run(link, plan(1000, 40), nullptr);
    run.keep_records(records);
    const PacketTestReport r = run.run();
    ASSERT_EQ(r.sent, 1000);
    EXPECT_EQ(r.lost, static_cast<long long>(dropped.size()));

    ASSERT_EQ(records->size(), 1000u);
    std::set<long long> lost;
    std::string csv = packets_csv_head("the run's settings");
    for (std::size_t i = 0; i < records->size(); ++i) {
        const PacketRow row = records->at(i);
        EXPECT_EQ(row.number, static_cast<long long>(i));
        csv += packets_csv_row(row);
        if (row.fate == PacketFate::lost) {
            lost.insert(row.number);
            EXPECT_FALSE(row.received_at);
            // isolated losses while the delay sat at its floor: the air
            EXPECT_EQ(row.cause, LossCause::on_air) << row.number;
        } else {
            EXPECT_EQ(row.fate, PacketFate::ok) << row.number;
            ASSERT_TRUE(row.delay_ms) << row.number;
            EXPECT_NEAR(*row.delay_ms, 30.0, 0.01);
            ASSERT_TRUE(row.received_at);
            EXPECT_NEAR(*row.received_at - row.sent_at, 0.030, 1e-4);
        }
    }
    EXPECT_EQ(lost, dropped);
    EXPECT_EQ(r.loss_causes[static_cast<std::size_t>(LossCause::on_air)], static_cast<long long>(dropped.size()));
    EXPECT_NE(r.detail.find("空中遺失 10"), std::string::npos) << r.detail;

    // the file: BOM, the settings, the header, then a row per packet with its key-like fate
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "\xEF\xBB\xBF# the run's settings\r");
    std::getline(in, line);
    EXPECT_EQ(line, "packet,sent_at,received_at,delay_ms,fate,cause,diagnosis,rssi_dbm\r");
    std::set<long long> lost_in_file;
    long long rows = 0;
    while (std::getline(in, line)) {
        ++rows;
        const auto cells = cells_of(line);
        ASSERT_GE(cells.size(), 7u) << line;
        EXPECT_EQ(cells[1].size(), std::string("2026-12-19T14:05:03.120+08:00").size()) << line;
        if (cells[4] == "lost") {
            lost_in_file.insert(std::stoll(cells[0]));
            EXPECT_EQ(cells[5], "on_air");
            EXPECT_TRUE(cells[2].empty()) << line;
        } else {
            EXPECT_EQ(cells[4], "ok") << line;
            EXPECT_EQ(cells[3], "30.000") << line;
        }
    }
    EXPECT_EQ(rows, 1000);
    EXPECT_EQ(lost_in_file, dropped);
}

// The cause of a loss, as far as the run can tell it from the packets around it.
TEST(PacketRecords, ALossNamesTheCauseTheRunCanSee)
{
    struct Case {
        const char* name;
        long long lost;  // the packet the case loses
        LossCause cause;
    };
    const Case cases[] = {
        // the bytes came, but cut: the packet's tail without its head, between its neighbours
        {"cut on the UART", 420, LossCause::uart},
        // the reader stalled for half a second, then took the packets after the loss in one go
        {"the PC fell behind", 520, LossCause::pc_behind},
        // the PC dropped the packet's bytes unread, and said so with the next chunk
        {"the PC dropped it unread", 560, LossCause::pc_behind},
        // a lone loss at the least delay
        {"on the air", 620, LossCause::on_air},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long long lost = c.lost;
        const LossCause cause = c.cause;
        const bool unread = std::string(c.name) == "the PC dropped it unread";
        double stall_until = 0.0;
        test::ScriptedLink* self = nullptr;
        DroppingReader* reader = nullptr;
        test::ScriptedLink link([&](long long n, double sent, double previous) -> std::optional<double> {
            if (n == lost) {
                if (cause == LossCause::uart)
                    self->inject(sent + 0.020, build_test_packet(n, 8).substr(3));
                if (cause == LossCause::pc_behind && !unread)
                    stall_until = sent + 0.5;
                if (unread)
                    reader->dropped = 8;
                return std::nullopt;
            }
            if (sent < stall_until)
                return std::max(previous, stall_until);
            return std::max(previous, sent + 0.020);
        });
        self = &link;
        DroppingReader pc(link);
        reader = &pc;
        auto records = std::make_shared<PacketRecords>();
        PacketTestRun run(pc, plan(800, 25), nullptr);
        run.keep_records(records);
        const PacketTestReport r = run.run();
        ASSERT_EQ(records->size(), 800u);
        // bytes the PC dropped unread are not counted lost (nor good) by the summary; the
        // packet's own row says what became of it
        EXPECT_EQ(r.lost, unread ? 0 : 1) << r.summary;
        // the one packet lost: this one, or for a cut one maybe the next (its tail took the next
        // one's head, and went as that one, damaged)
        std::vector<long long> lost_rows;
        for (std::size_t i = 0; i < records->size(); ++i)
            if (records->fate(i) == PacketFate::lost)
                lost_rows.push_back(static_cast<long long>(i));
        ASSERT_EQ(lost_rows.size(), 1u);
        EXPECT_TRUE(lost_rows[0] == lost || (cause == LossCause::uart && lost_rows[0] == lost + 1)) << lost_rows[0];
        const PacketRow row = records->at(static_cast<std::size_t>(lost_rows[0]));
        EXPECT_EQ(cause_key(row.cause), std::string(cause_key(cause)));
        EXPECT_EQ(r.loss_causes[static_cast<std::size_t>(cause)], 1);
        if (unread) {
            EXPECT_EQ(r.unevaluated_bytes, 8);
        }
    }
}

// A module whose buffer is fed faster than it airs: it fills, and then drops while the delay sits
// on its plateau — the model's own losses, every one named as the buffer's. Packets written back
// to back are cut where the full buffer drops their bytes, and their pieces merge into the packets
// around them, while the module hands over several packets at once from each packet on the air:
// that is the buffer's doing too, neither the UART's nor a PC that fell behind.
TEST(PacketRecords, LossesOfAFullBufferAreTheBuffers)
{
    struct Case {
        int size;
        double interval_ms;
        long long count;
    };
    for (const Case c : {Case{4, 5, 1000}, Case{32, 0.5, 200}}) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes every " + std::to_string(c.interval_ms) + " ms");
        LoraSimConfig config;
        config.radio.bw_khz = 250;
        config.buffer = 512;
        ModelLink link(config);
        auto records = std::make_shared<PacketRecords>();
        PacketTestPlan p = plan(c.count, c.interval_ms);
        p.size = c.size;
        PacketTestRun run(link, p, nullptr);
        run.keep_records(records);
        const PacketTestReport r = run.run();
        ASSERT_GT(r.lost, 100) << r.summary;
        const auto causes = records->cause_counts();
        EXPECT_EQ(causes[static_cast<std::size_t>(LossCause::buffer_full)], r.lost) << format_causes(causes);
        EXPECT_EQ(records->fate_counts()[static_cast<std::size_t>(PacketFate::lost)], r.lost);
        EXPECT_EQ(records->fate_counts()[static_cast<std::size_t>(PacketFate::ok)], r.ok);
    }
}

// A module that appends its RSSI byte behind every packet: each packet's row and its CSV line
// carry that packet's signal in dBm; a raw byte has no unit, and the rssi_dbm column stays empty.
TEST(PacketRecords, TheRssiBytesSignalIsEachPacketsRow)
{
    for (const RssiByte mode : {RssiByte::dbm256, RssiByte::raw}) {
        SCOPED_TRACE(rssi_byte_key(mode));
        LoraSimConfig config;
        config.rssi_byte = mode;
        ModelLink link(config);
        auto records = std::make_shared<PacketRecords>();
        PacketTestPlan p = plan(20, 100);
        p.rssi_byte = mode;
        PacketTestRun run(link, p, nullptr);
        run.keep_records(records);
        const PacketTestReport r = run.run();
        ASSERT_EQ(r.ok, 20) << r.summary;
        ASSERT_EQ(records->size(), 20u);
        // no shadowing, no fading: every packet comes with the budget's mean, as the byte says it
        const double told = rssi_value(mode, rssi_byte_for(mode, mean_rssi_dbm(config.budget)));
        EXPECT_EQ(records->has_rssi(), mode != RssiByte::raw);
        for (std::size_t i = 0; i < records->size(); ++i) {
            const PacketRow row = records->at(i);
            const std::string line = packets_csv_row(row);
            ASSERT_GE(line.size(), 2u);
            // the last column, rssi_dbm
            const std::string rssi_cell = line.substr(line.rfind(',') + 1, line.size() - line.rfind(',') - 3);
            if (mode == RssiByte::raw) {
                EXPECT_FALSE(row.rssi_dbm) << row.number;
                EXPECT_EQ(rssi_cell, "") << line;
                continue;
            }
            ASSERT_TRUE(row.rssi_dbm) << row.number;
            EXPECT_DOUBLE_EQ(*row.rssi_dbm, told) << row.number;
            ASSERT_FALSE(rssi_cell.empty()) << line;
            EXPECT_NEAR(std::stod(rssi_cell), told, 1e-9) << line;
        }
    }
}

TEST(PacketRecords, LocalTimeIsIsoWithTheZonesOffset)
{
    // a winter and a summer moment: the fields are the C library's own local time
    for (const double moment : {1797688800.125, 1782864000.5}) {
        const std::string t = local_iso_time(moment);
        SCOPED_TRACE(t);
        ASSERT_EQ(t.size(), 29u);
        const auto whole = static_cast<std::time_t>(moment);
        char fields[32];
        std::strftime(fields, sizeof fields, "%Y-%m-%dT%H:%M:%S", std::localtime(&whole));
        EXPECT_EQ(t.substr(0, 19), fields);
        EXPECT_EQ(t.substr(19, 4), moment == 1782864000.5 ? ".500" : ".125");
        EXPECT_TRUE(t[23] == '+' || t[23] == '-');
        EXPECT_EQ(t[26], ':');
    }
}

// What the chart draws: every lost packet at its send, the success rate moving over the last
// packets, and the delays counted in round bins
TEST(PacketRecords, TheChartsSeriesFollowTheRecords)
{
    PacketRecords records;
    const double t0 = 1797688800.0;
    long long good = 0;
    for (long long n = 0; n < 400; ++n) {
        records.sent(n, t0 + 0.1 * static_cast<double>(n));
        if (n >= 200 && n % 10 == 0)
            continue;  // from packet 200 on, one in ten lost
        CountedPacket p;
        p.verdict = PacketVerdict::good;
        p.number = n;
        p.arrival = {0.1 * static_cast<double>(n) + 0.05, t0 + 0.1 * static_cast<double>(n) + 0.05};
        p.delay = n % 2 ? 0.050 : 0.062;
        records.received(p);
        ++good;
    }
    records.settle_before(400, 50.0, 0.0, 0.1, true);
    struct Case {
        std::size_t window;
        double at_199, at_end;  // the moving rate after packet 199 and after the last one
    };
    for (const Case& c : {Case{100, 100.0, 90.0}, Case{400, 100.0, 95.0}, Case{10, 100.0, 90.0}}) {
        SCOPED_TRACE(c.window);
        const RecordSeries s = records.series(c.window, 400);
        ASSERT_EQ(s.lost_at.size(), 20u);
        EXPECT_NEAR(s.lost_at.front(), t0 + 20.0, 1e-6);
        ASSERT_EQ(s.success.size(), 400u);
        EXPECT_DOUBLE_EQ(s.success[199].second, c.at_199);
        EXPECT_DOUBLE_EQ(s.success.back().second, c.at_end);
        EXPECT_NEAR(s.success.back().first, t0 + 39.9, 1e-6);
        EXPECT_TRUE(s.rssi.empty());
    }
    // fewer points than packets: one every so many, the last one always
    const RecordSeries few = records.series(100, 40);
    EXPECT_LE(few.success.size(), 41u);
    EXPECT_DOUBLE_EQ(few.success.back().second, 90.0);
    // two delays, 50 and 62 ms: every intact packet in the bin of its own
    const Histogram& h = few.delays;
    long long counted = 0;
    for (long long c : h.counts)
        counted += c;
    EXPECT_EQ(counted, good);
    ASSERT_GT(h.width, 0.0);
    EXPECT_LE(h.from, 50.0);
    EXPECT_EQ(h.counts[static_cast<std::size_t>((50.0 - h.from) / h.width)], 200);
    EXPECT_EQ(h.counts.back(), good - 200);
}
