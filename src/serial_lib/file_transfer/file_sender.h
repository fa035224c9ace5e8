#pragma once

// sending a file as META, DATA… and END file packets

#include "serial_lib/base/interrupter.h"
#include "serial_lib/device/serial_device.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lora {

// Sends one file through a device: META "name|size|md5" (seq 0), the content in DATA slices
// (seq 1, 2, … modulo 65536), END with the MD5 (no pause after it). One-way: nothing is read
// back. A pause of send_interval follows META and every DATA packet.
class FileSender {
public:
    using ProgressCallback = std::function<void(std::uint64_t sent, std::uint64_t total)>;
    using PacketSentCallback =
        std::function<void(const std::string& type_name, int seq, std::size_t frame_size)>;

    FileSender(std::shared_ptr<SerialPair> serial_pair, std::size_t chunk_size = 32,
               ProgressCallback on_progress = {}, PacketSentCallback on_packet_sent = {},
               double send_interval = 0.05);

    // blocks until END has been written; every failure (unreadable file, device not open, write
    // error, negative interval) leaves at once and reaches the caller
    void send_file(const std::string& filepath);

    // ends the DATA loop before its next read; END is still sent. Never cleared.
    void stop() { stop_flag_ = true; }

    // abandons the send at once, its current pause included: no further packet, not even END;
    // send_file then fails. For an owner that is going away.
    void cancel() { cancel_.interrupt(); }

    std::size_t chunk_size() const { return chunk_size_; }
    double send_interval() const { return send_interval_; }

private:
    void pause();

    std::shared_ptr<SerialPair> sp_;
    std::size_t chunk_size_;
    ProgressCallback on_progress_;
    PacketSentCallback on_packet_sent_;
    double send_interval_;
    std::atomic<bool> stop_flag_{false};
    Interrupter cancel_;
};

}  // namespace lora
