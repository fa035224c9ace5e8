/*
 * Reduces a transfer report to three separate facts: how the sending ended, what the receiver said
 * and what was kept. Each holds its header default unless the report says otherwise.
 */
#include "serial_lib/file_transfer/transfer_ending.h"

namespace lora {

TransferEnding transfer_ending(const FileTransferReport& r)
{
    TransferEnding e;
    if (r.outcome.end == RunEnd::send_failed)
        e.send = TransferEnding::Send::failed;
    else if (r.outcome.end == RunEnd::stopped)
        e.send = TransferEnding::Send::cancelled;
    if (r.ok)
        e.peer = TransferEnding::Peer::whole;
    else if (r.judged)
        e.peer = TransferEnding::Peer::incomplete;
    // Tested before judged, since the later branches must only see verdicts on transfers that were
    // not complete.
    if (r.complete)
        e.received = r.info.write_error.empty() ? TransferEnding::Received::complete
                                                : TransferEnding::Received::complete_unsaved;
    else if (r.judged && !r.path.empty())
        e.received = TransferEnding::Received::partial_saved;
    else if (r.judged)
        e.received = TransferEnding::Received::incomplete;
    return e;
}

}  // namespace lora
