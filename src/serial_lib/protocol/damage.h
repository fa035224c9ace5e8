#pragma once

// What happened to a damaged test packet. The tool knows what was sent (a test packet's bytes
// follow from its number), so it can name the fault, which decides the fix: bit errors point at
// the radio (range, antenna, spreading factor); a lost or an extra byte at the UART side (baud
// mismatch, buffer overflow, a module cutting sub-packets); merged or split packets at the pacing.

#include "serial_lib/base/bytes.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace lora {

enum class DamageKind {
    bit_errors,   // the right bytes with some bits flipped
    lost_bytes,   // 1-3 bytes missing: the packet's tail taken from the next packet (framing slip)
    extra_bytes,  // 1-3 bytes inserted
    merged,       // the packet cut short and the next packet's start behind it
    split,        // the packet cut short and another packet's start behind it
    unknown,
};
inline constexpr std::size_t DAMAGE_KINDS = 6;

struct Diagnosis {
    DamageKind kind = DamageKind::unknown;
    long long number = -1;       // the sent packet it was taken for
    int bits = 0;                // flipped bits (bit_errors)
    std::vector<int> positions;  // bytes that differ (bit_errors), or where bytes went or came (others)
    int count = 0;               // bytes lost or added
    Bytes expected;              // the packet as it was sent
    bool cut_short = false;      // lost bytes, and nothing of the next packet taken in their place
};

// Diagnoses `received` (one packet's worth of bytes as the parser took them, or fewer when it
// took the packet short) against the sent
// packets `candidates` (numbers; the most likely first); `size` is the packet size.
Diagnosis diagnose(BytesView received, const std::vector<long long>& candidates, std::size_t size);

// "bit_errors", "lost_bytes", … (JSON keys) and "位元錯誤", "掉位元組", … (the tally's words)
const char* damage_key(DamageKind kind);
const char* damage_name(DamageKind kind);

// the Debug Log's 診斷 text, e.g. "位元錯誤 2 bits (byte 5, 9)"
std::string format_diagnosis(const Diagnosis& d);

// counts by kind, and their text "位元錯誤 3、掉位元組 1" (empty when nothing was damaged)
using DamageTally = std::array<long long, DAMAGE_KINDS>;
std::string format_tally(const DamageTally& tally);
std::string tally_json(const DamageTally& tally);

}  // namespace lora
