// The window against the simulated module pair: what a newcomer without radios sees.

#include "cli/simulator.h"
#include "gui/file_transfer_tab.h"
#include "gui/packet_test_tab.h"
#include "gui_test_util.h"
#include "serial_lib/utf8_path.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace lora;
using namespace lora::gui;
using lora::test::WindowTest;
namespace fs = std::filesystem;

namespace {

class SimWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        sim = cli::make_pty_simulator(LoraSimConfig{});
        runner = std::thread([this] { sim->run(stop); });
        open_panel(window->panel_a, sim->port_a(), "TX");
        open_panel(window->panel_b, sim->port_b(), "RX");
        ASSERT_TRUE(ui->messages.empty());
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        stop = true;
        runner.join();
    }

    std::unique_ptr<cli::Simulator> sim;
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->start_button()->isEnabled(); }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(tab->summary_label()->text(),
              "送出 15  |  收到正確 15  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 100.0%");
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->recv_status()->text().startsWith("接收完成: "); }, 15000))
        << tab->recv_status()->text().toStdString();
    EXPECT_TRUE(tab->recv_status()->text().endsWith("✅ 完整無誤 (MD5 相符,無遺失封包)"));
    std::ifstream in(dir / "in" / "recv_k.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    fs::remove_all(dir);
}
