#pragma once

// How a finished transfer ended, as facts each program puts into its own words: the window and
// the command line read the same report the same way.

#include "serial_lib/file_transfer/file_transfer_run.h"

namespace lora {

struct TransferEnding {
    // the sending: failed (its error says why; a failure outweighs a cancel that came with it),
    // cancelled, or sent to the end
    enum class Send { failed, cancelled, finished };
    // what the receiving side said of it: the file whole, not whole, or nothing before the end
    enum class Peer { whole, incomplete, no_verdict };
    // what was received: the whole file saved, the whole file but not saved (its write error),
    // a part saved as partial, a verdict of incomplete with nothing saved, or no verdict
    enum class Received { complete, complete_unsaved, partial_saved, incomplete, nothing };

    Send send = Send::finished;
    Peer peer = Peer::no_verdict;
    Received received = Received::nothing;
};

TransferEnding transfer_ending(const FileTransferReport& r);

}  // namespace lora
