#include "serial_lib/base/fd_write.h"

#include <cerrno>
#include <unistd.h>

namespace lora {

FdWritten write_what_fits(int fd, BytesView data)
{
    FdWritten w;
    while (w.bytes < data.size()) {
        const ssize_t n = ::write(fd, data.data() + w.bytes, data.size() - w.bytes);
        if (n > 0) {
            w.bytes += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            w.error = errno;
        break;
    }
    return w;
}

}  // namespace lora
