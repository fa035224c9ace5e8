#include "test_sender.h"

#include "packet.h"

#include <algorithm>


namespace lora {

bool send_test_packets(const std::function<std::shared_ptr<SerialPair>()>& device,
                       const TestSendPlan& plan, DebugLogger& log,
                       std::atomic<long long>& sent_count, Interrupter& interrupter)
{
    FineTimerScope fine_timer;
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(plan.interval));
    for (long long seq = 0; seq < plan.count; ++seq) {
        if (interrupter.interrupted())
            return false;
        const Bytes packet = build_test_packet(seq, plan.size);
        try {
            std::shared_ptr<SerialPair> sp = device();
            if (!sp)
                throw std::runtime_error(NO_TX_DEVICE_ERROR);
            sp->send(packet);
        } catch (const std::exception& e) {
            log.log("TX", seq, plan.size, false, send_failed_note(e.what()));
            return true;
        }
        ++sent_count;
        log.log("TX", seq, plan.size, true, {}, packet);
        if (!interrupter.wait_until(std::chrono::steady_clock::now() + interval))
            return false;
    }
    return true;
}

double final_wait_seconds(double interval)
{
    return std::max(0.3, 3.0 * interval);
}

}  // namespace lora
