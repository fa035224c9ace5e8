// The window against the simulated module pair: what a newcomer without radios sees.

#include "serial_lib/sim/builtin_ports.h"
#include "serial_lib/sim/simulator.h"
#include "gui/app_options.h"
#include "gui/file_transfer_tab.h"
#include "gui/packet_test_tab.h"
#include "gui/rate_sweep_tab.h"
#include "serial_lib/base/format.h"
#include "gui_test_util.h"
#include "pseudo_tty.h"
#include "test_platform.h"
#include "serial_lib/base/utf8_path.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace lora;
using namespace lora::gui;
using lora::test::WindowTest;
namespace fs = std::filesystem;

namespace {

// a simulated module pair and the two device ports it joins: the simulator's own
// pseudo-terminals, or on Windows the near ends of two COM port pairs whose far ends it opens
// (the simulator's --ports mode)
struct SimulatedPair {
    explicit SimulatedPair(const LoraSimConfig& config)
    {
        if (ports.joined().empty()) {
            sim = make_pty_simulator(config);
            a = sim->port_a();
            b = sim->port_b();
        } else {
            sim = make_port_simulator(config, ports.joined()[0].remote, ports.joined()[1].remote);
            a = ports.joined()[0].device;
            b = ports.joined()[1].device;
        }
    }
    lora::test::SimulatorPorts ports;
    std::unique_ptr<Simulator> sim;
    std::string a, b;
};

class SimWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        pair = std::make_unique<SimulatedPair>(LoraSimConfig{});
        runner = std::thread([this] { pair->sim->run(stop); });
        open_panel(window->panel_a, pair->a, "TX");
        open_panel(window->panel_b, pair->b, "RX");
        ASSERT_TRUE(ui->messages.empty());
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        stop = true;
        runner.join();
    }

    std::unique_ptr<SimulatedPair> pair;
    std::atomic<bool> stop{false};
    std::thread runner;
};

}  // namespace

TEST_F(SimWindowTest, PacketTestAboveTheAirTimeIsPerfect)
{
    PacketTestTab* tab = window->packet_test_tab;
    tab->size_combo()->setCurrentText("8");
    tab->count_edit()->setText("15");
    tab->interval_edit()->setText("60");
    tab->start_test();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 10000));
    lora::test::wait(50);
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 15  |  收到正確 15  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 100.0%");
}

TEST_F(SimWindowTest, AtTheLinksLimitTheWindowNamesAFullBufferThatDrops)
{
    // a module buffer of 16 bytes fed 4-byte packets every 8 ms, on a radio that needs 15.5 ms
    // a packet: the delay stays flat while most packets are dropped; the window says so, with the
    // real cost of a packet, as the command line does (one run, one rule)
    window->panel_a->toggle_open();
    window->panel_b->toggle_open();
    LoraSimConfig config;
    config.radio.bw_khz = 250;
    config.buffer = 16;
    SimulatedPair small(config);
    std::atomic<bool> small_stop{false};
    std::thread small_runner([&] { small.sim->run(small_stop); });
    open_panel(window->panel_a, small.a, "TX");
    open_panel(window->panel_b, small.b, "RX");
    PacketTestTab* tab = window->packet_test_tab;
    tab->size_combo()->setCurrentText("4");
    tab->count_edit()->setText("300");
    tab->interval_edit()->setText("8");
    tab->start_test();
    const bool done = lora::test::wait_for([&] { return !tab->running(); }, 30000);
    window->panel_a->toggle_open();
    window->panel_b->toggle_open();
    small_stop = true;
    small_runner.join();
    ASSERT_TRUE(done);
    const PacketTestReport& r = tab->report();
    EXPECT_EQ(r.sent, 300);
    const double air = lora_airtime(config.radio, 4) * 1000.0;
    // The verdict is about the pace the packets really went at. A machine that could not send
    // them much faster than the radio airs them (Wine's pacing, at times) fed the module no
    // faster than it empties: nothing to drop, and the line says the pace was not the one asked.
    ASSERT_TRUE(r.timing.send_period_ms.has_value());
    if (*r.timing.send_period_ms > 0.75 * air) {
        EXPECT_NE(r.timing_text.find("電腦來不及照設定的間隔"), std::string::npos) << r.timing_text;
        GTEST_SKIP() << "the packets went every " << *r.timing.send_period_ms << " ms, not 8: the module's "
                     << air << " ms a packet kept up, and there was no full buffer to name";
    }
    EXPECT_GT(r.lost, 50);
    EXPECT_EQ(r.timing.verdict, LinkVerdict::drops_at_module) << r.timing_text;
    ASSERT_TRUE(r.timing.cost_ms.has_value());
    EXPECT_NEAR(*r.timing.cost_ms, air, lora::test::cost_tolerance(air));
    EXPECT_TRUE(tab->timing_label()->text().contains("跟不上")) << tab->timing_label()->text().toStdString();
    EXPECT_EQ(tab->timing_label()->text().toStdString(), r.timing_text);
}

TEST_F(SimWindowTest, ALinkTwoPerCentTooSlowHasAGrowingBacklog)
{
#if defined(__SANITIZE_THREAD__)
    // the simulator runs in this process, and ThreadSanitizer slows its thread several times over:
    // it reads the packets late and together and airs some joined, a cheaper link than 2 % too slow
    // (the command line's test of the same run, its simulator a process of its own, still runs)
    GTEST_SKIP() << "under ThreadSanitizer the in-process simulator does not air at its own pace";
#endif
    // 8-byte packets take 18.05 ms on the air; every 17.7 ms the module's queue grows and never
    // comes back down: the window says the backlog grows, with the cost of a packet, as the
    // command line does on the same run (the simulator's radio, the tool's default)
    window->panel_a->toggle_open();
    window->panel_b->toggle_open();
    LoraSimConfig config;
    config.radio = tool_default_radio();
    SimulatedPair simulator(config);
    std::atomic<bool> simulator_stop{false};
    std::thread simulator_runner([&] { simulator.sim->run(simulator_stop); });
    open_panel(window->panel_a, simulator.a, "TX");
    open_panel(window->panel_b, simulator.b, "RX");
    PacketTestTab* tab = window->packet_test_tab;
    tab->size_combo()->setCurrentText("8");
    tab->count_edit()->setText("300");
    tab->interval_edit()->setText("17.7");
    tab->start_test();
    const bool done = lora::test::wait_for([&] { return !tab->running(); }, 30000);
    lora::test::wait(50);
    window->panel_a->toggle_open();
    window->panel_b->toggle_open();
    simulator_stop = true;
    simulator_runner.join();
    ASSERT_TRUE(done);
    const PacketTestReport& r = tab->report();
    const double air = lora_airtime(config.radio, 8) * 1000.0;
    ASSERT_TRUE(r.timing.send_period_ms.has_value());
    if (*r.timing.send_period_ms >= air)
        GTEST_SKIP() << "the packets went every " << *r.timing.send_period_ms << " ms, no faster than the " << air
                     << " ms the module airs one in: " << r.timing_text;
    EXPECT_EQ(r.ok, 300) << r.summary;
    EXPECT_EQ(r.timing.verdict, LinkVerdict::backlog_grows) << r.timing_text;
    ASSERT_TRUE(r.timing.cost_ms.has_value());
    EXPECT_NEAR(*r.timing.cost_ms, air, lora::test::cost_tolerance(air));
    EXPECT_EQ(r.timing.stalls.count, 0) << r.timing_text;
    EXPECT_TRUE(tab->timing_label()->text().contains("積壓持續增加")) << tab->timing_label()->text().toStdString();
    EXPECT_EQ(tab->timing_label()->text().toStdString(), r.timing_text);
}

TEST_F(SimWindowTest, FileTransferAtASafeIntervalArrivesWhole)
{
    const fs::path dir = fs::temp_directory_path() / ("lora_simwin_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string content(300, 'k');
    std::ofstream(dir / "k.txt", std::ios::binary) << content;

    FileTransferTab* tab = window->file_transfer_tab;
    tab->folder_edit()->setText(QString::fromStdString(path_utf8(dir / "in")));
    tab->path_edit()->setText(QString::fromStdString(path_utf8(dir / "k.txt")));
    tab->interval_edit()->setText("100");
    tab->start_send();
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->recv_status()->text().startsWith("接收完成: "); }, 15000))
        << tab->recv_status()->text().toStdString();
    EXPECT_TRUE(tab->recv_status()->text().endsWith("✅ 完整無誤 (MD5 相符,無遺失封包)"));
    std::string got;
    {
        std::ifstream in(dir / "in" / "recv_k.txt", std::ios::binary);  // closed before the folder goes
        got.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(got, content);
    fs::remove_all(dir);
}

TEST_F(SimWindowTest, RateSweepAnswersAndFeedsTheFileTransfer)
{
    RateSweepTab* tab = window->rate_sweep_tab;
    window->file_transfer_tab->slice_combo()->setCurrentText("32");
    tab->sizes_edit()->setText("8");
    RadioChoice radio;
    radio.radio = LoraSimConfig{}.radio;  // SF7 / 125 kHz, as this test's simulator
    window->set_radio_choice(radio);
    tab->start_sweep();
    ASSERT_TRUE(tab->running());
    EXPECT_EQ(tab->start_button()->text(), "取消");
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 60000));
    ASSERT_EQ(tab->answers().size(), 2u);
    for (const SizeAnswer& a : tab->answers()) {
        SCOPED_TRACE(a.size);
        ASSERT_TRUE(a.answered) << a.note;
        const double t = lora_airtime(LoraSimConfig{}.radio, static_cast<std::size_t>(a.size)) * 1000.0;
        // how tight an answer is holds where the packets go at the pace asked: Wine's COM ports
        // take some ms for each send and hand over arrivals by steps
        if (lora::test::port_timing().paces_as_asked) {
            EXPECT_GE(a.safe_interval_ms, t);
            EXPECT_LE(a.safe_interval_ms, 1.07 * t);
        }
        EXPECT_EQ(a.lost, 0);
        ASSERT_TRUE(a.predicted_airtime_ms);
        EXPECT_NEAR(*a.predicted_airtime_ms, t, 1e-3) << "the window's radio, as the simulator's";
    }
    EXPECT_EQ(tab->answers()[1].size, 40);
    EXPECT_EQ(tab->table()->rowCount(), 2);
    EXPECT_FALSE(tab->log_view()->toPlainText().isEmpty());
    EXPECT_EQ(tab->progress()->value(), 100);

    ASSERT_TRUE(tab->apply_button()->isEnabled());
    tab->apply_to_file_transfer();
    EXPECT_EQ(window->file_transfer_tab->interval_edit()->text().toStdString(),
              format_fixed(tab->answers()[1].safe_interval_ms, 1));

    const fs::path dir = fs::temp_directory_path() / ("lora_sweep_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ui->file_answers = {QString::fromStdString((dir / "s.csv").string()), QString::fromStdString((dir / "s.png").string())};
    tab->export_csv();
    EXPECT_TRUE(fs::file_size(dir / "s.csv") > 50);
    {
        // the sweep it came from, on the first line
        std::ifstream csv(dir / "s.csv");
        std::string first;
        std::getline(csv, first);
        EXPECT_EQ(first.rfind("# lora-uart-tester ", 0), 0u) << first;
        EXPECT_NE(first.find("; sweep; "), std::string::npos) << first;
        EXPECT_NE(first.find("tx " + pair->a), std::string::npos) << first;
    }
#if defined(__SANITIZE_THREAD__)
    // Qt paints the chart partly on its own thread pool, whose locks ThreadSanitizer cannot see
    // (Qt is not built with it): every such hand-over would be reported as a race
    std::printf("[ SKIPPED  ] the PNG export under ThreadSanitizer: Qt's thread pool is not instrumented\n");
#else
    tab->export_png();
    const QImage picture(QString::fromStdString((dir / "s.png").string()));
    EXPECT_GE(picture.width(), 1600) << "the exported chart is too small to print or put in a report";
    EXPECT_TRUE(picture.text("Description").contains("; sweep; ")) << picture.text("Description").toStdString();
#endif
    fs::remove_all(dir);
}

TEST_F(SimWindowTest, CancellingASweepLeavesTheLinkQuiet)
{
    RateSweepTab* tab = window->rate_sweep_tab;
    tab->start_sweep();
    ASSERT_TRUE(lora::test::wait_for([&] { return window->panel_a->device()->bytes_sent() > 0; }, 10000));
    tab->cancel_sweep();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 10000));
    const auto sent = window->panel_a->device()->bytes_sent();
    lora::test::wait(300);
    EXPECT_EQ(window->panel_a->device()->bytes_sent(), sent) << "packets were sent after the cancel";
    EXPECT_EQ(tab->start_button()->text(), "開始掃描");
    EXPECT_TRUE(tab->log_view()->toPlainText().contains("掃描已取消"));
}

TEST(AppOptions, TheWindowProgramsOwnOptions)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
        std::optional<std::string> a, b;
    } cases[] = {
        {{}, "", std::nullopt, std::nullopt},
        {{"--port-a", "/dev/pts/3", "--port-b", "/dev/pts/4"}, "", "/dev/pts/3", "/dev/pts/4"},
        {{"--port-a=COM3"}, "", "COM3", std::nullopt},
        {{"--port-a"}, "--port-a needs a value", {}, {}},
        {{"--port-b", "--port-a", "x"}, "--port-b needs a value", {}, {}},
        {{"--port-a="}, "--port-a needs a value", {}, {}},
        {{"--frobnicate"}, "unknown option '--frobnicate'", {}, {}},
        {{"COM3"}, "unknown option 'COM3'", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParsedOptions p = parse_app_options(c.args);
        EXPECT_EQ(p.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(p.options.port_a, c.a);
            EXPECT_EQ(p.options.port_b, c.b);
        }
    }
    EXPECT_NE(app_help_text().find("--port-a PORT"), std::string::npos);
}

TEST_F(WindowTest, StartedForTheSimulatorTheFirstTestIsClean)
{
    // what run.sh does: a simulator with its default radio, the window told its two ports
    LoraSimConfig config;
    config.radio.bw_khz = 250;
    SimulatedPair pair(config);
    std::atomic<bool> stop{false};
    std::thread runner([&] { pair.sim->run(stop); });
    AppOptions o;
    o.port_a = pair.a;
    o.port_b = pair.b;
    window->apply_start_options(o);
    EXPECT_EQ(window->panel_a->port_combo()->currentText().toStdString(), pair.a);
    EXPECT_EQ(window->panel_a->role(), Role::tx);
    EXPECT_EQ(window->panel_b->port_combo()->currentText().toStdString(), pair.b);
    EXPECT_EQ(window->panel_b->role(), Role::rx);

    // the three clicks: 開啟, 開啟, 開始測試 — with every other setting as it starts
    window->panel_a->open_button()->click();
    window->panel_b->open_button()->click();
    // each panel shows the open as it ends, a moment later
    ASSERT_TRUE(lora::test::wait_for([&] { return window->panel_a->is_open() && window->panel_b->is_open(); }));
    EXPECT_TRUE(ui->messages.empty());
    PacketTestTab* tab = window->packet_test_tab;
    tab->count_edit()->setText("10");  // the default 50 takes 5 s; the settings are otherwise the defaults
    tab->start_button()->click();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 20000));
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 10  |  收到正確 10  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 100.0%");
    EXPECT_EQ(tab->detail_label()->text(), "全部封包正確收到。");
    window.reset();
    stop = true;
    runner.join();
}

// no radios and no virtual ports: the program's own simulated pair is in both lists, and the
// three clicks give a first result through the module model
TEST_F(WindowTest, TheBuiltInSimulatorNeedsNoPortsFromTheSystem)
{
    for (PortPanel* panel : {window->panel_a, window->panel_b}) {
        EXPECT_GE(panel->port_combo()->findText(BUILTIN_PORT_A), 0);
        EXPECT_GE(panel->port_combo()->findText(BUILTIN_PORT_B), 0);
    }
    window->panel_a->port_combo()->setCurrentText(BUILTIN_PORT_A);
    EXPECT_TRUE(window->panel_a->description_label()->text().contains("程式內建"))
        << window->panel_a->description_label()->text().toStdString();
    open_panel(window->panel_a, BUILTIN_PORT_A, "TX");
    open_panel(window->panel_b, BUILTIN_PORT_B, "RX");
    ASSERT_TRUE(ui->messages.empty()) << ui->messages[0].text.toStdString();
    PacketTestTab* tab = window->packet_test_tab;
    tab->count_edit()->setText("20");
    tab->interval_edit()->setText("50");
    tab->start_button()->click();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 20000));
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 20  |  收到正確 20  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 100.0%");
    // the modules' own timing: a 4-byte packet is on the air for several milliseconds
    const auto& t = tab->report().timing;
    ASSERT_TRUE(t.delay_min_ms);
    EXPECT_GT(*t.delay_min_ms, lora_airtime(builtin_sim_config(115200).radio, 4) * 1000.0);

    // one device per side: a second opening of A is refused, and says why
    window->panel_b->close();
    open_panel(window->panel_b, BUILTIN_PORT_A, "RX");
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].title, "開啟失敗");
    EXPECT_TRUE(ui->messages[0].text.contains("這個連接埠已經開啟")) << ui->messages[0].text.toStdString();
}
