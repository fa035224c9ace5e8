#include "serial_lib/protocol/damage.h"
#include "serial_lib/model/lora_model.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/packet_test/packet_test_counter.h"

#include <gtest/gtest.h>

#include <bit>

using namespace lora;

namespace {

Bytes pkt(long long n, std::size_t size = 16)
{
    return build_test_packet(n, static_cast<long long>(size));
}

}  // namespace

TEST(Diagnose, NamesTheKindAndWhere)
{
    const std::size_t size = 16;
    auto flip = [](Bytes b, std::initializer_list<std::pair<int, int>> bits) {
        for (auto [byte, bit] : bits)
            b[static_cast<std::size_t>(byte)] = static_cast<char>(b[static_cast<std::size_t>(byte)] ^ (1 << bit));
        return b;
    };
    // packet 7 with byte k dropped: its tail moves up and the next packet's magic ends it
    auto lose = [&](long long n, std::size_t k, std::size_t m) {
        Bytes e = pkt(n);
        e.erase(k, m);
        return e + pkt(n + 1).substr(0, m);
    };
    auto add = [&](long long n, std::size_t k, const Bytes& extra) {
        Bytes e = pkt(n);
        e.insert(k, extra);
        return e.substr(0, size);
    };
    struct Case {
        const char* name;
        Bytes received;
        std::vector<long long> candidates;
        DamageKind kind;
        long long number;
        std::vector<int> positions;
        int bits_or_count;
    } cases[] = {
        {"one flipped bit", flip(pkt(7), {{9, 3}}), {7}, DamageKind::bit_errors, 7, {9}, 1},
        {"three bits in two bytes", flip(pkt(7), {{4, 0}, {4, 7}, {15, 1}}), {7}, DamageKind::bit_errors, 7, {4, 15}, 3},
        {"flipped sequence byte: the expected packet, not the byte's", flip(pkt(7), {{1, 2}}), {7, 3, 8},
         DamageKind::bit_errors, 7, {1}, 1},
        {"a byte lost at 2", lose(7, 2, 1), {7}, DamageKind::lost_bytes, 7, {2}, 1},
        {"two bytes lost at 10", lose(7, 10, 2), {7}, DamageKind::lost_bytes, 7, {10}, 2},
        {"the last payload byte lost", lose(7, 14, 1), {7}, DamageKind::lost_bytes, 7, {14}, 1},
        {"a byte added at 5", add(7, 5, "\x33"), {7}, DamageKind::extra_bytes, 7, {5}, 1},
        {"merged with the next packet", pkt(7).substr(0, 6) + pkt(8).substr(0, 10), {7}, DamageKind::merged, 7, {6}, 10},
        // seen on the simulator with a full buffer: packet 16's first four bytes, then 17 - its
        // payload is 16's shifted by one, so "three bytes added at 4" fits too; the merge wins
        {"a merge that also fits as an insert", pkt(16).substr(0, 4) + pkt(17).substr(0, 12), {16},
         DamageKind::merged, 16, {4}, 12},
        {"split by another packet", pkt(7).substr(0, 6) + pkt(40).substr(0, 10), {7}, DamageKind::split, 7, {6}, 10},
        {"noise", Bytes("\xA5\x07\x99\x12\x00\xff\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc", 16), {7},
         DamageKind::unknown, 7, {}, 0},
        {"the second candidate fits", lose(8, 3, 1), {7, 8}, DamageKind::lost_bytes, 8, {3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Diagnosis d = diagnose(c.received, c.candidates, size);
        EXPECT_EQ(d.kind, c.kind) << format_diagnosis(d);
        EXPECT_EQ(d.number, c.number);
        EXPECT_EQ(d.expected, pkt(c.number));
        if (c.kind == DamageKind::bit_errors) {
            EXPECT_EQ(d.positions, c.positions);
            EXPECT_EQ(d.bits, c.bits_or_count);
        } else if (c.kind != DamageKind::unknown) {
            EXPECT_EQ(d.positions, c.positions);
            EXPECT_EQ(d.count, c.bits_or_count);
        }
    }
    EXPECT_EQ(format_diagnosis(diagnose(cases[1].received, {7}, size)), "位元錯誤 3 bits (byte 4, 15)");
    EXPECT_EQ(format_diagnosis(diagnose(cases[0].received, {7}, size)), "位元錯誤 1 bit (byte 9)");
    EXPECT_EQ(format_diagnosis(diagnose(cases[3].received, {7}, size)), "掉位元組: byte 2 起少 1 byte,尾端取自下一包");
    DamageTally tally{};
    tally[0] = 3;
    tally[1] = 1;
    EXPECT_EQ(format_tally(tally), "位元錯誤 3、掉位元組 1");
}

TEST(Diagnose, BitErrorsFromTheModelAreCountedExactly)
{
    // the module model with bit errors only: every damaged packet must be called bit errors, and
    // their flipped bits must add up to what the model flipped in exactly those packets. Only
    // packets whose one 0xA5 is their magic byte are sent: when a magic byte is hit, the parser
    // would otherwise start at a later 0xA5 and cut a "packet" out of two (by its rule; that
    // misframe is then named by its shape, and holds none of the flipped bits).
    LoraSimConfig config;
    config.ber = 0.008;
    config.seed = 7;
    LoraLinkModel model(config);
    constexpr std::size_t size = 16;
    PacketTestCounter counter(size);
    SentPackets sent;
    long long flipped_in_damaged = 0, bit_errors = 0, diagnosed_bits = 0, damaged = 0;
    double t = 0;
    const double interval = lora_airtime(config.radio, size) * 1.5;
    for (long long n = 0; n < 153; ++n, t += interval) {  // 153 + 12: payloads stay below 0xA5
        const Bytes packet = pkt(n, size);
        if (static_cast<unsigned char>(packet.back()) == TEST_MAGIC)
            continue;
        sent.begin(n, t);
        sent.finish(n, t);
        model.uart_in(0, packet, t);
        for (double step = t; step < t + interval; step += 0.001) {
            for (const auto& d : model.advance(step)) {
                if (d.side != 1 || d.data.size() != size)
                    continue;
                // the model delivers packet n whole: what it flipped is the XOR with what was sent
                long long flips = 0;
                for (std::size_t i = 0; i < size; ++i)
                    flips += std::popcount(static_cast<unsigned>(static_cast<unsigned char>(d.data[i] ^ packet[i])));
                for (const CountedPacket& p : counter.feed(d.data, Stamp{step, step}, sent)) {
                    if (p.verdict != PacketVerdict::damaged)
                        continue;
                    ++damaged;
                    flipped_in_damaged += flips;
                    ASSERT_TRUE(p.diagnosis);
                    bit_errors += p.diagnosis->kind == DamageKind::bit_errors;
                    diagnosed_bits += p.diagnosis->bits;
                    EXPECT_EQ(p.diagnosis->number, n);
                }
            }
        }
    }
    ASSERT_GT(damaged, 10);
    EXPECT_EQ(bit_errors, damaged);
    EXPECT_EQ(diagnosed_bits, flipped_in_damaged);
    EXPECT_EQ(counter.damage()[static_cast<std::size_t>(DamageKind::bit_errors)], damaged);
}
