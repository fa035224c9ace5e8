#pragma once

// the frames that carry one file: META "name|size|md5" (seq 0), the content in DATA slices
// (seq 1, 2, … modulo 65536), END with the MD5

#include "serial_lib/base/bytes.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace lora {

struct FileFrame {
    std::string type_name;  // META, DATA, END
    int ptype = 0;
    int seq = 0;
    Bytes bytes;                 // the whole frame
    std::uint64_t content_sent = 0;  // file bytes in the frames so far, this one included
    bool last = false;           // END: nothing follows, no pause after it
};

class FileFrames {
public:
    // checks the slice size (1 … FILE_MAX_PAYLOAD) and reads the file's size and MD5; throws
    // when the file cannot be read
    FileFrames(const std::string& path, std::size_t slice);

    const std::string& name() const { return name_; }  // as META announces it (UTF-8)
    std::uint64_t size() const { return size_; }
    const std::string& md5() const { return md5_; }
    std::uint64_t slices() const;

    // the longest frame this file makes, bytes, and its type (META, DATA or END)
    struct Longest {
        std::string type_name;
        std::size_t bytes = 0;
    };
    Longest longest_frame() const;

    // the next frame, or nothing after END; throws when the file cannot be read
    std::optional<FileFrame> next();

    // no further DATA: END comes next
    void stop_data() { stop_ = true; }

private:
    enum class Stage { meta, data, end, done };

    std::string path_;
    std::size_t slice_;
    std::string name_;
    std::uint64_t size_ = 0;
    std::string md5_;
    Stage stage_ = Stage::meta;
    std::ifstream in_;
    int seq_ = 1;
    std::uint64_t sent_ = 0;
    bool stop_ = false;
};

}  // namespace lora
