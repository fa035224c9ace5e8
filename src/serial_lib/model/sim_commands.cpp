/*
 * Recognises and answers the command lines a host can write to a simulated module. While bytes
 * collect, may_become_sim_command tells the model whether to go on holding them back as a possible
 * command; once the line is cut, sim_command_reply either returns nothing, which leaves it to be
 * sent as data, or returns the text for the host. Settings are applied to the configuration passed
 * in, which is the model's own, so they hold for the packets that follow.
 */
#include "serial_lib/model/sim_commands.h"

#include "serial_lib/base/format.h"
#include "serial_lib/model/lora_model.h"

#include <cmath>
#include <vector>

namespace lora {

namespace {

// Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above 0x7E),
// so UTF-8 text never passes.
bool printable(char c) { return c >= 0x20 && c < 0x7F; }

// the line without its ending, where it is one line of printable characters with an ending
std::optional<std::string_view> command_text(BytesView line)
{
    // The length limit counts the line ending too, as it does in may_become_sim_command.
    if (line.size() > SIM_COMMAND_MAX || line.substr(0, SIM_COMMAND_PREFIX.size()) != SIM_COMMAND_PREFIX)
        return std::nullopt;
    // CR LF is tried first: removing the LF alone would leave a CR that the printable check
    // refuses.
    if (line.ends_with("\r\n"))
        line.remove_suffix(2);
    else if (line.ends_with("\n") || line.ends_with("\r"))
        line.remove_suffix(1);
    else
        return std::nullopt;
    for (const char c : line)
        if (!printable(c))
            return std::nullopt;
    return line;
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string settings_line(const LoraSimConfig& c)
{
    // The coding rate is kept as the part above 4, so a cr of 1 is shown as 4/5.
    return "OK SF=" + std::to_string(c.radio.sf) + " BW=" + format_number(c.radio.bw_khz) + " CR=4/" +
           std::to_string(4 + c.radio.cr) + " SUB=" + std::to_string(c.sub_packet) + " RSSI=" +
           rssi_byte_key(c.rssi_byte) + " RATE=" +
           std::to_string(std::lround(lora_data_rate_bps(c.radio.sf, c.radio.bw_khz, c.radio.cr))) + "\r\n";
}

std::string error(const std::string& why) { return "ERR " + why + "\r\n"; }

// one KEY=VALUE made to `c`; the error's words otherwise
std::optional<std::string> apply(std::string_view setting, LoraSimConfig& c)
{
    const std::size_t eq = setting.find('=');
    // Both sides of the sign must hold something: "SF=" and "=7" are refused alike.
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == setting.size())
        return "expected KEY=VALUE, got '" + std::string(setting) + "'";
    const std::string key = upper(setting.substr(0, eq));
    const std::string_view value = setting.substr(eq + 1);
    // No number is not yet an error here, as CR and RSSI take values that are not plain numbers.
    const auto number = parse_decimal(value);
    if (key == "SF" || key == "BW" || key == "CR") {
        // Changed on a copy, so a radio that is refused leaves `c` as it was.
        LoraRadio radio = c.radio;
        if (key == "CR") {
            // 4/5 … 4/8
            const auto denominator = value.substr(0, 2) == "4/" ? parse_decimal(value.substr(2)) : std::nullopt;
            if (!denominator)
                return "CR takes 4/5, 4/6, 4/7 or 4/8, not '" + std::string(value) + "'";
            // "4/7" gives 3; the range is left to radio_problem below.
            radio.cr = static_cast<int>(*denominator - 4);
        } else if (!number) {
            return key + " takes a whole number, not '" + std::string(value) + "'";
        } else if (key == "SF") {
            radio.sf = static_cast<int>(*number);
        } else {
            radio.bw_khz = static_cast<double>(*number);
        }
        // The whole radio is judged after each setting, so in a line with several of them every
        // step on the way must be a valid radio, not just the last.
        if (const auto problem = radio_problem(radio))
            return problem->text;
        c.radio = radio;
        return std::nullopt;
    }
    if (key == "SUB") {
        // The test against 1 comes before the cast, which would turn a negative number into a huge
        // one. The buffer is the upper limit because collecting stops there, so a larger
        // sub-packet could never fill.
        if (!number || *number < 1 || static_cast<unsigned long long>(*number) > c.buffer)
            return "SUB " + std::string(value) + " (1–" + std::to_string(c.buffer) + ")";
        c.sub_packet = static_cast<std::size_t>(*number);
        return std::nullopt;
    }
    if (key == "RSSI") {
        std::string lower(value);
        for (char& ch : lower)
            if (ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch - 'A' + 'a');
        const auto mode = rssi_byte_from_key(lower);
        if (!mode)
            return "RSSI takes off, dbm256, half or raw, not '" + std::string(value) + "'";
        c.rssi_byte = *mode;
        return std::nullopt;
    }
    return "unknown setting '" + std::string(setting.substr(0, eq)) + "' (SF, BW, CR, SUB, RSSI)";
}

}  // namespace

// Asked again after each byte collected, so it accepts any beginning of a command, even an empty
// one; the first false releases the bytes as data.
bool may_become_sim_command(BytesView collected)
{
    if (collected.size() > SIM_COMMAND_MAX)
        return false;
    // Only as much of the prefix as has arrived is compared: "@S" is checked against "@S".
    const std::size_t head = std::min(collected.size(), SIM_COMMAND_PREFIX.size());
    if (collected.substr(0, head) != SIM_COMMAND_PREFIX.substr(0, head))
        return false;
    // after "@SIM" comes "?", a blank or the line's end
    if (collected.size() > head) {
        const char next = collected[head];
        if (next != '?' && next != ' ' && next != '\r' && next != '\n')
            return false;
    }
    for (std::size_t i = 0; i < collected.size(); ++i) {
        const char c = collected[i];
        // a line ending ends it: only the LF of a CR LF may follow
        if (c == '\r' || c == '\n')
            return i + 1 == collected.size() || (c == '\r' && i + 2 == collected.size() && collected[i + 1] == '\n');
        if (!printable(c))
            return false;
    }
    return true;
}

// An error is a reply too: a mistyped command is answered to its host and does not go on the air.
std::optional<std::string> sim_command_reply(BytesView line, LoraSimConfig& config)
{
    const auto text = command_text(line);
    if (!text)
        return std::nullopt;
    std::string_view rest = text->substr(SIM_COMMAND_PREFIX.size());
    if (rest == "?")
        return settings_line(config);
    if (!rest.empty() && rest.front() != ' ')
        return std::nullopt;  // "@SIMON …": a word of the user's data
    if (rest.empty())
        return error("expected @SIM? or @SIM KEY=VALUE ...");
    std::vector<std::string_view> settings;
    for (std::size_t from = 0; from < rest.size();) {
        if (rest[from] == ' ') {
            ++from;
            continue;
        }
        // The last setting has no blank after it; find then returns npos, which min turns into the
        // end of the line.
        const std::size_t to = std::min(rest.find(' ', from), rest.size());
        settings.push_back(rest.substr(from, to - from));
        from = to;
    }
    if (settings.empty())
        return error("expected @SIM? or @SIM KEY=VALUE ...");
    // All settings of a line take effect or none: "SF=9 SUB=0" fails at SUB and leaves SF
    // unchanged.
    LoraSimConfig changed = config;
    for (const std::string_view setting : settings)
        if (const auto why = apply(setting, changed))
            return error(*why);
    config = changed;
    return settings_line(config);
}

double lora_data_rate_bps(int sf, double bw_khz, int cr)
{
    // SF 7 at 125 kHz with cr 1 gives 7 * 125000 / 128 * 4 / 5 = 5468.75 bit/s, shown as
    // RATE=5469.
    return sf * bw_khz * 1000.0 / std::ldexp(1.0, sf) * 4.0 / (4.0 + cr);
}

}  // namespace lora
