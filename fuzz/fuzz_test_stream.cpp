// TestStreamParser fed the same bytes whole and in chunkings chosen by the input: the results
// must not depend on the chunking, and each whole one must be what parse_test_packet says of its
// bytes (one taken short, some of its bytes lost on the UART, is never good).

#include "serial_lib/protocol/packet.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace lora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t packet_size = TEST_MIN_SIZE + data[0] % 61;
    const std::uint8_t cut_seed = data[1];
    const BytesView stream(reinterpret_cast<const char*>(data + 2), size - 2);

    TestStreamParser whole(packet_size);
    const std::vector<TestPacketResult> expected = whole.feed(stream);

    TestStreamParser chunked(packet_size);
    std::vector<TestPacketResult> got;
    std::size_t at = 0, step = 1 + cut_seed % 37;
    while (at < stream.size()) {
        for (auto& r : chunked.feed(stream.substr(at, step)))
            got.push_back(std::move(r));
        at += step;
        step = 1 + (step * 7 + cut_seed) % 41;
    }

    if (got.size() != expected.size())
        std::abort();
    for (std::size_t i = 0; i < got.size(); ++i) {
        const TestPacketResult& r = got[i];
        if (r.raw != expected[i].raw || r.ok != expected[i].ok || r.seq != expected[i].seq)
            std::abort();
        // a packet is whole, or taken short by a few bytes the UART lost: then never good
        if (r.raw.size() > packet_size || r.raw.size() + 3 < packet_size || r.raw.size() < 2 ||
            static_cast<std::uint8_t>(r.raw[0]) != TEST_MAGIC)
            std::abort();
        if (r.raw.size() < packet_size) {
            if (r.ok || r.seq != static_cast<std::uint8_t>(r.raw[1]) || r.size != r.raw.size())
                std::abort();
            continue;
        }
        const TestPacketResult again = parse_test_packet(r.raw);
        if (again.ok != r.ok || again.seq != r.seq || again.crc_ok != r.crc_ok)
            std::abort();
        if (r.ok && build_test_packet(*r.seq, static_cast<long long>(packet_size)) != r.raw)
            std::abort();
    }
    return 0;
}
