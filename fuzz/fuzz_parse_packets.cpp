// The single-packet checkers on arbitrary bytes: never a crash, and a frame they accept is
// exactly what the builders make of its fields.

#include "serial_lib/protocol/packet.h"

#include <cstdint>
#include <cstdlib>

using namespace lora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const BytesView raw(reinterpret_cast<const char*>(data), size);

    const TestPacketResult t = parse_test_packet(raw);
    if (t.raw != raw)
        std::abort();
    if (t.ok && build_test_packet(*t.seq, static_cast<long long>(size)) != raw)
        std::abort();
    if (t.seq && (!t.size || *t.size != size))
        std::abort();

    const FilePacketResult f = parse_file_packet(raw);
    if (f.raw != raw)
        std::abort();
    if (f.ok && build_file_packet(*f.ptype, *f.seq, f.payload) != raw)
        std::abort();
    return 0;
}
