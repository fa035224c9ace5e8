/*
 * Cuts a received byte stream into file frames or fixed-size test packets. Both functions append
 * the new data to a buffer that the caller keeps between calls, drop what lies ahead of the next
 * magic byte and return what is complete; an unfinished tail stays in the buffer for the next
 * call.
 */
#pragma once

// The stream parsers exactly as specified, written plainly (a CRC over every candidate frame,
// a copy per packet): the reference the fast parsers must agree with, byte for byte.

#include "serial_lib/protocol/packet.h"

#include <vector>

namespace lora::reference {

inline std::vector<FilePacketResult> parse_file_stream(Bytes& buf, BytesView data)
{
    std::vector<FilePacketResult> results;
    buf.append(data);
    while (true) {
        const std::size_t magic = buf.find(static_cast<char>(FILE_MAGIC));
        if (magic == Bytes::npos) {
            buf.clear();
            return results;
        }
        buf.erase(0, magic);
        if (buf.size() < FILE_HEADER_LEN)
            return results;
        const int type = static_cast<std::uint8_t>(buf[1]);
        // Big-endian length: 0x01 0x2C gives 300. The casts to uint8_t keep a byte above 0x7F from
        // being sign-extended where char is signed.
        const std::size_t len = (static_cast<std::size_t>(static_cast<std::uint8_t>(buf[4])) << 8) |
                                static_cast<std::uint8_t>(buf[5]);
        if (type < TYPE_META || type > TYPE_ACK || len > FILE_MAX_PAYLOAD) {
            // Only the magic byte goes, since a real frame may begin inside the false one.
            buf.erase(0, 1);
            continue;
        }
        const std::size_t total = FILE_OVERHEAD + len;
        if (buf.size() < total)
            return results;
        const Bytes frame = buf.substr(0, total);
        const std::uint16_t crc = static_cast<std::uint16_t>(
            (static_cast<std::uint8_t>(frame[total - 2]) << 8) | static_cast<std::uint8_t>(frame[total - 1]));
        if (crc == crc16(BytesView(frame).substr(0, total - 2))) {
            results.push_back(parse_file_packet(frame));
            buf.erase(0, total);
        } else {
            buf.erase(0, 1);
        }
    }
}

// `size` must be at least 1: with 0 nothing would be erased and the loop would not advance.
inline std::vector<TestPacketResult> parse_test_stream(Bytes& buf, std::size_t size, BytesView data)
{
    std::vector<TestPacketResult> results;
    buf.append(data);
    while (true) {
        const std::size_t magic = buf.find(static_cast<char>(TEST_MAGIC));
        if (magic == Bytes::npos) {
            buf.clear();
            return results;
        }
        buf.erase(0, magic);
        if (buf.size() < size)
            return results;
        results.push_back(parse_test_packet(buf.substr(0, size)));
        buf.erase(0, size);
    }
}

}  // namespace lora::reference
