/*
 * Builds the byte replies that describe the online items and protocols, and applies the host's set
 * commands to the same configuration, so the next "DI" reply shows what was set. take() only cuts
 * complete commands off the input buffer and touches no object state; handle() then carries them
 * out under the mutex. "RP" is not recognised by take(): the simulator cuts it itself and passes
 * it to handle(). A run is just a point in time that running() compares with the clock, so it
 * needs no timer.
 */
#include "tools/devsim/OnlineSim.h"

#include <charconv>

namespace verdolux::devsim {

namespace {

constexpr std::size_t kLongestSet = 32; // "DS", a code and the digits of any value or the clock

void text(std::string& out, const std::string& t)
{
    out += t;
    out += '\0';
}

// Codes have no end byte, so the reader depends on the fixed width: "A" goes out as "A" and a
// blank, "ABC" as "AB".
void code(std::string& out, std::string c)
{
    c.resize(2, ' ');
    out += c;
}

// High byte first: 300 goes out as 0x01 0x2C.
void word(std::string& out, std::uint16_t v)
{
    out += char(v >> 8);
    out += char(v & 0xFF);
}

// The whole text must be one number that fits an int. from_chars accepts a minus sign and stops
// quietly at the first other character, hence the checks on the sign and the end.
std::optional<int> number(std::string_view digits)
{
    int v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || v < 0)
        return std::nullopt;
    return v;
}

} // namespace

OnlineConfig demoOnline()
{
    OnlineConfig c;
    c.items = {
        OnlineSwitch{1, "LE", "LED", "On", "Off"},
        OnlineSwitch{0, "BE", "Beeper", "On", "Off"},
        OnlineValue{50, 0, 100, "LI", "Light", "%"},
        OnlineValue{5, 1, 20, "PU", "Pulses", ""},
        OnlineClock{},
        OnlineChoice{1, "MO", "Mode", {"Fast", "Normal", "Slow"}},
    };
    c.protocols = {{'A', "OJIP"}, {'B', "NPQ"}, {'C', "LC"}};
    return c;
}

std::string encodeItems(const OnlineConfig& config)
{
    std::string out;
    if (config.faults.unknownRecord)
        out += "\x07\x55";
    for (const auto& item : config.items) {
        if (auto* s = std::get_if<OnlineSwitch>(&item)) {
            // A character list, because a string literal would be cut at its first zero byte.
            out += {'\x01', '\0', char(s->state)};
            code(out, s->code);
            text(out, s->caption);
            text(out, s->text1);
            text(out, s->text0);
        } else if (auto* v = std::get_if<OnlineValue>(&item)) {
            out += {'\x02', '\0'};
            word(out, v->value);
            code(out, v->code);
            text(out, v->caption);
            text(out, v->unit);
            word(out, v->minimum);
            word(out, v->maximum);
        } else if (auto* t = std::get_if<OnlineClock>(&item)) {
            const bool bad = config.faults.invalidClock;
            out += {'\x03',
                    '\0',
                    '\0',
                    '\0',
                    char(t->year - 2000),
                    char(bad ? 4 : t->month),
                    char(bad ? 31 : t->day),
                    char(t->hour),
                    char(t->minute),
                    char(t->second)};
        } else if (auto* c = std::get_if<OnlineChoice>(&item)) {
            out += {'\x04', '\0', char(c->selected)};
            code(out, c->code);
            text(out, c->caption);
            out += char(c->items.size());
            for (const auto& i : c->items)
                text(out, i);
        }
    }
    // Record types start at 1, so a zero in the place of a type ends the list.
    out += '\0';
    return out + config.faults.garbageAfterEnd;
}

std::string encodeProtocols(const OnlineConfig& config)
{
    std::string out;
    for (const auto& p : config.protocols) {
        out += p.letter;
        text(out, p.name);
    }
    out += '\0';
    return out + config.faults.garbageAfterEnd;
}

void OnlineSim::configure(OnlineConfig config)
{
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
}

void OnlineSim::setFaults(OnlineFaults faults)
{
    std::lock_guard lock(mutex_);
    config_.faults = std::move(faults);
}

OnlineConfig OnlineSim::config() const
{
    std::lock_guard lock(mutex_);
    return config_;
}

int OnlineSim::take(std::string& input, std::string& command)
{
    const std::string two = input.substr(0, 2);
    if (two == "DI" || two == "GP") {
        // The third byte must be there before deciding, or a zero byte arriving late would be left
        // in front of the next command.
        if (input.size() < 3)
            return 0;
        command = two;
        // Only a zero is removed with the name: "DIWH" gives "DI" and leaves "WH".
        input.erase(0, input[2] == '\0' ? 3 : 2);
        return 1;
    }
    if (two != "DS")
        return -1;
    std::size_t zero = input.find('\0', 2);
    // Past the limit the caller gets -1 and can skip on, instead of waiting for a zero that may
    // not come.
    if (zero == std::string::npos)
        return input.size() <= kLongestSet ? 0 : -1;
    command = input.substr(0, zero);
    input.erase(0, zero + 1);
    return 1;
}

std::optional<std::string> OnlineSim::handle(const std::string& command)
{
    const std::string name = command.substr(0, 2);
    std::lock_guard lock(mutex_);
    if (name == "DI")
        return encodeItems(config_);
    if (name == "GP")
        return encodeProtocols(config_);
    // A second "RP" counts its time afresh from now; with a run time of 0 the device is not busy
    // at all.
    if (name == "RP")
        runUntil_ = Clock::now() + config_.runTime;
    else if (name == "DS" && command.size() >= 4)
        set(command.substr(2, 2), command.substr(4));
    return std::nullopt;
}

// "DSLI75" arrives here as code "LI" and digits "75". The clock's "TM" takes six two-digit fields
// instead: 200501122040 is 1 May 2020, 12:20:40. Unreadable digits change nothing.
void OnlineSim::set(const std::string& c, const std::string& digits)
{
    if (c == "TM") {
        if (digits.size() != 12)
            return;
        // All fields are read before the clock is touched, so one bad pair cannot leave it half
        // set.
        int f[6];
        for (int i = 0; i < 6; ++i) {
            auto v = number(std::string_view(digits).substr(2 * std::size_t(i), 2));
            if (!v)
                return;
            f[i] = *v;
        }
        for (auto& item : config_.items)
            if (auto* t = std::get_if<OnlineClock>(&item))
                *t = {2000 + f[0], f[1], f[2], f[3], f[4], f[5]};
        return;
    }
    auto v = number(digits);
    if (!v)
        return;
    for (auto& item : config_.items) {
        if (auto* s = std::get_if<OnlineSwitch>(&item); s && s->code == c)
            s->state = std::uint8_t(*v);
        else if (auto* n = std::get_if<OnlineValue>(&item); n && n->code == c)
            n->value = std::uint16_t(*v > 0xFFFF ? 0xFFFF : *v);
        else if (auto* ch = std::get_if<OnlineChoice>(&item); ch && ch->code == c)
            ch->selected = std::uint8_t(*v);
    }
}

bool OnlineSim::running() const
{
    std::lock_guard lock(mutex_);
    return Clock::now() < runUntil_;
}

void OnlineSim::finishRun()
{
    std::lock_guard lock(mutex_);
    runUntil_ = {};
}

} // namespace verdolux::devsim
