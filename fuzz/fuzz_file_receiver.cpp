// FileReceiver fed arbitrary chunks into a private temporary folder: it must never create or
// touch anything outside its save folder, whatever file name a META announces.

#include "serial_lib/file_transfer/file_receiver.h"
#include "serial_lib/base/utf8_path.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace lora;
namespace fs = std::filesystem;

namespace {

struct Sandbox {
    fs::path root;
    fs::path inbox;
    Sandbox()
    {
        std::string templ = (fs::temp_directory_path() / "lora_fuzz_XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        root = templ;
        inbox = root / "inbox";
    }
};

Sandbox& sandbox()
{
    static Sandbox s;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Sandbox& box = sandbox();
    bool bad_path = false;
    FileReceiver receiver(
        path_utf8(box.inbox), {},
        [&](const std::string& path, bool, const ReceiveInfo&) {
            // an empty path: nothing of the transfer could be kept, so nothing was written
            if (!path.empty() && utf8_path(path).parent_path() != box.inbox)
                bad_path = true;
        },
        {});
    receiver.on_error = [](const std::string&) {};

    // the first byte chooses the chunking
    const std::size_t step = 1 + (size ? data[0] : 0) % 97;
    const BytesView stream(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 1; at < stream.size(); at += step)
        receiver.feed(stream.substr(at, step));

    if (bad_path)
        std::abort();
    // the root holds the inbox and nothing else; the inbox holds plain files only
    for (const auto& entry : fs::directory_iterator(box.root))
        if (entry.path() != box.inbox)
            std::abort();
    std::error_code ec;
    if (fs::exists(box.inbox, ec)) {
        for (const auto& entry : fs::directory_iterator(box.inbox)) {
            if (!entry.is_regular_file() || path_utf8(entry.path().filename()).rfind("recv_", 0) != 0)
                std::abort();
            fs::remove(entry.path(), ec);
        }
    }
    return 0;
}
