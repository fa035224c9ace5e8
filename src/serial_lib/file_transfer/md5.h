#pragma once

// MD5 digests (RFC 1321) as 32 lowercase hex digits

#include "serial_lib/base/bytes.h"

#include <memory>
#include <string>

namespace lora {

// an MD5 digest fed piece by piece
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void add(BytesView data);
    // the digest of everything added so far
    std::string hex() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// MD5 of the file at `path` (UTF-8), read in 64 KiB blocks; throws std::runtime_error when the
// file cannot be read
std::string file_md5(const std::string& path);

// MD5 of a byte string
std::string bytes_md5(BytesView data);

}  // namespace lora
