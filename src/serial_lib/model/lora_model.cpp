#include "serial_lib/model/lora_model.h"
#include "serial_lib/base/texts.h"
#include "serial_lib/base/uart_time.h"
#include "serial_lib/model/sim_commands.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace lora {

namespace {

// a configuration the model can run: finite, in range; anything else would stall or spin it
LoraSimConfig checked(LoraSimConfig c)
{
    const auto refuse = [](const std::string& what) {
        throw std::invalid_argument(fill(ltr("link", "模擬器設定不合理: %1"), {what}));
    };
    const auto require = [&refuse](bool ok, const std::string& what) {
        if (!ok)
            refuse(what);
    };
    if (const auto problem = radio_problem(c.radio))
        refuse(problem->text);
    require(c.baud > 0, "baud " + std::to_string(c.baud));
    require(std::isfinite(c.idle_gap) && c.idle_gap >= 0, "idle gap");
    require(c.sub_packet >= 1 && c.buffer >= 1, "sub-packet / buffer size");
    require(std::isfinite(c.loss) && c.loss >= 0 && c.loss <= 1, "loss");
    require(std::isfinite(c.ber) && c.ber >= 0 && c.ber <= 1, "bit error rate");
    const LinkBudget& b = c.budget;
    require(std::isfinite(b.tx_power_dbm) && std::isfinite(b.distance_m) && b.distance_m > 0 &&
                std::isfinite(b.path_loss_exponent) && b.path_loss_exponent >= 0 && std::isfinite(b.shadowing_db) &&
                b.shadowing_db >= 0 && std::isfinite(b.frequency_mhz) && b.frequency_mhz > 0,
            "link budget");
    return c;
}

}  // namespace

LoraLinkModel::LoraLinkModel(LoraSimConfig config)
    : config_(checked(std::move(config))),
      channel_(config_.channel ? config_.channel : link_budget_channel(config_.loss, config_.budget, config_.radio)),
      own_channel_(config_.channel || config_.replay),
      rng_(config_.seed)
{
    if (config_.replay)
        channel_ = replay_channel(*config_.replay, std::move(channel_));
}

std::size_t LoraLinkModel::buffered(int side) const
{
    const Module& m = modules_[static_cast<std::size_t>(side)];
    return m.collecting.size() + m.queued;
}

void LoraLinkModel::uart_in(int side, BytesView data, double now)
{
    process_until(now);
    Module& m = modules_[static_cast<std::size_t>(side)];
    for (char c : data) {
        ++m.counters.uart_in;
        if (m.collecting.empty())
            m.command_candidate = m.queue.empty() && !m.on_air && (!m.heard || now - m.last_byte >= SIM_COMMAND_QUIET);
        if (m.collecting.size() + m.queued >= config_.buffer) {
            ++m.counters.overflow_dropped;
            continue;
        }
        m.collecting += c;
        if (m.command_candidate && !may_become_sim_command(m.collecting))
            m.command_candidate = false;
        // a line that may still be a command is not cut at the sub-packet size; once it is no
        // command its full sub-packets go, and the rest collects on
        if (!m.command_candidate && m.collecting.size() >= config_.sub_packet) {
            Bytes rest = m.collecting.substr(m.collecting.size() / config_.sub_packet * config_.sub_packet);
            m.collecting.resize(m.collecting.size() - rest.size());
            cut(m, now);
            m.collecting = std::move(rest);
        }
    }
    if (!data.empty()) {
        m.last_byte = now;
        m.heard = true;
    }
}

bool LoraLinkModel::answer_command(Module& m, double at)
{
    m.command_candidate = false;
    const LoraRadio radio = config_.radio;
    auto reply = sim_command_reply(m.collecting, config_);
    if (!reply)
        return false;
    // the link budget's sensitivity follows the new radio (a channel the configuration named
    // stays as it is)
    const bool radio_changed =
        radio.sf != config_.radio.sf || radio.bw_khz != config_.radio.bw_khz || radio.cr != config_.radio.cr;
    if (!own_channel_ && radio_changed)
        channel_ = link_budget_channel(config_.loss, config_.budget, config_.radio);
    ++m.counters.commands;
    m.collecting.clear();
    m.heard = false;  // the quiet before a command is a quiet of data
    deliver(&m == &modules_[0] ? 0 : 1, std::move(*reply), at);
    return true;
}

void LoraLinkModel::cut(Module& m, double at)
{
    if (m.collecting.empty() || (m.command_candidate && answer_command(m, at)))
        return;
    m.command_candidate = false;
    // a line that was held back as a possible command goes as the sub-packets it makes
    for (std::size_t from = 0; from < m.collecting.size(); from += config_.sub_packet) {
        Bytes piece = m.collecting.substr(from, config_.sub_packet);
        m.queued += piece.size();
        m.queue.push_back(std::move(piece));
    }
    m.collecting.clear();
    if (!m.on_air)
        start_air(m, at);
}

void LoraLinkModel::start_air(Module& m, double at)
{
    if (m.queue.empty())
        return;
    Bytes packet = std::move(m.queue.front());
    m.queue.pop_front();
    m.queued -= packet.size();
    const double air = lora_packet_airtime(config_.radio, packet.size());
    m.air_start = std::max(at, m.air_end);
    m.air_end = m.air_start + air;
    m.on_air = std::move(packet);
    ++m.counters.packets_sent;
    m.counters.air_seconds += air;
}

void LoraLinkModel::land(int from, Bytes packet, double at)
{
    Module& sender = modules_[static_cast<std::size_t>(from)];
    const std::uint64_t number = sender.counters.packets_sent - 1;  // the next starts after it landed
    const bool outage = from == 0 && !config_.replay && number >= config_.outage_first &&
                        number - config_.outage_first < config_.outage_count;
    if (outage) {
        ++sender.counters.packets_lost;
        return;
    }
    if (!sender.first_air_start)
        sender.first_air_start = sender.air_start;
    const AiredPacket aired{from, number, sender.air_start, at, sender.air_start - *sender.first_air_start, packet.size()};
    const AirFate fate = channel_(aired, rng_);
    if (fate.lost) {
        ++sender.counters.packets_lost;
        if (fate.weak)
            ++sender.counters.packets_weak;
        return;
    }
    if (fate.damaged && !packet.empty()) {
        // one bit in the middle: the packet arrives at its size, its check failing
        packet[packet.size() / 2] = static_cast<char>(packet[packet.size() / 2] ^ 0x10);
        ++sender.counters.bits_flipped;
    }
    // a replay's packets carry the recording's damage alone
    if (config_.ber > 0 && !(from == 0 && config_.replay)) {
        // the distance to the next flipped bit is geometric: cheap even for long packets
        std::geometric_distribution<std::size_t> gap(config_.ber);
        const std::size_t bits = packet.size() * 8;
        for (std::size_t bit = gap(rng_); bit < bits; bit += 1 + gap(rng_)) {
            packet[bit / 8] = static_cast<char>(packet[bit / 8] ^ (1 << (bit % 8)));
            ++sender.counters.bits_flipped;
        }
    }
    if (config_.rssi_byte != RssiByte::off)
        packet += static_cast<char>(rssi_byte_for(config_.rssi_byte, fate.rssi_dbm.value_or(mean_rssi_dbm(config_.budget))));
    double start = at + std::max(0.0, fate.extra_delay);
    if (own_channel_) {
        // held up as the channel says, and those behind it wait for it: the far module hands
        // its packets over in the order it received them
        for (const Pending& q : pending_)
            if (q.side == 1 - from)
                start = std::max(start, q.at);
    }
    deliver(1 - from, std::move(packet), start);
}

void LoraLinkModel::deliver(int to, Bytes packet, double at)
{
    // the far module writes the packet to its host's UART
    const double uart_time = uart_seconds(static_cast<double>(packet.size()), config_.baud);
    Pending p{at + uart_time, to, std::move(packet)};
    auto pos = std::upper_bound(pending_.begin(), pending_.end(), p.at,
                                [](double t, const Pending& q) { return t < q.at; });
    pending_.insert(pos, std::move(p));
}

std::optional<double> LoraLinkModel::next_module_event() const
{
    std::optional<double> next;
    auto consider = [&next](double t) { next = next ? std::min(*next, t) : t; };
    for (const Module& m : modules_) {
        if (!m.collecting.empty())
            consider(m.last_byte + config_.idle_gap);
        if (m.on_air)
            consider(m.air_end);
    }
    return next;
}

std::optional<double> LoraLinkModel::next_event() const
{
    std::optional<double> next = next_module_event();
    if (!pending_.empty())
        next = std::min(next.value_or(pending_.front().at), pending_.front().at);
    return next;
}

void LoraLinkModel::process_until(double now)
{
    // the module events due by `now`, in time order; deliveries stay pending
    while (true) {
        const std::optional<double> next = next_module_event();
        if (!next || *next > now)
            return;
        for (int side = 0; side < 2; ++side) {
            Module& m = modules_[static_cast<std::size_t>(side)];
            if (!m.collecting.empty() && m.last_byte + config_.idle_gap <= *next)
                cut(m, m.last_byte + config_.idle_gap);
            if (m.on_air && m.air_end <= *next) {
                Bytes packet = std::move(*m.on_air);
                m.on_air.reset();
                land(side, std::move(packet), m.air_end);
                start_air(m, m.air_end);
            }
        }
    }
}

std::vector<LoraLinkModel::Delivery> LoraLinkModel::advance(double now)
{
    process_until(now);
    std::vector<Delivery> out;
    while (!pending_.empty() && pending_.front().at <= now) {
        Pending& p = pending_.front();
        modules_[static_cast<std::size_t>(p.side)].counters.uart_out += p.data.size();
        out.push_back({p.side, std::move(p.data)});
        pending_.pop_front();
    }
    return out;
}

}  // namespace lora
