#include "serial_lib/device/adapter_latency.h"
#include "serial_lib/device/device_texts.h"
#include "test_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace lora;
namespace fs = std::filesystem;

namespace {

// a folder laid out as Linux's /sys for USB-serial adapters, removed at the end
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("lora-sysfs-" + std::to_string(std::random_device{}()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void adapter(const std::string& tty, const std::string& content)
    {
        const fs::path dir = root_ / "bus" / "usb-serial" / "devices" / tty;
        fs::create_directories(dir);
        std::ofstream(dir / "latency_timer") << content;
    }
    std::string root() const { return root_.string(); }

    fs::path root_;
};

TEST_F(FakeSysfs, TheTimerIsReadForTheAdaptersTty)
{
    adapter("ttyUSB0", "16\n");
    adapter("ttyUSB1", "1\n");
    adapter("ttyUSB2", "fast\n");  // not a number
    adapter("ttyUSB3", "");
    adapter("ttyUSB4", "300\n");   // beyond what the attribute can hold
    struct Case {
        const char* port;
        std::optional<int> ms;
    };
    for (const Case& c : {Case{"/dev/ttyUSB0", 16}, Case{"/dev/ttyUSB1", 1}, Case{"/dev/ttyUSB2", std::nullopt},
                          Case{"/dev/ttyUSB3", std::nullopt}, Case{"/dev/ttyUSB4", std::nullopt},
                          // a built-in UART, a pseudo-terminal: no USB-serial adapter behind them
                          Case{"/dev/ttyS0", std::nullopt}, Case{"/dev/pts/3", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(sysfs_latency_timer(c.port, root()), c.ms) << c.port;
}

TEST_F(FakeSysfs, ALinkToTheTtyNamesItsAdapter)
{
    // /dev/serial/by-id/usb-FTDI_…-port0 -> ../../ttyUSB7
    adapter("ttyUSB7", "16\n");
    const fs::path dev = root_ / "dev";
    fs::create_directories(dev / "serial" / "by-id");
    std::ofstream(dev / "ttyUSB7").put('\0');
    std::error_code ec;
    fs::create_symlink("../../ttyUSB7", dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00-port0", ec);
    if (ec)
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    EXPECT_EQ(sysfs_latency_timer((dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00-port0").string(), root()), 16);
}

TEST(AdapterLatency, OnlyATimerAboveAMillisecondIsWarnedOfWithHowToLowerIt)
{
    EXPECT_EQ(latency_timer_advice("/dev/ttyUSB0", 0), "");
    EXPECT_EQ(latency_timer_advice("/dev/ttyUSB0", 1), "");
    const std::string advice = latency_timer_advice("/dev/ttyUSB0", 16);
    EXPECT_NE(advice.find("16 ms"), std::string::npos) << advice;
    for (const std::string& word : lora::test::latency_timer_advice_words())
        EXPECT_NE(advice.find(word), std::string::npos) << word << ": " << advice;
    // the line under the panel: marked only when it shows in the delays
    EXPECT_EQ(format_port_line("FT232R USB UART", 16), "FT232R USB UART · 延遲計時器 16 ms ⚠");
    EXPECT_EQ(format_port_line("FT232R USB UART", 1), "FT232R USB UART · 延遲計時器 1 ms");
    EXPECT_EQ(format_port_line("CP2102", std::nullopt), "CP2102");
    EXPECT_EQ(format_port_line("", 2), "延遲計時器 2 ms ⚠");
}

TEST(DeviceTexts, ByteAmountsTakeTheUnitThatKeepsThemShort)
{
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1024 * 1024 - 1, "1024.0 KB"},  // rounds up, yet under a whole MB
        {1024 * 1024, "1.0 MB"},
        {1410420000ULL, "1.3 GB"},
        {5ULL * 1024 * 1024 * 1024 * 1024, "5120.0 GB"},  // GB is the largest unit
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_byte_amount(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(format_port_counters(12, 3 * 1024 * 1024), "送出: 12 bytes / 收到: 3.0 MB");
    EXPECT_EQ(format_backlog(1410420000ULL), "  (待處理 1.3 GB)");
}

}  // namespace
