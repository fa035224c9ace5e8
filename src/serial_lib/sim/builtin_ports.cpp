#include "serial_lib/sim/builtin_ports.h"

#include "serial_lib/base/fine_timer.h"
#include "serial_lib/base/thread_safe_queue.h"
#include "serial_lib/base/uart_time.h"
#include "serial_lib/model/lora_model.h"
#include "serial_lib/radio/lora_radio.h"
#include "serial_lib/sim/simulator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lora {

std::vector<PortInfo> builtin_ports()
{
    std::vector<PortInfo> ports;
    for (const char* name : {BUILTIN_PORT_A, BUILTIN_PORT_B}) {
        PortInfo p;
        p.name = ltr("link", name);
        p.description = ltr("link", "程式內建的模擬 LoRa 模組 (SF7, 250 kHz),不需要模組或虛擬序列埠");
        ports.push_back(std::move(p));
    }
    return ports;
}

namespace {

std::atomic<RssiByte> builtin_rssi{RssiByte::off};

// the channel chosen for the pair's next models, and the one its running model replays
struct ChosenChannel {
    std::optional<LoraRadio> radio;  // none: the tool's default radio
    AirChannel channel;
    std::shared_ptr<const ChannelTrace> replay;
    std::string model_file;
};
std::mutex channel_mutex;
ChosenChannel chosen_channel;
std::string running_replay;

}  // namespace

void set_builtin_rssi_byte(RssiByte mode)
{
    builtin_rssi = mode;
}

void set_builtin_channel(const LoraSimConfig& chosen, const std::string& model_file)
{
    std::lock_guard lock(channel_mutex);
    chosen_channel = {chosen.radio, chosen.channel, chosen.replay, model_file};
}

void reset_builtin_channel()
{
    std::lock_guard lock(channel_mutex);
    chosen_channel = {};
}

BuiltinChannelName builtin_channel_name()
{
    std::lock_guard lock(channel_mutex);
    return {chosen_channel.replay ? chosen_channel.replay->source : std::string(), chosen_channel.model_file};
}

std::string builtin_running_replay()
{
    std::lock_guard lock(channel_mutex);
    return running_replay;
}

LoraSimConfig builtin_sim_config(int baud)
{
    LoraSimConfig c;
    c.baud = baud;
    c.rssi_byte = builtin_rssi;
    std::lock_guard lock(channel_mutex);
    c.radio = chosen_channel.radio.value_or(tool_default_radio());
    c.channel = chosen_channel.channel;
    c.replay = chosen_channel.replay;
    return c;
}

namespace builtin_pair {

namespace {

class Pair {
public:
    std::uint64_t attach(int side, int baud, std::function<void(Bytes)> deliver)
    {
        std::lock_guard lock(mutex_);
        Side& s = sides_[static_cast<std::size_t>(side)];
        if (s.deliver)
            throw std::runtime_error(ltr("link", "這個連接埠已經開啟"));
        const Side& other = sides_[static_cast<std::size_t>(1 - side)];
        if (other.deliver && other.baud != baud)
            throw std::runtime_error(fill(ltr("link", "模擬器的另一端以 %1 baud 開啟,兩端要用相同的 baud rate"),
                                          {std::to_string(other.baud)}));
        s.deliver = std::move(deliver);
        s.baud = baud;
        s.attachment = ++attachments_;
        if (!runner_.joinable()) {
            stop_ = std::make_shared<std::atomic<bool>>(false);
            runner_ = std::thread([this, baud, stop = stop_] { run(baud, *stop); });
        }
        return s.attachment;
    }

    void detach(int side, std::uint64_t attachment)
    {
        std::thread ending;
        {
            std::lock_guard lock(mutex_);
            Side& s = sides_[static_cast<std::size_t>(side)];
            if (s.attachment != attachment)
                return;
            s.deliver = nullptr;
            s.attachment = 0;
            // no delivery is under way once the model's thread has let go of mutex_; with both
            // sides gone the model stops, and starts afresh at the next attach
            if (!sides_[0].deliver && !sides_[1].deliver && runner_.joinable()) {
                *stop_ = true;
                if (runner_.get_id() == std::this_thread::get_id())
                    runner_.detach();  // let go from inside a delivery: the thread ends by itself
                else
                    ending = std::move(runner_);
            }
        }
        if (ending.joinable())
            ending.join();
    }

    void write(int side, BytesView data)
    {
        int baud = 115200;
        {
            std::lock_guard lock(mutex_);
            baud = sides_[static_cast<std::size_t>(side)].baud;
        }
        // the bytes cross the UART at its pace: the model takes them when the last one is in
        const double seconds = uart_seconds(static_cast<double>(data.size()), baud);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        incoming_.push({side, Bytes(data)});
    }

private:
    struct Side {
        std::function<void(Bytes)> deliver;
        int baud = 115200;
        std::uint64_t attachment = 0;
    };

    void run(int baud, const std::atomic<bool>& stop)
    {
        // the modules' timing is the point: the system's timer must not round it (Windows)
        FineTimerScope fine_timer;
        const LoraSimConfig config = builtin_sim_config(baud);
        {
            std::lock_guard lock(channel_mutex);
            running_replay = config.replay ? config.replay->source : std::string();
        }
        LoraLinkModel model(config);
        const SimClock clock;
        // what an earlier model was still given is not this one's
        incoming_.drain();
        while (!stop) {
            step_model(model, clock, incoming_, [this](const LoraLinkModel::Delivery& d) {
                std::lock_guard lock(mutex_);
                Side& s = sides_[static_cast<std::size_t>(d.side)];
                if (!s.deliver)
                    return;  // nobody has that port open: what it would have received is lost
                // a copy: a delivery may close its own device, which lets go of s.deliver
                const std::function<void(Bytes)> deliver = s.deliver;
                for (std::size_t at = 0; at < d.data.size(); at += 1024)
                    deliver(d.data.substr(at, 1024));
            });
        }
    }

    std::recursive_mutex mutex_;  // a delivery may close its own device
    std::array<Side, 2> sides_;
    std::uint64_t attachments_ = 0;
    std::thread runner_;
    std::shared_ptr<std::atomic<bool>> stop_;  // the running model's
    ThreadSafeQueue<HostWrite> incoming_;
};

Pair& pair()
{
    static Pair* p = new Pair;  // lives as long as the program: devices may close at exit
    return *p;
}

}  // namespace

std::uint64_t attach(int side, int baud, std::function<void(Bytes)> deliver)
{
    return pair().attach(side, baud, std::move(deliver));
}

void detach(int side, std::uint64_t attachment)
{
    pair().detach(side, attachment);
}

void write(int side, BytesView data)
{
    pair().write(side, data);
}

}  // namespace builtin_pair

namespace {

// one side of the pair, opened: the model takes the writes and delivers what arrives
class BuiltinPortBackend : public PortBackend {
public:
    explicit BuiltinPortBackend(int side) : side_(side) {}
    ~BuiltinPortBackend() override { close(); }

    // at once: no driver to wait for
    void open(int baudrate, double, const std::atomic<bool>&, Events events) override
    {
        attachment_ = builtin_pair::attach(side_, baudrate, std::move(events.chunk));
    }
    void write(BytesView data, double) override { builtin_pair::write(side_, data); }
    void discard_input() override {}  // what arrives is handed over at once
    void close() override
    {
        if (attachment_)
            builtin_pair::detach(side_, attachment_);
        attachment_ = 0;
    }

private:
    const int side_;
    std::uint64_t attachment_ = 0;
};

// the pair's names open the pair wherever this library is linked
const bool registered = [] {
    add_port_backend_maker([](const std::string& port) -> std::unique_ptr<PortBackend> {
        if (const auto side = builtin_port_side(port))
            return make_builtin_port_backend(*side);
        return nullptr;
    });
    return true;
}();

}  // namespace

std::unique_ptr<PortBackend> make_builtin_port_backend(int side)
{
    return std::make_unique<BuiltinPortBackend>(side);
}

}  // namespace lora
