#pragma once

// Writing to a POSIX file descriptor (a serial port, a pseudo-terminal's master), for the
// platform's Unix halves alone (*_unix.cpp): the Windows build has no such descriptors.

#include "serial_lib/base/bytes.h"

#include <cstddef>

namespace lora {

struct FdWritten {
    std::size_t bytes = 0;  // how many of the bytes the descriptor took
    int error = 0;          // errno, where it stopped for another reason than a full buffer
};

// writes as much of `data` as the descriptor takes now, again where a signal interrupted it;
// stops at a full buffer (a non-blocking descriptor) or an error
FdWritten write_what_fits(int fd, BytesView data);

}  // namespace lora
