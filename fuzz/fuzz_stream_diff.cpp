// Differential: both stream parsers, fed in input-chosen chunkings, against the plain reference
// implementation of the specified algorithms (tests/reference_parsers.h). Every result must be
// the same, byte for byte and in the same order.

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

bool same(const TestPacketResult& a, const TestPacketResult& b)
{
    return a.ok == b.ok && a.seq == b.seq && a.size == b.size && a.crc_ok == b.crc_ok && a.raw == b.raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t cut_seed = data[0];
    const std::size_t test_size = 4 + data[1] % 40;
    const BytesView stream(reinterpret_cast<const char*>(data + 2), size - 2);

    FileStreamParser file;
    TestStreamParser test(test_size);
    Bytes file_ref_buf, test_ref_buf;
    std::vector<FilePacketResult> file_got, file_ref;
    std::vector<TestPacketResult> test_got, test_ref;
    std::size_t at = 0, step = 1 + cut_seed % 37;
    while (at < stream.size()) {
        const BytesView chunk = stream.substr(at, step);
        for (auto& r : file.feed(chunk))
            file_got.push_back(std::move(r));
        for (auto& r : reference::parse_file_stream(file_ref_buf, chunk))
            file_ref.push_back(std::move(r));
        for (auto& r : test.feed(chunk))
            test_got.push_back(std::move(r));
        for (auto& r : reference::parse_test_stream(test_ref_buf, test_size, chunk))
            test_ref.push_back(std::move(r));
        if (file.buffered() != file_ref_buf.size() || test.buffered() != test_ref_buf.size())
            std::abort();
        at += step;
        step = 1 + (step * 7 + cut_seed) % 97;
    }
    if (file_got.size() != file_ref.size() || test_got.size() != test_ref.size())
        std::abort();
    for (std::size_t i = 0; i < file_got.size(); ++i)
        if (!same(file_got[i], file_ref[i]))
            std::abort();
    for (std::size_t i = 0; i < test_got.size(); ++i)
        if (!same(test_got[i], test_ref[i]))
            std::abort();
    return 0;
}
