#pragma once

// What became of each slice of a file transfer, from the run's own facts: when each DATA frame
// left, when its slice was stored by the receiving side, and the frames that came damaged. Held
// compactly (a number per slice sent, two per arrival): a file of a million slices costs a few
// megabytes, not a record each, until the records are asked for at the end.

#include <optional>
#include <vector>

namespace lora {

struct SliceFate {
    enum class Fate {
        received,  // the slice was stored
        missing,   // sent, never stored
        damaged,   // its frame came with a broken CRC, and it was never stored
    };
    long long slice = 0;  // 1 = the first DATA; 0: a damaged frame that names no slice sent
    Fate fate = Fate::received;
    std::optional<double> delay;  // seconds from the end of its send to its arrival

    bool operator==(const SliceFate&) const = default;
};

class SliceFates {
public:
    // slice n (1 = the first DATA) had left the driver at `end` (the link's clock)
    void sent(long long n, double end);
    // slice n was stored, arriving at `at`
    void arrived(long long n, double at);
    // a frame came with a broken CRC at `at`; `data_seq`: the seq its header gave, where the
    // header said DATA of a slice's length
    void damaged(std::optional<int> data_seq, double at);

    // the arrivals (slices stored and damaged frames) in the order they came, then each slice
    // sent that was never stored, in slice order. A damaged frame is the slice its seq names
    // (DATA n carries seq n mod 65536: the latest such slice sent before it came that was never
    // stored); one that names none stays a damaged frame of no slice.
    std::vector<SliceFate> fates() const;

private:
    std::vector<double> sent_;                            // by slice − 1: when it left; < 0 not sent
    struct Arrival {
        long long slice;  // 0: a damaged frame
        int seq;          // a damaged frame's DATA seq, −1 for none
        double at;
    };
    std::vector<Arrival> arrived_;
};

}  // namespace lora
