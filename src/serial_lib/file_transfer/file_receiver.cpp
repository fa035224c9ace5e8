#include "serial_lib/file_transfer/file_receiver.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/file_transfer/file_texts.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/file_transfer/transfer_names.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace lora {

namespace {

constexpr long long SEQ_SPAN = 65536;
// the write buffer of one transfer: a run of slices that follow each other
constexpr std::size_t WRITE_BUFFER = 64 * 1024;
// a slice received again is a duplicate this close behind the highest; further back it is
// another transfer's
constexpr long long DUPLICATE_WINDOW = 64;
// what the arrivals may be off by, beyond the sender's own pace: stamps of chunks taken late
// and together, a module's buffer that empties faster than it filled
constexpr double TIME_SLACK = 0.5;
constexpr double MAX_TURNS_AHEAD = 4.0;
constexpr double MIN_PACE_STRETCH = 0.05;
constexpr double STALL_BIAS = 2.0 / 3.0;

long long floor_mod(long long a, long long m)
{
    return ((a % m) + m) % m;
}

// a path near `wanted` that does not exist yet: "recv_a.txt", "recv_a (1).txt", …
std::filesystem::path unused_path(const std::filesystem::path& wanted)
{
    std::filesystem::path path = wanted;
    const std::string stem = path_utf8(wanted.stem());
    const std::string ext = path_utf8(wanted.extension());
    std::error_code ec;
    for (int n = 1; std::filesystem::exists(path, ec) || std::filesystem::is_symlink(path, ec); ++n) {
        // the number fits in the length a file system takes: the stem gives way, by whole characters
        const std::string mark = " (" + std::to_string(n) + ")";
        const std::size_t room =
            MAX_STORED_NAME > mark.size() + ext.size() ? MAX_STORED_NAME - mark.size() - ext.size() : 0;
        path = wanted.parent_path() / utf8_path(utf8_prefix(stem, room) + mark + ext);
    }
    return path;
}

QString qt_path(const std::filesystem::path& path)
{
    const std::u8string s = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size()));
}

}  // namespace

// one announced file: what arrived of it, where it is written, how its numbers are read
struct FileReceiver::Transfer {
    MetaInfo id;
    std::optional<std::string> shown_name, shown_md5, shown_path;  // as the accessors give them
    std::filesystem::path wanted;  // "recv_<name>" in the save folder
    std::filesystem::path partial;  // chosen when the first byte is written
    double opened = 0.0;            // META's arrival
    double heard = 0.0;             // the newest frame that fitted it
    long long foreign_at_open = 0;

    std::size_t slice = 0;  // content bytes per DATA
    bool slice_sure = false;
    struct Held {
        int seq;
        Bytes bytes;
        double arrival;
    };
    std::optional<Held> held;  // a first slice whose length may not be the slice size

    std::vector<std::uint64_t> bits;  // slice n stored: bit n − 1
    std::size_t stored_count = 0;
    long long highest = 0;  // the highest slice stored (0: META)
    long long beyond = 0;   // the highest number seen past the announced size
    double highest_at = 0.0;
    std::optional<int> last_seq;
    std::uint64_t received_bytes = 0, written_bytes = 0, excess = 0;

    std::unique_ptr<QFile> file;
    std::string write_error;
    Bytes buffer;
    std::uint64_t buffer_at = 0;
    Md5 md5;  // of the content from its start, while it came in order (up to md5_at)
    std::uint64_t md5_at = 0;

    std::optional<long long> count() const
    {
        if (id.size == 0)
            return 0;
        if (!slice_sure)
            return std::nullopt;
        return static_cast<long long>((id.size + slice - 1) / slice);
    }
    bool has(long long n) const
    {
        const auto i = static_cast<std::size_t>(n - 1);
        return n >= 1 && i / 64 < bits.size() && (bits[i / 64] >> (i % 64) & 1U) != 0;
    }
    void mark(long long n)
    {
        const auto i = static_cast<std::size_t>(n - 1);
        if (i / 64 >= bits.size())
            bits.resize(std::max(i / 64 + 1, bits.size() * 2), 0);
        bits[i / 64] |= std::uint64_t{1} << (i % 64);
        ++stored_count;
    }
    // seconds per slice as they arrive since META, never faster than the sender; 0: unknown.
    // Seen only over a stretch longer than a busy reader's lateness: slices that came in one
    // burst, stamped alike, say nothing of the pace.
    double pace(double sender_period) const
    {
        const double stretch = highest_at - opened;
        const double seen = highest >= 1 && stretch >= MIN_PACE_STRETCH ? stretch / static_cast<double>(highest) : 0.0;
        return std::max(seen, sender_period);
    }
    // the most slices that can have been sent after the highest one by `arrival`
    long long most_ahead(double arrival, double sender_period) const
    {
        if (sender_period <= 0.0)
            return std::numeric_limits<long long>::max() / 4;
        const double slack = TIME_SLACK + 4.0 * pace(sender_period);
        return static_cast<long long>(std::max(0.0, arrival - highest_at + slack) / sender_period) + 1;
    }

    // the slice number a seq means at `arrival`: absent when no number fits. For END, the number
    // one past the last slice.
    std::optional<long long> unwrap(int seq, double arrival, bool end, double sender_period) const
    {
        const double p = pace(sender_period);
        // the slices gone by at that pace, taken short (a stalled line loses nothing, so a
        // number a whole turn further on must be clearly due), and never more than a few turns
        const double ahead =
            p > 0.0 ? std::min(STALL_BIAS * std::max(0.0, arrival - highest_at) / p, MAX_TURNS_AHEAD * SEQ_SPAN) : 1.0;
        const double due = static_cast<double>(highest) + ahead + (end ? 1.0 : 0.0);
        const long long lo = end ? highest + 1 : 1;
        long long hi = highest + most_ahead(arrival, sender_period) + (end ? 1 : 0);
        if (const auto c = count())
            hi = std::min(hi, std::max(*c, beyond) + (end ? 1 : 0));
        else if (p <= 0.0)
            hi = std::min(hi, highest + SEQ_SPAN / 2 + (end ? SEQ_SPAN / 2 : 0));
        // the candidates near the number due: at most three
        const long long near = static_cast<long long>(std::llround(due));
        const long long base = near - floor_mod(near - seq, SEQ_SPAN);  // the last n <= near that ends in seq
        std::optional<long long> best;
        for (long long n = base - SEQ_SPAN; n <= base + SEQ_SPAN; n += SEQ_SPAN) {
            if (n < lo || n > hi)
                continue;
            if (!best || std::fabs(static_cast<double>(n) - due) < std::fabs(static_cast<double>(*best) - due))
                best = n;
        }
        return best;
    }
};

FileReceiver::FileReceiver(std::string save_dir, ProgressCallback on_progress,
                           CompleteCallback on_complete, PacketCallback on_packet_received)
    : save_dir(std::move(save_dir)),
      on_progress_(std::move(on_progress)),
      on_complete_(std::move(on_complete)),
      on_packet_received_(std::move(on_packet_received))
{
}

void FileReceiver::expect(const MetaInfo& announced, std::size_t slice)
{
    expected_ = std::make_pair(announced, slice);
    parser_.set_longest_payload(std::max(slice, format_meta(announced.name, announced.size, announced.md5).size()));
}

void FileReceiver::feed(BytesView data, double arrival)
{
    last_feed_ = arrival;
    arrival_ = arrival;
    std::exception_ptr first_failure;
    handle(parser_.feed(data), first_failure);
    tell_damaged();
    if (first_failure)
        std::rethrow_exception(first_failure);
}

void FileReceiver::check_stalled(double now, double quiet)
{
    if (parser_.buffered() == 0 || now - last_feed_ < quiet)
        return;
    std::exception_ptr first_failure;
    while (parser_.buffered() > 0)
        handle(parser_.give_up_pending(), first_failure);
    tell_damaged();
    if (first_failure)
        std::rethrow_exception(first_failure);
}

void FileReceiver::tell_damaged()
{
    for (const DamagedFileFrame& d : parser_.take_damaged())
        if (on_damaged)
            on_damaged(d, arrival_);
}

void FileReceiver::handle(const std::vector<FilePacketResult>& results, std::exception_ptr& first_failure)
{
    for (const FilePacketResult& r : results) {
        const int seq = r.seq.value_or(0);
        const int ptype = r.ptype.value_or(0);
        const std::string type = file_packet_type_name(ptype);
        if (!r.ok) {
            if (on_packet_received_)
                on_packet_received_(type, seq, false, r.raw.size());
            continue;
        }
        try {
            bool fits = true;
            duplicate_ = false;
            switch (ptype) {
            case TYPE_META:
                if (on_packet_received_)
                    on_packet_received_(type, seq, true, r.raw.size());
                _handle_meta(r.payload);
                break;
            case TYPE_DATA:
                fits = _handle_data(seq, r.payload);
                if (duplicate_) {
                    if (on_duplicate)
                        on_duplicate(type, seq, true, r.raw.size());
                } else if (on_packet_received_) {
                    on_packet_received_(type, seq, true, r.raw.size());
                }
                break;
            case TYPE_END:
                if (on_packet_received_)
                    on_packet_received_(type, seq, true, r.raw.size());
                fits = _handle_end(seq, r.payload);
                break;
            default:
                if (on_packet_received_)
                    on_packet_received_(type, seq, true, r.raw.size());
                break;
            }
            if (!fits) {
                if (open_.empty()) {
                    ++orphans_;  // no transfer open: its META was lost
                } else {
                    ++foreign_;
                    if (on_foreign)
                        on_foreign(type, seq, true, r.raw.size());
                }
            }
        } catch (const std::exception& e) {
            // a file-system failure must not cost the packets behind it
            if (on_error)
                on_error(e.what());
            else if (!first_failure)
                first_failure = std::current_exception();
        }
    }
}

void FileReceiver::_handle_meta(BytesView payload)
{
    const auto meta = parse_meta(payload);
    if (!meta)
        return;
    // an open transfer announced again: what arrived of it stays
    for (auto& t : open_) {
        if (t->id.name == meta->name && t->id.size == meta->size && t->id.md5 == meta->md5) {
            t->heard = arrival_;
            return;
        }
    }
    // the folder is made when a transfer starts, never before
    const std::filesystem::path dir = utf8_path(save_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error(fill(ltr("link", "無法建立資料夾 %1: %2"), {save_dir, ec.message()}));
    if (open_.size() >= MAX_OPEN) {
        const auto oldest = std::min_element(open_.begin(), open_.end(),
                                             [](const auto& a, const auto& b) { return a->heard < b->heard; });
        finish(static_cast<std::size_t>(oldest - open_.begin()), false, "", 0, ltr("link", "沒有收到 END,傳輸未完成"));
    }
    auto t = std::make_unique<Transfer>();
    t->id = *meta;
    t->wanted = dir / utf8_path(received_file_name(meta->name));
    t->shown_name = meta->name;
    t->shown_md5 = meta->md5;
    t->shown_path = path_utf8(t->wanted);
    t->opened = t->heard = t->highest_at = arrival_;
    t->foreign_at_open = foreign_;
    if (expected_ && expected_->first.name == meta->name && expected_->first.size == meta->size &&
        expected_->first.md5 == meta->md5 && expected_->second > 0) {
        t->slice = expected_->second;
        t->slice_sure = true;
    }
    open_.push_back(std::move(t));
}

namespace {

// how a DATA fits one transfer
enum class Fit { none, fresh, duplicate, excess, held };

struct Placement {
    Fit fit = Fit::none;
    long long n = 0;
    double distance = 0.0;
};

int rank(Fit f)
{
    switch (f) {
    case Fit::fresh:
        return 0;
    case Fit::held:
        return 1;
    case Fit::excess:
        return 2;
    case Fit::duplicate:
        return 3;
    default:
        return 9;
    }
}

// where DATA `seq` with `payload`, arriving at `at`, would go in transfer t
Placement place(const FileReceiver::Transfer& t, int seq, BytesView payload, double at, double sender_period)
{
    const std::size_t len = payload.size();
    if (!t.slice_sure) {
        if (t.held && t.held->seq == seq)
            return {Fit::duplicate, 0, 0.0};
        if (len == 0 || (t.held && t.held->bytes.size() != len && std::max(len, t.held->bytes.size()) > t.id.size))
            return {};
        return {Fit::held, 0, 1.0};
    }
    const long long count = t.count().value_or(0);
    if (len > t.slice && t.slice < t.id.size)
        return {};  // longer than this transfer's slices
    const auto n = t.unwrap(seq, at, false, sender_period);
    if (!n || *n > count) {
        // the next number, beyond the announced size
        const long long next = t.highest + 1 + floor_mod(seq - (t.highest + 1), SEQ_SPAN);
        if (next <= t.highest + 2 && next > count && next - t.highest <= t.most_ahead(at, sender_period))
            return {Fit::excess, next, static_cast<double>(next - t.highest)};
        return {};
    }
    if (*n < count && len != t.slice)
        return {};  // only the last slice is short
    const double p = t.pace(sender_period);
    const double due = static_cast<double>(t.highest) + (p > 0.0 ? std::max(0.0, at - t.highest_at) / p : 1.0);
    if (t.has(*n))
        return *n > t.highest - DUPLICATE_WINDOW ? Placement{Fit::duplicate, *n, 0.0} : Placement{};
    return {Fit::fresh, *n, std::fabs(static_cast<double>(*n) - due)};
}

std::string write_failure(const std::filesystem::path& path, const QFile& file)
{
    return fill(ltr("link", "無法寫入 %1: %2"), {path_utf8(path), file.errorString().toStdString()});
}

// the buffered run of slices to the file; false when the file system refused it
void flush(FileReceiver::Transfer& t)
{
    // the content from its start, while it comes in order, is hashed on its way to the file
    if (t.buffer_at == t.md5_at) {
        t.md5.add(t.buffer);
        t.md5_at += t.buffer.size();
    }
    if (t.buffer.empty() || !t.write_error.empty() || !t.file) {
        t.buffer.clear();
        return;
    }
    qint64 done = 0;
    const auto size = static_cast<qint64>(t.buffer.size());
    if (t.file->seek(static_cast<qint64>(t.buffer_at))) {
        // a short write is written on, so that the system says why it stopped
        for (qint64 wrote = 1; done < size && wrote > 0; done += std::max<qint64>(wrote, 0))
            wrote = t.file->write(t.buffer.data() + done, size - done);
    }
    t.written_bytes += static_cast<std::uint64_t>(done);
    if (done != size)
        t.write_error = write_failure(t.partial, *t.file);
    t.buffer.clear();
}

// slice content at its place in the partial file: buffered while the slices follow each other
void write_at(FileReceiver::Transfer& t, std::uint64_t offset, BytesView content)
{
    if (!t.write_error.empty())
        return;
    if (!t.file) {
        t.partial = unused_path(t.wanted.parent_path() / utf8_path(partial_file_name(path_utf8(t.wanted.filename()))));
        t.file = std::make_unique<QFile>(qt_path(t.partial));
        if (!t.file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            t.write_error = write_failure(t.partial, *t.file);
            return;
        }
        t.buffer.reserve(WRITE_BUFFER);
    }
    if (!t.buffer.empty() && (offset != t.buffer_at + t.buffer.size() || t.buffer.size() + content.size() > WRITE_BUFFER))
        flush(t);
    if (t.buffer.empty())
        t.buffer_at = offset;
    t.buffer.append(content.data(), content.size());
    if (t.buffer.size() >= WRITE_BUFFER)
        flush(t);
}

}  // namespace

FileReceiver::~FileReceiver()
{
    // what arrived stays on disk as it is
    for (auto& t : open_)
        flush(*t);
}

void FileReceiver::store(Transfer& t, bool beyond, long long n, int seq, BytesView payload, double at)
{
    t.heard = std::max(t.heard, at);
    t.last_seq = seq;
    t.received_bytes += payload.size();
    if (beyond) {  // beyond the announced size
        t.excess += payload.size();
        t.beyond = std::max(t.beyond, n);
    } else {
        const std::uint64_t offset = static_cast<std::uint64_t>(n - 1) * t.slice;
        const std::uint64_t room = t.id.size > offset ? t.id.size - offset : 0;
        const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(room, payload.size()));
        t.excess += payload.size() - keep;
        t.mark(n);
        if (n > t.highest) {
            t.highest = n;
            t.highest_at = at;
        }
        write_at(t, offset, payload.substr(0, keep));
        if (on_slice)
            on_slice(t.id, n, at);
    }
    if (on_progress_)
        on_progress_(t.received_bytes, t.id.size);
}

void FileReceiver::settle_slice(Transfer& t, std::size_t slice)
{
    t.slice = slice;
    t.slice_sure = true;
    if (!t.held)
        return;
    Transfer::Held held = std::move(*t.held);
    t.held.reset();
    t.received_bytes -= held.bytes.size();
    const Placement p = place(t, held.seq, held.bytes, held.arrival, sender_period);
    if (p.fit == Fit::fresh || p.fit == Fit::excess)
        store(t, p.fit == Fit::excess, p.n, held.seq, held.bytes, held.arrival);
    else
        ++foreign_;
}

bool FileReceiver::_handle_data(int seq, BytesView payload)
{
    const double at = arrival_;
    std::optional<std::size_t> best;
    Placement chosen;
    for (std::size_t i = 0; i < open_.size(); ++i) {
        const Placement p = place(*open_[i], seq, payload, at, sender_period);
        if (p.fit == Fit::none)
            continue;
        // ties go to the transfer announced last
        if (!best || rank(p.fit) < rank(chosen.fit) || (rank(p.fit) == rank(chosen.fit) && p.distance <= chosen.distance)) {
            best = i;
            chosen = p;
        }
    }
    if (!best)
        return false;
    Transfer& t = *open_[*best];
    if (chosen.fit == Fit::held) {
        const std::size_t len = payload.size();
        if (t.held) {
            // two different slices: the longer one, or both alike, show the slice size
            settle_slice(t, std::max(len, t.held->bytes.size()));
        } else if (len >= t.id.size || (seq == 1 && t.highest == 0)) {
            // slice 1 right after META, or the whole file in one: its length is the slice size
            settle_slice(t, len);
        } else {
            t.held = Transfer::Held{seq, Bytes(payload), at};
            t.heard = std::max(t.heard, at);
            t.received_bytes += len;
            t.last_seq = seq;
            if (on_progress_)
                on_progress_(t.received_bytes, t.id.size);
            return true;
        }
        chosen = place(t, seq, payload, at, sender_period);
        if (chosen.fit == Fit::none)
            return false;
    }
    if (chosen.fit == Fit::duplicate) {
        duplicate_ = true;
        t.heard = std::max(t.heard, at);
        return true;
    }
    store(t, chosen.fit == Fit::excess, chosen.n, seq, payload, at);
    return true;
}

bool FileReceiver::_handle_end(int seq, BytesView payload)
{
    const std::string md5 = utf8_drop_invalid(payload);
    // the transfer whose MD5 it carries, and whose number and time it fits
    for (std::size_t i = open_.size(); i-- > 0;) {
        Transfer& t = *open_[i];
        if (t.id.md5 != md5)
            continue;
        std::optional<long long> end;
        if (t.slice_sure || t.id.size == 0) {
            end = t.unwrap(seq, arrival_, true, sender_period);
        } else {
            // no slice size known: the number after the highest that ends in seq
            const long long n = t.highest + 1 + floor_mod(seq - (t.highest + 1), SEQ_SPAN);
            if (n - 1 - t.highest < t.most_ahead(arrival_, sender_period))
                end = n;
        }
        if (!end)
            continue;
        finish(i, true, md5, *end, "");
        return true;
    }
    return false;
}

void FileReceiver::finish(std::size_t index, bool ended, const std::string& expected_md5, long long end_number,
                          const std::string& why)
{
    std::unique_ptr<Transfer> owned = std::move(open_[index]);
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
    Transfer& t = *owned;
    // a first slice whose length stayed unsure: the last one when END says so, else a whole one
    if (t.held) {
        const std::size_t len = t.held->bytes.size();
        const long long n = end_number - 1;
        std::size_t slice = len;
        // the last slice n starts at (n − 1) × the slice size, and ends the file
        if (ended && n > 1 && floor_mod(n, SEQ_SPAN) == t.held->seq && len < t.id.size &&
            (t.id.size - len) % static_cast<std::uint64_t>(n - 1) == 0)
            slice = static_cast<std::size_t>((t.id.size - len) / static_cast<std::uint64_t>(n - 1));
        settle_slice(t, slice);
    }
    // what is still buffered goes to the file
    flush(t);
    if (t.file) {
        if (t.write_error.empty() && !t.file->flush())
            t.write_error = write_failure(t.partial, *t.file);
        t.file->close();
    }

    ReceiveInfo info;
    info.name = t.id.name;
    info.announced_size = t.id.size;
    info.meta_md5 = t.id.md5;
    info.expected_md5 = expected_md5;
    info.excess_bytes = t.excess;
    info.chunks_received = t.stored_count;
    info.stored_bytes = t.written_bytes;
    info.ended = ended;
    info.given_up = why;
    info.slice_size = t.slice_sure ? t.slice : 0;
    info.foreign_frames = foreign_ - t.foreign_at_open;
    // the slices there were: all the announced size holds (without a slice size: up to END's)
    const long long slices = std::max(t.highest, t.count().value_or(ended ? end_number - 1 : t.highest));
    info.lost_count = std::max(0LL, slices - static_cast<long long>(t.stored_count));
    for (long long n = 1; n <= slices;) {
        if (t.has(n)) {
            // whole words of stored slices at once
            const auto i = static_cast<std::size_t>(n - 1);
            if (i % 64 == 0 && i / 64 < t.bits.size() && t.bits[i / 64] == ~std::uint64_t{0}) {
                n += 64;
                continue;
            }
            ++n;
            continue;
        }
        long long last = n;
        while (last < slices && !t.has(last + 1))
            ++last;
        ++info.gap_count;
        if (info.gaps.size() < ReceiveInfo::MAX_LISTED_GAPS) {
            const std::uint64_t slice = t.slice_sure ? t.slice : 0;
            SliceGap g;
            g.first = n;
            g.last = last;
            g.from_byte = std::min(t.id.size, static_cast<std::uint64_t>(n - 1) * slice);
            g.to_byte = std::min(t.id.size, static_cast<std::uint64_t>(last) * slice);
            info.gaps.push_back(g);
        }
        n = last + 1;
    }

    // an empty file has nothing to write, but is a file all the same
    if (!t.file && ended && t.id.size == 0 && t.write_error.empty()) {
        t.partial = unused_path(t.wanted.parent_path() / utf8_path(partial_file_name(path_utf8(t.wanted.filename()))));
        t.file = std::make_unique<QFile>(qt_path(t.partial));
        if (t.file->open(QIODevice::WriteOnly))
            t.file->close();
        else
            t.write_error = write_failure(t.partial, *t.file);
    }
    const bool whole = t.write_error.empty() && t.count() && static_cast<long long>(t.stored_count) == *t.count() &&
                       info.lost_count == 0;
    if (t.md5_at == t.id.size && whole) {
        info.actual_md5 = t.md5.hex();
    } else if (t.file) {
        try {
            info.actual_md5 = file_md5(path_utf8(t.partial));
        } catch (const std::exception&) {
            info.actual_md5.clear();
        }
    }
    std::string path = t.file ? path_utf8(t.partial) : std::string();
    if (ended && whole && info.actual_md5 == expected_md5) {
        // whole and right: the partial takes the final name
        const std::filesystem::path final_path = unused_path(t.wanted);
        std::error_code ec;
        std::filesystem::rename(t.partial, final_path, ec);
        if (ec) {
            t.write_error = fill(ltr("link", "無法寫入 %1: %2"), {path_utf8(final_path), ec.message()});
        } else {
            path = path_utf8(final_path);
            info.complete = true;
        }
    }
    info.write_error = t.write_error;
    const bool ok = info.complete && info.actual_md5 == info.expected_md5 && info.lost_count == 0 && info.excess_bytes == 0;
    owned.reset();
    if (on_complete_)
        on_complete_(path, ok, info);
}

bool FileReceiver::give_up(const std::string& why)
{
    if (open_.empty())
        return false;
    while (!open_.empty())
        finish(0, false, "", 0, why);
    return true;
}

const FileReceiver::Transfer* FileReceiver::current() const
{
    return open_.empty() ? nullptr : open_.back().get();
}

const std::optional<std::string>& FileReceiver::filename() const
{
    static const std::optional<std::string> none;
    const Transfer* t = current();
    return t ? t->shown_name : none;
}

std::uint64_t FileReceiver::filesize() const
{
    const Transfer* t = current();
    return t ? t->id.size : 0;
}

const std::optional<std::string>& FileReceiver::expected_md5() const
{
    static const std::optional<std::string> none;
    const Transfer* t = current();
    return t ? t->shown_md5 : none;
}

std::uint64_t FileReceiver::received_bytes() const
{
    const Transfer* t = current();
    return t ? t->received_bytes : 0;
}

const std::optional<std::string>& FileReceiver::filepath() const
{
    static const std::optional<std::string> none;
    const Transfer* t = current();
    return t ? t->shown_path : none;
}

std::optional<int> FileReceiver::last_seq() const
{
    const Transfer* t = current();
    return t ? t->last_seq : std::nullopt;
}

long long FileReceiver::lost_count() const
{
    const Transfer* t = current();
    return t ? std::max(0LL, t->highest - static_cast<long long>(t->stored_count)) : 0;
}

std::uint64_t FileReceiver::excess_bytes() const
{
    const Transfer* t = current();
    return t ? t->excess : 0;
}

bool FileReceiver::has_slice(long long n) const
{
    const Transfer* t = current();
    return t && t->has(n);
}

std::size_t FileReceiver::slices_stored() const
{
    const Transfer* t = current();
    return t ? t->stored_count : 0;
}

std::size_t FileReceiver::held_bytes() const
{
    std::size_t held = 0;
    for (const auto& t : open_)
        held += sizeof(Transfer) + t->bits.capacity() * sizeof(std::uint64_t) + t->buffer.capacity() +
                (t->held ? t->held->bytes.capacity() : 0);
    return held;
}

}  // namespace lora
