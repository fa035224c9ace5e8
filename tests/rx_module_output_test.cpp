// What an RX module adds to or takes from the packets, through real pseudo-terminals: a relay
// between the two ports plays the module (an RSSI byte behind every packet, a byte lost of every
// packet), and the packet test counts what really happened.

#include "pseudo_tty.h"
#include "test_bytes.h"
#include "serial_lib/device/device_pair.h"
#include "serial_lib/file_transfer/file_transfer_run.h"
#include "serial_lib/packet_test/packet_test_run.h"
#include "serial_lib/protocol/packet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace lora;

namespace {

constexpr long long SIZE = 8;
constexpr long long COUNT = 100;

// a relay that works byte by byte, whatever chunks the sender's writes become on the way
test::PtyLink::Filter per_packet(std::function<Bytes(long long k, Bytes packet)> change)
{
    auto held = std::make_shared<Bytes>();
    auto k = std::make_shared<long long>(0);
    return [held, k, change](Bytes chunk) {
        Bytes out;
        for (char c : chunk) {
            *held += c;
            if (held->size() == static_cast<std::size_t>(SIZE)) {
                out += change((*k)++, *held);
                held->clear();
            }
        }
        return out;
    };
}

}  // namespace

TEST(RxModuleOutput, WhatARelayAddsOrTakesIsCountedAsItHappened)
{
    struct Case {
        const char* name;
        RssiByte rssi;
        double interval;
        std::function<Bytes(long long, Bytes)> relay;
        long long good, damaged, lost, noise;
        std::optional<double> rssi_median;
        bool extra_byte_each;
    };
    const std::vector<Case> cases = {
        {"0xA5 behind every packet, the RSSI byte on (−(256 − x))", RssiByte::dbm256, 0.03,
         [](long long, Bytes p) { return p + '\xA5'; }, COUNT, 0, 0, 0, -91.0, false},
        {"one byte behind every packet, the RSSI byte off", RssiByte::off, 0.03,
         [](long long, Bytes p) { return p + '\x5B'; }, COUNT, 0, 0, COUNT, std::nullopt, true},
        {"one byte lost of every packet", RssiByte::off, 0.04,
         [](long long k, Bytes p) { return p.erase(1 + static_cast<std::size_t>(k) % (SIZE - 1), 1); }, 0, COUNT, 0,
         0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PtyLink relay(per_packet(c.relay));
        DevicePair devices({relay.a(), relay.b()});
        PacketTestPlan plan;
        plan.size = SIZE;
        plan.count = COUNT;
        plan.interval = c.interval;
        plan.rssi_byte = c.rssi;
        PacketTestRun run(devices.link(), plan, nullptr);
        const PacketTestReport r = run.run();
        EXPECT_EQ(r.ok, c.good);
        EXPECT_EQ(r.crc_fail, c.damaged);
        EXPECT_EQ(r.lost, c.lost);
        EXPECT_EQ(r.noise_bytes, c.noise);
        ASSERT_EQ(r.rssi.has_value(), c.rssi_median.has_value());
        if (c.rssi_median) {
            EXPECT_EQ(r.rssi->median, *c.rssi_median);
            EXPECT_EQ(r.rssi->max, *c.rssi_median);
        }
        EXPECT_EQ(r.extra_byte_each, c.extra_byte_each);
    }
}

// a file transfer with the RX module's RSSI byte behind every frame (a byte that also looks like
// a frame start): the file arrives whole
TEST(RxModuleOutput, AFileArrivesWholeWithAnRssiByteBehindEveryFrame)
{
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "rssi.bin";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 3000; ++i)
            out.put(static_cast<char>((i * 37) >> 2));
    }
    // byte by byte: a frame ends 8 + LEN bytes after its start
    auto held = std::make_shared<Bytes>();
    test::PtyLink relay([held](Bytes chunk) {
        Bytes out;
        for (char c : chunk) {
            *held += c;
            if (held->size() >= FILE_HEADER_LEN &&
                held->size() == FILE_OVERHEAD + ((static_cast<std::size_t>(static_cast<unsigned char>((*held)[4])) << 8) |
                                                 static_cast<unsigned char>((*held)[5]))) {
                out += *held + static_cast<char>(FILE_MAGIC);
                held->clear();
            }
        }
        return out;
    });
    DevicePair devices({relay.a(), relay.b()});
    FileTransferPlan plan;
    plan.path = file.string();
    plan.slice = 64;
    plan.interval = 0.01;
    plan.save_dir = (dir.path() / "in").string();
    plan.rssi_byte = RssiByte::dbm256;
    FileTransferRun run(devices.link(), plan, nullptr);
    const FileTransferReport r = run.run();
    EXPECT_TRUE(r.complete) << format_transfer_verdict(r);
    EXPECT_TRUE(r.ok) << format_transfer_verdict(r);
    EXPECT_EQ(r.received_bytes, std::filesystem::file_size(file));
}
