#include "serial_lib/model/lora_model.h"
#include "serial_lib/model/sim_commands.h"
#include "serial_lib/protocol/packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

using namespace lora;

// Reference time-on-air figures, one case per row:
// - "Semtech calculator (RadioLib golden values)": the SX126x golden values in RadioLib's
//   TestTimeOnAir (SF7, 125 kHz, CR 4/5, preamble 8, explicit header, CRC on, LDRO forced on),
//   which it takes from Semtech's LoRa calculator.
// - "loratools.nl airtime": the values in the lorareg EUnit tests, generated with
//   https://www.loratools.nl/#/airtime (125 kHz, CR 4/5, preamble 8, explicit header, CRC on),
//   truncated to whole milliseconds there.
// - "AN1200.13 spreadsheet": the worked example of the LoRa airtime spreadsheet built on
//   Semtech AN1200.13 (SF9, 125 kHz, CR 4/5, 13 bytes, LDRO off): Tpacket 164.864 ms.
TEST(LoraAirtime, MatchesPublishedCalculatorFigures)
{
    struct Case {
        const char* source;
        int sf;
        bool ldro;
        std::size_t bytes;
        double expected_ms;
        double tolerance_ms;
    } cases[] = {
        {"Semtech calculator (RadioLib golden values)", 7, true, 1, 30.976, 0.0005},
        {"Semtech calculator (RadioLib golden values)", 7, true, 10, 46.336, 0.0005},
        {"Semtech calculator (RadioLib golden values)", 7, true, 50, 128.256, 0.0005},
        {"Semtech calculator (RadioLib golden values)", 7, true, 255, 548.096, 0.0005},
        {"loratools.nl airtime", 12, true, 7, 991, 1.0},
        {"loratools.nl airtime", 12, true, 51, 2465, 1.0},
        {"loratools.nl airtime", 11, true, 7, 495, 1.0},
        {"loratools.nl airtime", 11, true, 51, 1314, 1.0},
        {"loratools.nl airtime", 10, false, 7, 247, 1.0},
        {"loratools.nl airtime", 10, false, 51, 616, 1.0},
        {"AN1200.13 spreadsheet", 9, false, 13, 164.864, 0.0005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << ": SF" << c.sf << ", " << c.bytes << " bytes");
        LoraRadio radio;
        radio.sf = c.sf;
        radio.low_data_rate = c.ldro;
        const double ms = lora_packet_airtime(radio, c.bytes) * 1000.0;
        if (c.tolerance_ms >= 1.0) {
            // the published figure is truncated to whole milliseconds
            EXPECT_GE(ms, c.expected_ms);
            EXPECT_LT(ms, c.expected_ms + c.tolerance_ms);
        } else {
            EXPECT_NEAR(ms, c.expected_ms, c.tolerance_ms);
        }
    }
}

TEST(LoraAirtime, LowDataRateOptimisationFollowsTheSymbolTime)
{
    LoraRadio r;
    r.sf = 11;
    EXPECT_TRUE(r.ldro());  // 16.384 ms symbols at 125 kHz
    r.bw_khz = 250;
    EXPECT_FALSE(r.ldro());
    r.sf = 10;
    r.bw_khz = 125;
    EXPECT_FALSE(r.ldro());
}

namespace {

// drives the model on a virtual clock: `packets` test packets of `size` bytes every `interval`
struct SimRun {
    std::vector<Bytes> received;  // what module 1's host got
    LoraModuleCounters tx;
};

SimRun simulate(LoraSimConfig cfg, std::size_t size, int packets, double interval)
{
    LoraLinkModel model(cfg);
    SimRun run;
    double t = 0;
    auto collect = [&](double until) {
        for (auto& d : model.advance(until)) {
            EXPECT_EQ(d.side, 1);
            run.received.push_back(std::move(d.data));
        }
    };
    for (int i = 0; i < packets; ++i) {
        collect(t);
        model.uart_in(0, build_test_packet(i, static_cast<long long>(size)), t);
        t += interval;
    }
    while (auto next = model.next_event())
        collect(*next);
    run.tx = model.counters(0);
    return run;
}

}  // namespace

TEST(LoraLinkModel, AnIntervalAboveTheAirTimeDeliversEverything)
{
    LoraSimConfig cfg;
    const double air = lora_airtime(cfg.radio, 32);
    const SimRun r = simulate(cfg, 32, 100, air * 1.2);
    ASSERT_EQ(r.received.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(r.received[static_cast<std::size_t>(i)], build_test_packet(i, 32));
    EXPECT_EQ(r.tx.overflow_dropped, 0u);
}

TEST(LoraLinkModel, AnIntervalBelowTheAirTimeLosesOnceTheBufferIsFull)
{
    LoraSimConfig cfg;
    cfg.buffer = 512;
    const double air = lora_airtime(cfg.radio, 32);
    const SimRun r = simulate(cfg, 32, 100, air / 10);
    EXPECT_GT(r.tx.overflow_dropped, 0u);
    // the first packets fill the buffer and all get through whole: losses only start after
    const std::size_t fit = cfg.buffer / 32;
    ASSERT_GT(r.received.size(), fit);
    for (std::size_t i = 0; i < fit; ++i)
        EXPECT_EQ(r.received[i], build_test_packet(static_cast<long long>(i), 32));
    EXPECT_LT(r.received.size(), 100u);
}

TEST(LoraLinkModel, BitErrorsDamagePacketsAndTheSeedRepeatsThem)
{
    LoraSimConfig cfg;
    cfg.ber = 0.01;
    cfg.seed = 42;
    const double air = lora_airtime(cfg.radio, 16);
    const SimRun a = simulate(cfg, 16, 50, air * 1.5);
    const SimRun b = simulate(cfg, 16, 50, air * 1.5);
    EXPECT_GT(a.tx.bits_flipped, 0u);
    int damaged = 0;
    for (std::size_t i = 0; i < a.received.size(); ++i)
        damaged += a.received[i] != build_test_packet(static_cast<long long>(i), 16);
    EXPECT_GT(damaged, 0);
    EXPECT_EQ(a.received, b.received);

    cfg.ber = 0;
    cfg.loss = 0.5;
    const SimRun lossy = simulate(cfg, 16, 200, air * 1.5);
    EXPECT_GT(lossy.tx.packets_lost, 50u);
    EXPECT_LT(lossy.tx.packets_lost, 150u);
    EXPECT_EQ(lossy.received.size(), 200u - lossy.tx.packets_lost);
}

TEST(LoraLinkModel, SubPacketsAreCutAtTheLimitOrAfterTheIdleGap)
{
    LoraSimConfig cfg;
    cfg.sub_packet = 10;
    LoraLinkModel model(cfg);
    model.uart_in(0, Bytes(25, 'x'), 0.0);
    // two full sub-packets at once; the last 5 bytes wait for the idle gap
    model.advance(cfg.idle_gap / 2);
    EXPECT_EQ(model.counters(0).packets_sent, 1u);  // the second waits for the air
    std::vector<std::size_t> sizes;
    while (auto next = model.next_event())
        for (auto& d : model.advance(*next))
            sizes.push_back(d.data.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{10, 10, 5}));
}

TEST(LoraLinkModel, RefusesAConfigurationItCannotRun)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::function<void(LoraSimConfig&)>> spoil = {
        [&](LoraSimConfig& c) { c.idle_gap = nan; },
        [&](LoraSimConfig& c) { c.idle_gap = inf; },
        [&](LoraSimConfig& c) { c.loss = nan; },
        [&](LoraSimConfig& c) { c.ber = 2.0; },
        [&](LoraSimConfig& c) { c.radio.bw_khz = nan; },
        [&](LoraSimConfig& c) { c.baud = 0; },
        [&](LoraSimConfig& c) { c.buffer = 0; },
    };
    for (std::size_t i = 0; i < spoil.size(); ++i) {
        SCOPED_TRACE(i);
        LoraSimConfig c;
        spoil[i](c);
        EXPECT_THROW(LoraLinkModel{c}, std::invalid_argument);
    }
    EXPECT_NO_THROW(LoraLinkModel{LoraSimConfig{}});
}

// One rule for a radio a module can be, the same for the model, the window's radio dialog and
// the command line's options: each parameter just inside and just outside its values.
TEST(LoraRadio, EachParameterHasOneRangeAndTheModelKeepsToIt)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(LoraRadio&)> set;
        std::optional<RadioParameter> refused;
    };
    const Case cases[] = {
        {"SF 6 needs an implicit header", [](LoraRadio& r) { r.sf = 6; }, RadioParameter::spreading_factor},
        {"SF 7", [](LoraRadio& r) { r.sf = 7; }, std::nullopt},
        {"SF 12", [](LoraRadio& r) { r.sf = 12; }, std::nullopt},
        {"SF 13", [](LoraRadio& r) { r.sf = 13; }, RadioParameter::spreading_factor},
        {"125 kHz", [](LoraRadio& r) { r.bw_khz = 125; }, std::nullopt},
        {"500 kHz", [](LoraRadio& r) { r.bw_khz = 500; }, std::nullopt},
        {"62.5 kHz", [](LoraRadio& r) { r.bw_khz = 62.5; }, RadioParameter::bandwidth},
        {"no bandwidth", [nan](LoraRadio& r) { r.bw_khz = nan; }, RadioParameter::bandwidth},
        {"CR 4/8", [](LoraRadio& r) { r.cr = 4; }, std::nullopt},
        {"CR 4/4", [](LoraRadio& r) { r.cr = 0; }, RadioParameter::coding_rate},
        {"CR 4/9", [](LoraRadio& r) { r.cr = 5; }, RadioParameter::coding_rate},
        {"no preamble", [](LoraRadio& r) { r.preamble = 0; }, RadioParameter::preamble},
        {"preamble 5", [](LoraRadio& r) { r.preamble = 5; }, RadioParameter::preamble},
        {"preamble 6", [](LoraRadio& r) { r.preamble = 6; }, std::nullopt},
        {"preamble 65535", [](LoraRadio& r) { r.preamble = 65535; }, std::nullopt},
        {"preamble 65536", [](LoraRadio& r) { r.preamble = 65536; }, RadioParameter::preamble},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoraSimConfig config;
        c.set(config.radio);
        const std::optional<RadioProblem> problem = radio_problem(config.radio);
        ASSERT_EQ(problem.has_value(), c.refused.has_value()) << (problem ? problem->text : "");
        if (!problem) {
            EXPECT_NO_THROW(LoraLinkModel{config});
            continue;
        }
        EXPECT_EQ(problem->parameter, *c.refused);
        try {
            LoraLinkModel model(config);
            ADD_FAILURE() << "the model ran a radio no module can be";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(problem->text), std::string::npos) << e.what();
        }
    }
}

TEST(LoraRadio, TheToolsDefaultIsTheFastRadioItsPlansAreMadeFor)
{
    const LoraRadio r = tool_default_radio();
    EXPECT_EQ(r.sf, 7);
    EXPECT_EQ(r.bw_khz, 250.0);
    EXPECT_EQ(r.cr, 1);
    EXPECT_EQ(r.preamble, 8);
    EXPECT_FALSE(radio_problem(r).has_value());
    // the default plans fit it: a 4-byte test packet every 100 ms, a 32-byte slice every 80 ms
    EXPECT_LT(lora_airtime(r, 4), 0.1);
    EXPECT_LT(lora_airtime(r, 40), 0.08);
}

// The receiving module appends the RSSI its budget gives each packet, in the way it states it,
// and a packet near the sensitivity of the radio is often not received
TEST(LoraLinkModel, TheRssiByteFollowsTheLinkBudget)
{
    struct Case {
        const char* name;
        RssiByte mode;
        double distance_m;
        double shadowing_db;
        double weak_share_min, weak_share_max;  // of the packets aired, lost for being too weak
    };
    const Case cases[] = {
        {"close, −(256 − x)", RssiByte::dbm256, 10.0, 0.0, 0.0, 0.0},
        {"close, −x/2", RssiByte::half, 100.0, 0.0, 0.0, 0.0},
        {"raw, with shadowing", RssiByte::raw, 100.0, 6.0, 0.0, 0.0},
        {"at the sensitivity", RssiByte::dbm256, 0.0, 0.0, 0.35, 0.65},
        {"far beyond it", RssiByte::dbm256, 1e6, 0.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoraSimConfig config;
        config.rssi_byte = c.mode;
        config.budget.shadowing_db = c.shadowing_db;
        // distance 0 stands for: where the mean RSSI is the sensitivity itself
        config.budget.distance_m = c.distance_m;
        if (c.distance_m == 0.0) {
            config.budget.distance_m = 1.0;
            const double margin = mean_rssi_dbm(config.budget) - sensitivity_dbm(config.radio);
            config.budget.distance_m = std::pow(10.0, margin / (10.0 * config.budget.path_loss_exponent));
            EXPECT_NEAR(mean_rssi_dbm(config.budget), sensitivity_dbm(config.radio), 1e-6);
        }
        LoraLinkModel model(config);
        const double mean = mean_rssi_dbm(config.budget);
        const double interval = lora_airtime(config.radio, 8) * 2.0;
        constexpr int count = 400;
        int arrived = 0;
        double sum = 0.0, sum2 = 0.0;
        double t = 0.0;
        for (int n = 0; n < count; ++n, t += interval) {
            model.uart_in(0, build_test_packet(n, 8), t);
            for (const auto& d : model.advance(t + interval - 1e-6)) {
                ASSERT_EQ(d.data.size(), 9u) << "the packet and its RSSI byte";
                EXPECT_EQ(d.data.substr(0, 8), build_test_packet(n, 8));
                const double v = rssi_value(c.mode, static_cast<std::uint8_t>(d.data[8]));
                sum += v;
                sum2 += v * v;
                ++arrived;
                if (c.shadowing_db == 0.0) {
                    EXPECT_EQ(static_cast<std::uint8_t>(d.data[8]), rssi_byte_for(c.mode, mean));
                }
            }
        }
        const double weak = static_cast<double>(model.counters(0).packets_weak) / count;
        EXPECT_GE(weak, c.weak_share_min);
        EXPECT_LE(weak, c.weak_share_max);
        EXPECT_EQ(arrived + static_cast<int>(model.counters(0).packets_lost), count);
        if (c.shadowing_db > 0.0 && arrived > 100) {
            // the raw byte is the dBm figure clamped to 0…255: both mean and spread show in it
            const double m = sum / arrived;
            EXPECT_NEAR(m, std::clamp(mean, 0.0, 255.0), 2.0);
        }
    }
}

// A channel decides every packet a module airs: it sees the packet's number and its times on the
// model's clock, and what it says is what the far host gets (lost, held up, with its strength)
TEST(LoraLinkModel, AChannelDecidesWhatBecomesOfEveryPacketAired)
{
    LoraSimConfig cfg;
    cfg.rssi_byte = RssiByte::dbm256;
    const double air = lora_airtime(cfg.radio, 8);
    const double interval = air * 2.0;
    std::vector<AiredPacket> seen;
    // every third packet lost, the tenth held up for three intervals, each arrives at −(60 + index) dBm
    cfg.channel = AirChannel([&seen, interval](const AiredPacket& p, std::mt19937_64&) {
        seen.push_back(p);
        AirFate fate;
        fate.lost = p.index % 3 == 2;
        fate.extra_delay = p.index == 10 ? 3.0 * interval : 0.0;
        fate.rssi_dbm = -60.0 - static_cast<double>(p.index);
        return fate;
    });
    LoraLinkModel model(cfg);
    struct Arrival {
        long long number;
        double at;
        Bytes data;
    };
    std::vector<Arrival> arrivals;
    const double step = interval / 50.0;
    for (double t = 0.0; t < 40.0 * interval; t += step) {
        const long long n = std::lround(t / interval);
        if (n < 30 && std::abs(t - static_cast<double>(n) * interval) < step / 2)
            model.uart_in(0, build_test_packet(n, 8), t);
        for (auto& d : model.advance(t))
            arrivals.push_back({static_cast<unsigned char>(d.data[1]), t, std::move(d.data)});
    }
    ASSERT_EQ(seen.size(), 30u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].side, 0);
        EXPECT_EQ(seen[i].index, i);
        EXPECT_EQ(seen[i].bytes, 8u);
        EXPECT_NEAR(seen[i].air_end - seen[i].air_start, air, 1e-9);
        EXPECT_NEAR(seen[i].since_first, interval * static_cast<double>(i), 2 * step);
    }
    EXPECT_EQ(model.counters(0).packets_lost, 10u);
    ASSERT_EQ(arrivals.size(), 20u);
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const Arrival& a = arrivals[i];
        SCOPED_TRACE(a.number);
        EXPECT_NE(a.number % 3, 2);
        ASSERT_EQ(a.data.size(), 9u);
        EXPECT_EQ(static_cast<std::uint8_t>(a.data[8]), rssi_byte_for(RssiByte::dbm256, -60.0 - static_cast<double>(a.number)));
        // its own air time after it was written; three intervals more for the tenth, and the
        // twelfth (the eleventh is lost), aired while the tenth was held up, comes behind it
        const double sent = static_cast<double>(a.number) * interval;
        const double due = a.number == 10 ? sent + 3.0 * interval : a.number == 12 ? sent + interval : sent;
        EXPECT_GT(a.at, due + air);
        EXPECT_LT(a.at, due + air + 0.2 * interval);
        if (i > 0) {
            EXPECT_GT(a.number, arrivals[i - 1].number) << "handed over in order";
        }
    }
}

namespace {

// what each host got from the model until nothing is pending
std::array<Bytes, 2> run_out(LoraLinkModel& model)
{
    std::array<Bytes, 2> got;
    while (auto next = model.next_event())
        for (auto& d : model.advance(*next))
            got[static_cast<std::size_t>(d.side)] += d.data;
    return got;
}

}  // namespace

TEST(SimCommands, ALineOfTheirOwnIsAnsweredToItsWriterAndChangesBothModules)
{
    struct Case {
        const char* line;
        const char* reply;  // the start of it
        int sf, bw;         // the radio after it
    };
    const Case cases[] = {
        {"@SIM?\r\n", "OK SF=7 BW=250 CR=4/5 SUB=240 RSSI=off RATE=10938\r\n", 7, 250},
        {"@SIM SF=9 bw=125\n", "OK SF=9 BW=125 CR=4/5 SUB=240 RSSI=off RATE=1758\r\n", 9, 125},
        {"@SIM SUB=64  RSSI=HALF CR=4/8\r", "OK SF=7 BW=250 CR=4/8 SUB=64 RSSI=half", 7, 250},
        {"@SIM SF=13\r\n", "ERR SF 13 (7–12)\r\n", 7, 250},
        {"@SIM BW=200\r\n", "ERR bandwidth 200", 7, 250},
        {"@SIM SF=9 SUB=0\r\n", "ERR SUB 0 (1–512)\r\n", 7, 250},  // all or none
        {"@SIM CR=5\r\n", "ERR CR takes 4/5", 7, 250},
        {"@SIM RSSI=loud\r\n", "ERR RSSI takes off", 7, 250},
        {"@SIM POWER=20\r\n", "ERR unknown setting 'POWER'", 7, 250},
        {"@SIM\r\n", "ERR expected @SIM? or @SIM KEY=VALUE", 7, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LoraSimConfig cfg;
        cfg.radio = tool_default_radio();
        LoraLinkModel model(cfg);
        model.uart_in(1, c.line, 1.0);
        const auto got = run_out(model);
        EXPECT_EQ(got[1].rfind(c.reply, 0), 0u) << got[1];
        EXPECT_TRUE(got[0].empty()) << "aired: " << got[0];
        EXPECT_EQ(model.counters(1).packets_sent, 0u);
        EXPECT_EQ(model.counters(1).commands, 1u);
        EXPECT_EQ(model.config().radio.sf, c.sf);
        EXPECT_EQ(model.config().radio.bw_khz, c.bw);
    }
}

TEST(SimCommands, OnlyALineOnAnIdleModuleIsACommandAndItsRadioTimesTheNextPackets)
{
    LoraSimConfig cfg;
    cfg.radio = tool_default_radio();
    cfg.sub_packet = 16;
    LoraLinkModel model(cfg);
    const Bytes query = "@SIM?\r\n";
    struct Case {
        const char* name;
        std::function<void(double)> write;  // at the time given
        std::uint64_t commands;
    };
    const Case cases[] = {
        {"straight after other data", [&](double t) { model.uart_in(0, "x", t); model.uart_in(0, query, t + 0.03); }, 0},
        // ten sub-packets take 0.26 s on the air
        {"while packets are on the air", [&](double t) { model.uart_in(0, Bytes(160, 'x'), t); model.uart_in(0, query, t + 0.15); }, 0},
        {"inside a burst of data", [&](double t) { model.uart_in(0, "data " + query, t); }, 0},
        {"without its line ending", [&](double t) { model.uart_in(0, "@SIM?", t); }, 0},
        {"a word of the user's", [&](double t) { model.uart_in(0, "@SIMON says\r\n", t); }, 0},
        {"a test packet", [&](double t) { model.uart_in(0, build_test_packet(0, 16), t); }, 0},
        {"a line longer than a command, in sub-packets", [&](double t) { model.uart_in(0, "@SIM " + Bytes(120, 'y') + "\r\n", t); }, 0},
        {"on an idle module", [&](double t) { model.uart_in(0, query, t); }, 1},
        {"straight after a command", [&](double t) {
             model.uart_in(0, query, t);
             model.advance(t + 0.01);
             model.uart_in(0, query, t + 0.01);
         }, 2},
    };
    double t = 10.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto commands = model.counters(0).commands;
        c.write(t);
        const auto got = run_out(model);
        EXPECT_EQ(model.counters(0).commands - commands, c.commands);
        EXPECT_EQ(got[0].empty(), c.commands == 0) << got[0];
        EXPECT_EQ(got[1].empty(), c.commands > 0) << got[1];
        t += 10.0;
    }
    // what was no command went as data, the 127-byte line as sub-packets of 16
    EXPECT_EQ(model.counters(0).packets_sent, 2u + 11u + 1u + 1u + 1u + 1u + 8u);

    // a slower radio set by command times the packets after it
    const double before = model.counters(0).air_seconds;
    model.uart_in(0, build_test_packet(1, 16), t);
    run_out(model);
    const double fast = model.counters(0).air_seconds - before;
    model.uart_in(0, "@SIM SF=10\r\n", t + 10);
    run_out(model);
    model.uart_in(0, build_test_packet(2, 16), t + 20);
    run_out(model);
    const double slow = model.counters(0).air_seconds - before - fast;
    LoraRadio sf10 = tool_default_radio();
    sf10.sf = 10;
    EXPECT_NEAR(fast, lora_airtime(tool_default_radio(), 16), 1e-9);
    EXPECT_NEAR(slow, lora_airtime(sf10, 16), 1e-9);
}
