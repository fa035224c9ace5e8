// The window keeps every run that ends in the run history, with its settings, ports and packets,
// off its UI thread; a damaged history is set aside and the user told.

#include "gui/packet_test_tab.h"
#include "gui/port_panel.h"
#include "gui_test_util.h"

#include "serial_lib/history/history_store.h"
#include "serial_lib/sim/builtin_ports.h"
#include "serial_lib/sim/sim_registry.h"
#include "serial_lib/sim/simulator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <set>
#include <thread>

using namespace lora;
using namespace lora::gui;

namespace {

class HistoryWindowTest : public lora::test::WindowTest {
protected:
    void SetUp() override
    {
        // the window opens its history with the first run that ends, where this names it
        saved_ = qgetenv("LORA_HISTORY_DB");
        qputenv("LORA_HISTORY_DB", dir.filePath("history.db").toUtf8());
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        qputenv("LORA_HISTORY_DB", saved_);
    }

    void run_packet_test(const QString& count, const std::string& tx = BUILTIN_PORT_A,
                         const std::string& rx = BUILTIN_PORT_B)
    {
        open_panel(window->panel_a, tx, "TX");
        open_panel(window->panel_b, rx, "RX");
        PacketTestTab* tab = window->packet_test_tab;
        tab->size_combo()->setCurrentText("8");
        tab->count_edit()->setText(count);
        tab->interval_edit()->setText("40");
        tab->start_button()->click();
        ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 20000));
    }

    std::vector<history::RunRecord> stored()
    {
        history::HistoryLocation where;
        where.path = dir.filePath("history.db").toStdString();
        history::OpenNotice notice;
        std::string why;
        auto store = history::HistoryStore::open(where, &notice, &why);
        EXPECT_TRUE(store) << why;
        std::vector<history::RunRecord> runs;
        if (!store)
            return runs;
        for (const history::RunListing& r : store->list({}, &why))
            runs.push_back(*store->load(r.id, &why));
        return runs;
    }

    QTemporaryDir dir;
    QByteArray saved_;
};

TEST_F(HistoryWindowTest, APacketTestThatEndsIsKeptWithItsSettingsPortsAndPackets)
{
    run_packet_test("12");
    window.reset();  // the window goes: what it handed to the history is stored before it does
    const auto runs = stored();
    ASSERT_EQ(runs.size(), 1u);
    const history::RunRecord& r = runs[0];
    EXPECT_EQ(r.kind, history::KIND_PACKET_TEST);
    EXPECT_EQ(r.outcome, "finished");
    EXPECT_EQ(r.baud, 115200);
    ASSERT_EQ(r.ports.size(), 2u);
    EXPECT_EQ(r.ports[0].role, "tx");
    EXPECT_EQ(r.ports[0].name, BUILTIN_PORT_A);
    EXPECT_EQ(r.ports[1].name, BUILTIN_PORT_B);
    EXPECT_FALSE(r.machine.empty());
    EXPECT_FALSE(r.program_version.empty());
    EXPECT_EQ(r.summary, "送出 12  |  收到正確 12  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 100.0%");
    const history::Texts expected_settings = {{"size", "8"}, {"count", "12"}, {"interval_ms", "40"}};
    for (const auto& setting : expected_settings)
        EXPECT_NE(std::find(r.settings.begin(), r.settings.end(), setting), r.settings.end()) << setting.first;
    ASSERT_EQ(r.packets.size(), 12u);
    for (std::size_t n = 0; n < r.packets.size(); ++n) {
        EXPECT_EQ(r.packets[n].fate, "good");
        EXPECT_EQ(r.packets[n].number, static_cast<long long>(n));
        EXPECT_TRUE(r.packets[n].delay_ms && *r.packets[n].delay_ms > 0.0);
    }
    EXPECT_GT(r.duration_s, 0.0);
    // the run's interval reports, which add up to the run
    ASSERT_FALSE(r.intervals.empty());
    const history::Figures& last = r.intervals.back();
    const auto figure = [&last](const char* name) {
        const auto at = std::find_if(last.begin(), last.end(), [name](const auto& f) { return f.first == name; });
        return at == last.end() ? -1.0 : at->second;
    };
    EXPECT_EQ(figure("sent_total"), 12.0);
    EXPECT_EQ(figure("good_total"), 12.0);
}

TEST_F(HistoryWindowTest, ARunOnAReplayingSimulatorIsKeptAsAReplayOfTheRunItReplayed)
{
    if (!pty_simulator_available())
        GTEST_SKIP() << "no pseudo-terminals here";
    ChannelTrace trace;
    trace.source = "紀錄 3 (2026-12-19 06:40, packet_test, walk)";
    trace.interval_s = 0.04;
    trace.packets.resize(12);
    trace.packets[4].fate = TraceFate::lost;
    trace.packets[7].fate = TraceFate::lost;
    LoraSimConfig config;
    config.radio.bw_khz = 250;
    config.replay = std::make_shared<const ChannelTrace>(trace);
    const auto sim = make_pty_simulator(config);
    std::atomic<bool> stop{false};
    std::thread runner([&] { sim->run(stop); });
    ASSERT_TRUE(publish_sim_ports({{sim->port_a(), {}, "A", trace.source}, {sim->port_b(), {}, "B", trace.source}}));
    run_packet_test("12", sim->port_a(), sim->port_b());
    window.reset();
    unpublish_sim_ports();
    stop = true;
    runner.join();
    const auto runs = stored();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].label, "重播" + trace.source);
    const std::pair<std::string, std::string> replay_of{"replay_of", trace.source};
    EXPECT_NE(std::find(runs[0].settings.begin(), runs[0].settings.end(), replay_of), runs[0].settings.end());
    std::set<long long> lost;
    for (const history::PacketRecord& p : runs[0].packets)
        if (p.fate == "lost")
            lost.insert(p.number);
    EXPECT_EQ(lost, (std::set<long long>{4, 7}));
}

TEST_F(HistoryWindowTest, ADamagedHistoryIsSetAsideAndTheUserTold)
{
    QFile junk(dir.filePath("history.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'j'));
    junk.close();
    run_packet_test("3");
    ASSERT_TRUE(lora::test::wait_for([&] { return !ui->messages.empty(); }, 20000));
    EXPECT_EQ(ui->messages[0].title, "歷史紀錄");
    EXPECT_TRUE(ui->messages[0].text.contains("history.db.damaged-")) << ui->messages[0].text.toStdString();
    window.reset();
    EXPECT_EQ(QDir(dir.path()).entryList({"history.db.damaged-*"}).size(), 1);
    EXPECT_EQ(stored().size(), 1u);  // the run went into the new history
}

}  // namespace
