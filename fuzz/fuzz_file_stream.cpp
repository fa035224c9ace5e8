// FileStreamParser fed whole and in input-chosen chunkings: the same frames come out, every one
// is ok, re-parses ok from its own bytes, and is exactly what the builder makes of its fields.

#include "serial_lib/protocol/packet.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace lora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t cut_seed = data[0];
    const BytesView stream(reinterpret_cast<const char*>(data + 1), size - 1);

    FileStreamParser whole;
    const std::vector<FilePacketResult> expected = whole.feed(stream);

    FileStreamParser chunked;
    std::vector<FilePacketResult> got;
    std::size_t at = 0, step = 1 + cut_seed % 53;
    while (at < stream.size()) {
        for (auto& r : chunked.feed(stream.substr(at, step)))
            got.push_back(std::move(r));
        at += step;
        step = 1 + (step * 5 + cut_seed) % 61;
    }

    if (got.size() != expected.size())
        std::abort();
    for (std::size_t i = 0; i < got.size(); ++i) {
        const FilePacketResult& r = got[i];
        if (!r.ok || r.raw != expected[i].raw)
            std::abort();
        if (r.payload.size() > FILE_MAX_PAYLOAD || *r.ptype < TYPE_META || *r.ptype > TYPE_ACK)
            std::abort();
        const FilePacketResult again = parse_file_packet(r.raw);
        if (!again.ok || again.payload != r.payload || again.seq != r.seq || again.ptype != r.ptype)
            std::abort();
        if (build_file_packet(*r.ptype, *r.seq, r.payload) != r.raw)
            std::abort();
    }
    return 0;
}
