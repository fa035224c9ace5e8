#include "serial_lib/protocol/damage.h"

#include "serial_lib/base/json_writer.h"

#include "serial_lib/base/texts.h"

#include "serial_lib/protocol/packet.h"

#include <bit>

namespace lora {

namespace {

bool equal(BytesView a, BytesView b)
{
    return a.size() == b.size() && a == b;
}

// whether bytes look like the start of some test packet: magic, then a payload following its
// sequence byte as far as they go
bool packet_head(BytesView b)
{
    if (b.empty() || byte_at(b, 0) != TEST_MAGIC)
        return false;
    for (std::size_t i = 2; i < b.size(); ++i)
        if (byte_at(b, i) != static_cast<std::uint8_t>(byte_at(b, 1) + (i - 2)))
            return false;
    return true;
}

struct Fit {
    DamageKind kind;
    std::vector<int> positions;
    int count = 0;
    int bits = 0;
};

// the structural explanations of `rx` against sent packet `e` followed by `n`
std::optional<Fit> structural(BytesView rx, BytesView e, BytesView n)
{
    const std::size_t size = rx.size();
    // where bytes went or came is ambiguous inside a run of equal bytes (a test packet's sequence
    // byte and first payload byte are always equal): the last position that fits is reported
    for (std::size_t m = 1; m <= 3 && m < size; ++m) {
        std::optional<Fit> fit;
        for (std::size_t k = 1; k + m <= size; ++k) {
            // m bytes lost at k: the rest moved up, the next packet's first m bytes at the end
            if (equal(rx.substr(0, k), e.substr(0, k)) && equal(rx.substr(k, size - k - m), e.substr(k + m)) &&
                equal(rx.substr(size - m), n.substr(0, m)))
                fit = Fit{DamageKind::lost_bytes, {static_cast<int>(k)}, static_cast<int>(m)};
        }
        if (fit)
            return fit;
    }
    // a packet cut short with a packet's start behind it comes before inserted bytes: a test
    // packet's payload is its neighbour's shifted by one, so a merge can also look like an insert
    for (std::size_t k = 2; k < size; ++k) {
        // cut short at k, another packet's start behind it
        if (!equal(rx.substr(0, k), e.substr(0, k)) || byte_at(rx, k) != TEST_MAGIC)
            continue;
        if (equal(rx.substr(k), n.substr(0, size - k)))
            return Fit{DamageKind::merged, {static_cast<int>(k)}, static_cast<int>(size - k)};
        if (packet_head(rx.substr(k)))
            return Fit{DamageKind::split, {static_cast<int>(k)}, static_cast<int>(size - k)};
    }
    for (std::size_t m = 1; m <= 3 && m + 1 < size; ++m) {
        std::optional<Fit> fit;
        for (std::size_t k = 1; k + m < size; ++k) {
            // m bytes added at k
            if (equal(rx.substr(0, k), e.substr(0, k)) && equal(rx.substr(k + m), e.substr(k, size - k - m)))
                fit = Fit{DamageKind::extra_bytes, {static_cast<int>(k)}, static_cast<int>(m)};
        }
        if (fit)
            return fit;
    }
    return std::nullopt;
}

Fit bit_errors(BytesView rx, BytesView e)
{
    Fit f{DamageKind::bit_errors, {}, 0, 0};
    for (std::size_t i = 0; i < rx.size(); ++i) {
        const auto x = static_cast<unsigned>(byte_at(rx, i) ^ byte_at(e, i));
        if (x) {
            f.bits += std::popcount(x);
            f.positions.push_back(static_cast<int>(i));
        }
    }
    return f;
}

// A packet the parser took short (a pause, or the next packet's start, came before its last
// byte): the sent packet with a few bytes taken out, or its start with the rest missing.
Diagnosis cut_short(BytesView rx, const std::vector<long long>& candidates, std::size_t size)
{
    Diagnosis d;
    const std::size_t m = size - rx.size();
    for (long long number : candidates) {
        const Bytes e = build_test_packet(number, static_cast<long long>(size));
        std::optional<std::size_t> at;
        if (m <= 3) {
            // the last position that fits, as for a slip
            for (std::size_t k = 1; k + m <= size && k <= rx.size(); ++k)
                if (equal(rx.substr(0, k), BytesView(e).substr(0, k)) && equal(rx.substr(k), BytesView(e).substr(k + m)))
                    at = k;
        }
        if (!at && rx.size() >= 3 && 2 * rx.size() >= size && equal(rx, BytesView(e).substr(0, rx.size())))
            at = rx.size();
        if (at) {
            d.kind = DamageKind::lost_bytes;
            d.number = number;
            d.positions = {static_cast<int>(*at)};
            d.count = static_cast<int>(m);
            d.expected = e;
            d.cut_short = true;
            return d;
        }
    }
    d.number = candidates.front();
    d.expected = build_test_packet(d.number, static_cast<long long>(size));
    return d;
}

}  // namespace

Diagnosis diagnose(BytesView received, const std::vector<long long>& candidates, std::size_t size)
{
    Diagnosis best;
    if (received.size() < size && !candidates.empty())
        return cut_short(received, candidates, size);
    if (received.size() != size || candidates.empty())
        return best;
    std::optional<Fit> chosen;
    long long chosen_number = -1;
    // a few flipped bits explain it best; then a slip, a merge or split, an insertion; then many bits
    std::optional<Fit> fewest;
    long long fewest_number = -1;
    for (long long number : candidates) {
        const Bytes e = build_test_packet(number, static_cast<long long>(size));
        const Fit f = bit_errors(received, e);
        if (!fewest || f.bits < fewest->bits) {
            fewest = f;
            fewest_number = number;
        }
    }
    if (fewest && fewest->bits <= 3) {
        chosen = fewest;
        chosen_number = fewest_number;
    }
    for (std::size_t i = 0; !chosen && i < candidates.size(); ++i) {
        const Bytes e = build_test_packet(candidates[i], static_cast<long long>(size));
        const Bytes n = build_test_packet(candidates[i] + 1, static_cast<long long>(size));
        if (auto f = structural(received, e, n)) {
            chosen = f;
            chosen_number = candidates[i];
        }
    }
    if (!chosen && fewest && fewest->bits <= static_cast<int>(size)) {
        chosen = fewest;
        chosen_number = fewest_number;
    }
    if (!chosen) {
        best.number = candidates.front();
        best.expected = build_test_packet(best.number, static_cast<long long>(size));
        return best;
    }
    best.kind = chosen->kind;
    best.number = chosen_number;
    best.bits = chosen->bits;
    best.positions = chosen->positions;
    best.count = chosen->count;
    best.expected = build_test_packet(chosen_number, static_cast<long long>(size));
    return best;
}

const char* damage_key(DamageKind kind)
{
    static const char* const keys[] = {"bit_errors", "lost_bytes", "extra_bytes", "merged", "split", "unknown"};
    return keys[static_cast<std::size_t>(kind)];
}

const char* damage_name(DamageKind kind)
{
    static const char* const names[] = {LORA_TEXT_NOOP("link", "位元錯誤"), LORA_TEXT_NOOP("link", "掉位元組"),
                                        LORA_TEXT_NOOP("link", "多位元組"), LORA_TEXT_NOOP("link", "兩包合併"),
                                        LORA_TEXT_NOOP("link", "一包拆開"), LORA_TEXT_NOOP("link", "無法判斷")};
    return names[static_cast<std::size_t>(kind)];
}

std::string format_diagnosis(const Diagnosis& d)
{
    std::string text = ltr("link", damage_name(d.kind));
    switch (d.kind) {
    case DamageKind::bit_errors: {
        text += ' ';
        text += std::to_string(d.bits);
        text += d.bits == 1 ? " bit (byte " : " bits (byte ";
        for (std::size_t i = 0; i < d.positions.size(); ++i) {
            if (i > 0)
                text += ", ";
            text += std::to_string(d.positions[i]);
        }
        text += ")";
        return text;
    }
    case DamageKind::lost_bytes:
        if (d.cut_short)
            return text + fill(ltr("link", ": byte %1 起少 %2 byte"),
                               {std::to_string(d.positions.at(0)), std::to_string(d.count)});
        return text + fill(ltr("link", ": byte %1 起少 %2 byte,尾端取自下一包"),
                           {std::to_string(d.positions.at(0)), std::to_string(d.count)});
    case DamageKind::extra_bytes:
        return text + fill(ltr("link", ": byte %1 起多 %2 byte"),
                           {std::to_string(d.positions.at(0)), std::to_string(d.count)});
    case DamageKind::merged:
        return text + fill(ltr("link", ": 前 %1 bytes 後接下一包開頭"), {std::to_string(d.positions.at(0))});
    case DamageKind::split:
        return text + fill(ltr("link", ": 前 %1 bytes 後接另一包開頭"), {std::to_string(d.positions.at(0))});
    default:
        return text;
    }
}

std::string format_tally(const DamageTally& tally)
{
    std::string text;
    for (std::size_t k = 0; k < DAMAGE_KINDS; ++k)
        if (tally[k] > 0)
            text += (text.empty() ? "" : ltr("link", "、")) + ltr("link", damage_name(static_cast<DamageKind>(k))) + " " +
                    std::to_string(tally[k]);
    return text;
}

std::string tally_json(const DamageTally& tally)
{
    JsonObject o;
    for (std::size_t k = 0; k < DAMAGE_KINDS; ++k)
        o.integer(damage_key(static_cast<DamageKind>(k)), tally[k]);
    return o.str();
}

}  // namespace lora
