// stalling_port.h where there is no FUSE file system of the test's own to serve such a port: the
// port is not available, and the tests that need it skip.

#include "stalling_port.h"

namespace lora::test {

StallingPort::StallingPort() : why_not_("a port that stalls its open is made on Linux only (FUSE)") {}

StallingPort::~StallingPort() = default;

}  // namespace lora::test
