// Throughput of the stream parsers beside a bare checksum pass over the same bytes, and the
// send period a packet test achieves over a real tty against the interval it was given.

#include "pseudo_tty.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/device/device_link.h"
#include "serial_lib/file_transfer/file_receiver.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/file_transfer/transfer_names.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/packet_test/packet_test_run.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <random>
#include <thread>

using namespace lora;

namespace {

constexpr std::size_t STREAM_BYTES = 1 << 20;

Bytes test_stream(std::size_t size)
{
    Bytes s;
    for (long long seq = 0; s.size() + size <= STREAM_BYTES; ++seq)
        s += build_test_packet(seq, static_cast<long long>(size));
    return s;
}

Bytes clean_file_stream()
{
    Bytes s;
    std::mt19937 rng(1);
    Bytes payload(192, '\0');
    for (int seq = 1; s.size() + 200 <= STREAM_BYTES; ++seq) {
        for (char& c : payload)
            c = static_cast<char>(rng());
        s += build_file_packet(TYPE_DATA, seq, payload);
    }
    return s;
}

// every 0x5A starts a header that looks plausible and announces 4096 payload bytes, so the
// parser must wait for each one and then check a CRC over 4102 bytes before moving on by one
Bytes hostile_file_stream()
{
    Bytes s;
    const Bytes header("\x5A\x02\x00\x01\x10\x00", 6);
    std::mt19937 rng(2);
    while (s.size() + 16 <= STREAM_BYTES / 8) {
        s += header;
        for (int i = 0; i < 10; ++i) {
            char c = static_cast<char>(rng());
            s += c == 0x5A ? '\0' : c;
        }
    }
    return s;
}

void feed_in_chunks(auto& parser, const Bytes& stream, std::size_t chunk, std::size_t& results)
{
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        results += parser.feed(BytesView(stream).substr(at, chunk)).size();
}

}  // namespace

// TestStreamParser on a clean stream of packets of one size, fed in 1024-byte chunks the way the
// receive path feeds it (its results kept in the parser)
static void parse_test_stream(benchmark::State& state, std::size_t size)
{
    const Bytes stream = test_stream(size);
    std::size_t results = 0;
    for (auto _ : state) {
        TestStreamParser parser(size);
        for (std::size_t at = 0; at < stream.size(); at += 1024)
            results += parser.feed_in_place(BytesView(stream).substr(at, 1024)).size();
    }
    benchmark::DoNotOptimize(results);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (stream.size() / size)));
}

static void BM_TestStreamParser_32B(benchmark::State& state)
{
    parse_test_stream(state, 32);
}
BENCHMARK(BM_TestStreamParser_32B);

// the parser alone on 4-byte packets: the reference for the window's whole receive path
static void BM_TestStreamParser_4B(benchmark::State& state)
{
    parse_test_stream(state, 4);
}
BENCHMARK(BM_TestStreamParser_4B);

// the same packets, each with the RSSI byte a module appends, fed as stamped chunks 1 ms apart
// the way a run feeds them (the pauses looked at, the RSSI byte taken off)
static void BM_TestStreamParser_32B_RssiStamped(benchmark::State& state)
{
    constexpr std::size_t size = 32;
    Bytes stream;
    for (long long seq = 0; stream.size() + size + 1 <= STREAM_BYTES; ++seq)
        stream += build_test_packet(seq, static_cast<long long>(size)) + '\xC4';
    std::size_t results = 0;
    for (auto _ : state) {
        TestStreamParser parser(size, {0.021, true});
        double t = 0.0;
        for (std::size_t at = 0; at < stream.size(); at += 1024, t += 0.001)
            results += parser.feed_in_place(BytesView(stream).substr(at, 1024), t).size();
    }
    benchmark::DoNotOptimize(results);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_TestStreamParser_32B_RssiStamped);

static void BM_Crc8_SameBytes(benchmark::State& state)
{
    const Bytes stream = test_stream(32);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc8(stream));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_Crc8_SameBytes);

// FileStreamParser on one stream, fed in 1024-byte chunks
static void parse_file_stream(benchmark::State& state, const Bytes& stream)
{
    std::size_t results = 0;
    for (auto _ : state) {
        FileStreamParser parser;
        feed_in_chunks(parser, stream, 1024, results);
    }
    benchmark::DoNotOptimize(results);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

static void BM_FileStreamParser_Clean192B(benchmark::State& state)
{
    parse_file_stream(state, clean_file_stream());
}
BENCHMARK(BM_FileStreamParser_Clean192B);

static void BM_Crc16_SameBytes(benchmark::State& state)
{
    const Bytes stream = clean_file_stream();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc16(stream));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_Crc16_SameBytes);

static void BM_FileStreamParser_Hostile4096(benchmark::State& state)
{
    parse_file_stream(state, hostile_file_stream());
}
BENCHMARK(BM_FileStreamParser_Hostile4096);

namespace {

// a file of `size` bytes as its frames arrive: META, the DATA slices, END
Bytes file_transfer_stream(std::size_t size, std::size_t slice, Bytes& content)
{
    content.assign(size, '\0');
    std::uint32_t x = 1;
    for (char& c : content) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    Bytes s = build_file_packet(TYPE_META, 0, format_meta("large.bin", size, bytes_md5(content)));
    long long n = 1;
    for (std::size_t at = 0; at < size; at += slice, ++n)
        s += build_file_packet(TYPE_DATA, static_cast<int>(n % 65536), BytesView(content).substr(at, slice));
    return s + build_file_packet(TYPE_END, static_cast<int>(n % 65536), bytes_md5(content));
}

constexpr std::size_t LARGE_FILE = 64u << 20;

const Bytes& large_file_stream()
{
    static Bytes content;
    static const Bytes stream = file_transfer_stream(LARGE_FILE, 32, content);
    return stream;
}

}  // namespace

// The file receiver on a 64 MB file in 32-byte slices, fed in 1024-byte chunks a millisecond
// apart: cut, placed, written to its partial file, its MD5 computed and the file renamed at END.
// Figures: the stream's bytes per second, and the most the receiver held at any moment.
static void BM_FileReceiver_64MB_32B(benchmark::State& state)
{
    const Bytes& stream = large_file_stream();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lora_bench_receiver";
    std::size_t peak = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
        bool whole = false;
        {
            FileReceiver receiver(path_utf8(dir), {}, [&](const std::string&, bool good, const ReceiveInfo&) { whole = good; });
            double at = 1.0;
            for (std::size_t i = 0; i < stream.size(); i += 1024) {
                receiver.feed(BytesView(stream).substr(i, 1024), at += 0.001);
                peak = std::max(peak, receiver.held_bytes());
            }
        }
        ok = ok && whole;
    }
    std::filesystem::remove_all(dir);
    if (!ok)
        state.SkipWithError("the file did not come out whole");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["held_peak_kB"] = static_cast<double>(peak) / 1e3;
    state.counters["file_MB"] = static_cast<double>(LARGE_FILE) / 1e6;
}
BENCHMARK(BM_FileReceiver_64MB_32B)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_FileStreamParser_64MB_32B(benchmark::State& state)
{
    parse_file_stream(state, large_file_stream());
}
BENCHMARK(BM_FileStreamParser_64MB_32B)->Unit(benchmark::kMillisecond)->Iterations(3);

// the packet test's sender over a real tty: achieved period (send + pause) minus the interval
static void BM_SendPeriod(benchmark::State& state)
{
    const double interval = static_cast<double>(state.range(0)) / 1000.0;
    const long long count = std::max<long long>(20, static_cast<long long>(2.0 / interval));
    std::vector<double> errors_ms;
    for (auto _ : state) {
        lora::test::Pty pty;
        auto sp = std::make_shared<SerialDevice>(pty.name());
        sp->open();
        std::atomic<bool> stop{false};
        std::thread sink([&] {
            while (!stop)
                pty.read_until_quiet(std::chrono::milliseconds(20));
        });
        // the device hears nothing back: the run sends, and its RX side stays quiet
        DeviceLink link([&] { return sp; }, [&] { return sp; });
        DebugLogger log(static_cast<std::size_t>(count) + 10);
        PacketTestPlan plan;
        plan.size = 32;
        plan.count = count;
        plan.interval = interval;
        PacketTestRun run(link, plan, &log);
        run.run();
        stop = true;
        sink.join();
        const auto events = log.events();
        for (std::size_t i = 1; i < events.size(); ++i)
            errors_ms.push_back((events[i].ts - events[i - 1].ts - interval) * 1000.0);
    }
    std::sort(errors_ms.begin(), errors_ms.end());
    double mean = 0;
    for (double e : errors_ms)
        mean += e;
    mean /= static_cast<double>(errors_ms.size());
    state.counters["interval_ms"] = static_cast<double>(state.range(0));
    state.counters["mean_err_ms"] = mean;
    state.counters["p99_err_ms"] = errors_ms[errors_ms.size() * 99 / 100];
    state.counters["max_err_ms"] = errors_ms.back();
}
BENCHMARK(BM_SendPeriod)->Arg(5)->Arg(20)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole receive path of a packet test, on one thread: 4-byte test packets, 256 to a
// 1024-byte chunk, handed to the link as a device's reading thread hands them, taken by the
// run's loop, cut, matched to their packet numbers, counted and logged.
static void BM_ReceivePath4B(benchmark::State& state)
{
    Bytes chunk;
    for (int i = 0; i < 256; ++i)
        chunk += build_test_packet(i, 4);
    std::shared_ptr<SerialDevice> none;
    DeviceLink link([&] { return none; }, [&] { return none; });
    PacketTestCounter counter(4);
    SentPackets sent;
    DebugLogger log;
    long long packets = 0;
    constexpr int chunks_per_round = 100;
    for (auto _ : state) {
        state.PauseTiming();
        log.clear();
        // packets 256·k … 256·k+255 of one long test: each chunk's packets were sent just now
        const double now = monotonic_seconds();
        for (long long k = 0; k < 256 * chunks_per_round; ++k) {
            sent.begin(packets + k, now - 0.01);
            sent.finish(packets + k, now - 0.01);
        }
        state.ResumeTiming();
        for (int i = 0; i < chunks_per_round; ++i) {
            link.deliver(chunk);
            const auto c = link.receive(0.0);
            for (const CountedPacket& p : counter.feed(c->data, c->arrival, sent))
                log_received(log, p);
        }
        packets += 256 * chunks_per_round;
    }
    if (counter.ok_count() != packets || counter.crc_fail_count() != 0 || counter.duplicate_count() != 0)
        state.SkipWithError("packets were lost, damaged or matched twice on the receive path");
    state.SetItemsProcessed(packets);
    state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceivePath4B)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
