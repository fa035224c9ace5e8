// The suite for real modules: it runs only when LORA_TEST_PORT_A (TX) and LORA_TEST_PORT_B (RX)
// name two ports, and is skipped otherwise. scripts/test-hardware.sh runs it; its README section
// says how to wire the modules.
//
// Also read: LORA_TEST_BAUD (115200), LORA_TEST_INTERVAL_MS (500: generous for any radio
// setting a module ships with), LORA_TEST_FILE_INTERVAL_MS (250, after each 40-byte frame),
// LORA_TEST_PACKETS (20 per size), LORA_TEST_MIN_RATE (100, % of packets that must arrive good).

#include "serial_lib/device/device_pair.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/sweep/probe.h"
#include "serial_lib/sweep/sweep_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>

using namespace lora;
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return std::nullopt;
    return std::string(v);
}

double env_number(const char* name, double fallback)
{
    const auto v = env(name);
    if (!v)
        return fallback;
    try {
        return std::stod(*v);
    } catch (const std::exception&) {
        ADD_FAILURE() << name << "='" << *v << "' is not a number";
        return fallback;
    }
}

class Hardware : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto a = env("LORA_TEST_PORT_A");
        const auto b = env("LORA_TEST_PORT_B");
        if (!a || !b)
            GTEST_SKIP() << "LORA_TEST_PORT_A and LORA_TEST_PORT_B do not name two ports (TX and RX): "
                            "no real modules to test (scripts/test-hardware.sh)";
        baud = static_cast<int>(env_number("LORA_TEST_BAUD", 115200));
        try {
            devices = std::make_unique<DevicePair>(DevicePorts{*a, *b, baud});
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    int baud = 115200;
    std::unique_ptr<DevicePair> devices;
};

}  // namespace

TEST_F(Hardware, EverySizeArrivesAtAGenerousInterval)
{
    const double min_rate = env_number("LORA_TEST_MIN_RATE", 100.0);
    for (const long long size : {4LL, 8LL, 16LL, 32LL}) {
        PacketTestPlan plan;
        plan.size = size;
        plan.count = static_cast<long long>(env_number("LORA_TEST_PACKETS", 20));
        plan.interval = env_number("LORA_TEST_INTERVAL_MS", 500) / 1000.0;
        plan.settle_limit = 10.0;
        PacketTestRun run(devices->link(), plan, nullptr);
        const PacketTestReport r = run.run();
        std::printf("%lld bytes: %s\n  %s\n", size, r.summary.c_str(), r.timing_text.c_str());
        EXPECT_EQ(r.outcome.end, RunEnd::finished) << r.outcome.fault;
        EXPECT_TRUE(r.settled) << size << " bytes: the RX line never went quiet";
        EXPECT_EQ(r.sent, plan.count);
        EXPECT_GE(r.success_rate, min_rate) << size << " bytes: " << r.summary << "\n" << r.detail;
    }
}

TEST_F(Hardware, ATenKilobyteFileArrivesWhole)
{
    const fs::path dir = fs::temp_directory_path() / ("lora-hardware-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "received");
    const fs::path file = dir / "hardware-10k.bin";
    {
        std::mt19937 rng(7);
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 10 * 1024; ++i)
            out.put(static_cast<char>(rng()));
    }
    FileTransferPlan plan;
    plan.path = file.string();
    plan.slice = 32;
    plan.interval = env_number("LORA_TEST_FILE_INTERVAL_MS", 250) / 1000.0;
    plan.save_dir = (dir / "received").string();
    plan.baud = baud;
    FileTransferRun run(devices->link(), plan, nullptr);
    const FileTransferReport r = run.run();
    std::printf("%s\n", format_transfer_verdict(r).c_str());
    EXPECT_TRUE(r.ok) << format_transfer_verdict(r);
    EXPECT_TRUE(r.complete) << format_transfer_verdict(r);
    EXPECT_EQ(r.received_bytes, 10u * 1024u);
    fs::remove_all(dir);
}

TEST_F(Hardware, AOneSizeSweepFindsASafeInterval)
{
    SweepSettings settings;
    settings.sizes = {4};
    settings.baud = baud;
    SweepRun sweep(devices->link(), settings);
    sweep.on_line = [](const std::string& line) { std::printf("  %s\n", line.c_str()); };
    const std::vector<SizeAnswer> answers = sweep.run();
    ASSERT_EQ(answers.size(), 1u);
    std::printf("%s\n", format_answer(answers[0]).c_str());
    EXPECT_TRUE(answers[0].answered) << answers[0].note;
    EXPECT_FALSE(answers[0].device_failure) << answers[0].note;
}
