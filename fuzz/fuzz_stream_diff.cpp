// Differential: the file stream parser, fed in input-chosen chunkings, against the plain reference
// implementation of its algorithm (tests/reference_parsers.h). Every result must be the same, byte
// for byte and in the same order. The test packet parser has left the plain algorithm on purpose
// (it keeps a packet that lost bytes from taking the next packet's bytes): it is checked on its
// own, chunking against whole and against parse_test_packet, in fuzz_test_stream.cpp.

#include "reference_parsers.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace lora;

namespace {

bool same(const FilePacketResult& a, const FilePacketResult& b)
{
    return a.ok == b.ok && a.ptype == b.ptype && a.seq == b.seq && a.payload == b.payload && a.raw == b.raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t cut_seed = data[0];
    // data[1] chose a test packet size when the test parser was compared too: kept, so the corpus
    // means what it meant
    const BytesView stream(reinterpret_cast<const char*>(data + 2), size - 2);

    FileStreamParser file;
    Bytes file_ref_buf;
    std::vector<FilePacketResult> file_got, file_ref;
    std::size_t at = 0, step = 1 + cut_seed % 37;
    while (at < stream.size()) {
        const BytesView chunk = stream.substr(at, step);
        for (auto& r : file.feed(chunk))
            file_got.push_back(std::move(r));
        for (auto& r : reference::parse_file_stream(file_ref_buf, chunk))
            file_ref.push_back(std::move(r));
        if (file.buffered() != file_ref_buf.size())
            std::abort();
        at += step;
        step = 1 + (step * 7 + cut_seed) % 97;
    }
    if (file_got.size() != file_ref.size())
        std::abort();
    for (std::size_t i = 0; i < file_got.size(); ++i)
        if (!same(file_got[i], file_ref[i]))
            std::abort();
    return 0;
}
