// Writes the seed corpora: well-formed streams for the fuzzers to mutate. Run from the
// repository root: build-fuzz/fuzz/make_seeds fuzz/corpus

#include "serial_lib/file_transfer/file_receiver.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/base/utf8_path.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace lora;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& dir, const std::string& name, const Bytes& bytes)
{
    // The directory must exist before the stream opens its file, and a directory already there is
    // left as it is. Binary mode keeps each byte as given, where text mode on Windows would turn
    // every 0x0A into two bytes.
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

Bytes transfer(const std::string& name, const Bytes& content, std::size_t slice)
{
    // The META text is name|size|md5 under sequence 0, DATA counts up from 1 and END takes the
    // next number. 56 bytes in slices of 16 make DATA 1 to 4 (16, 16, 16, 8) and END 5; empty
    // content makes no DATA, so END is 1.
    Bytes s = build_file_packet(TYPE_META, 0, name + "|" + std::to_string(content.size()) + "|" + bytes_md5(content));
    int seq = 1;
    for (std::size_t at = 0; at < content.size(); at += slice)
        s += build_file_packet(TYPE_DATA, seq++, content.substr(at, slice));
    return s + build_file_packet(TYPE_END, seq, bytes_md5(content));
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path("fuzz/corpus");
    for (int size : {4, 8, 16, 32}) {
        // The test-stream fuzzer adds TEST_MIN_SIZE to the first byte to get the packet size, so
        // the size goes in less 4. The second byte seeds its chunking: 7 gives chunks of 8, then
        // 23 bytes.
        Bytes s(1, static_cast<char>(size - 4));
        s += '\x07';
        for (int seq = 0; seq < 12; ++seq)
            s += build_test_packet(seq, size);
        write(out / "test_stream", "clean_" + std::to_string(size), s);
        // Skips the 2 leading bytes and three whole packets, then drops the third byte of the
        // fourth: for size 8 that is index 28, in the packet that starts at 26.
        s.erase(2 + 3 * static_cast<std::size_t>(size) + 2, 1);
        write(out / "test_stream", "lost_byte_" + std::to_string(size), s);
    }
    write(out / "parse_packets", "test_8", build_test_packet(1, 8));
    write(out / "parse_packets", "file_end", build_file_packet(TYPE_END, 1, ""));
    write(out / "parse_packets", "file_data", build_file_packet(TYPE_DATA, 1, "abc"));

    const Bytes content = "The quick brown fox jumps over the lazy dog, 0123456789.";
    const std::pair<const char*, Bytes> transfers[] = {
        {"plain", transfer("a.txt", content, 16)},
        {"empty", transfer("e.bin", "", 32)},
        {"traversal", transfer("../../outside.txt", content, 32)},
        {"windows_path", transfer("C:\\Windows\\evil.dll", content, 8)},
        {"stream_name", transfer("report.txt:hidden", content, 192)},
        {"dots", transfer("..", content, 32)},
        {"unicode", transfer("測試 ü.bin", content, 4)},
    };
    for (const auto& [name, bytes] : transfers) {
        write(out / "file_stream", name, Bytes(1, '\x05') + bytes);
        write(out / "file_receiver", name, Bytes(1, '\x11') + bytes);
    }
    return 0;
}
