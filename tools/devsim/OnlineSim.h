// The device's online-control side: the items it reports for "DI", the protocols for "GP", the "DS"
// and "DSTM" commands that set them, and "RP", which keeps the device busy while a protocol runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace verdolux::devsim {

struct OnlineSwitch {
    std::uint8_t state = 0;
    std::string code, caption, text1, text0; // code: two characters
};

struct OnlineValue {
    std::uint16_t value = 0, minimum = 0, maximum = 0;
    std::string code, caption, unit;
};

struct OnlineClock {
    int year = 2020, month = 5, day = 1, hour = 12, minute = 20, second = 40;
};

struct OnlineChoice {
    std::uint8_t selected = 0;
    std::string code, caption;
    std::vector<std::string> items;
};

struct OnlineProtocol {
    char letter = 'A';
    std::string name;
};

// one "DI" record, in reply order
using OnlineItem = std::variant<OnlineSwitch, OnlineValue, OnlineClock, OnlineChoice>;

// Faults of the replies; a cut or endless reply comes from Simulator::inject("DI" or "GP", ...).
struct OnlineFaults {
    bool unknownRecord = false;  // a record of type 7 before the items
    bool invalidClock = false;   // the clock record names 31 April
    std::string garbageAfterEnd; // bytes after the end byte of both replies
};

struct OnlineConfig {
    std::vector<OnlineItem> items;
    std::vector<OnlineProtocol> protocols;
    std::chrono::milliseconds runTime{0}; // how long the device is busy after "RP"
    OnlineFaults faults;
};

// Two switches, two values (a bar and an up-down), a choice, the clock and three protocols.
OnlineConfig demoOnline();

// The "DI" and "GP" replies of a configuration.
std::string encodeItems(const OnlineConfig& config);
std::string encodeProtocols(const OnlineConfig& config);

class OnlineSim {
public:
    using Clock = std::chrono::steady_clock;

    explicit OnlineSim(OnlineConfig config = demoOnline()) : config_(std::move(config)) {}

    void configure(OnlineConfig config);
    void setFaults(OnlineFaults faults);
    // the items as the "DS" commands left them
    OnlineConfig config() const;

    // Takes "DI", "GP" (each with its zero byte) or "DS...\0" off the front of the input: 1 taken,
    // 0 not complete yet, -1 not an online command (or too long to be one).
    static int take(std::string& input, std::string& command);
    // The reply to a command, if it has one. "DS" sets an item, "RP" starts a run.
    std::optional<std::string> handle(const std::string& command);
    // a protocol is running
    bool running() const;
    void finishRun();

private:
    void set(const std::string& code, const std::string& digits);

    mutable std::mutex mutex_;
    OnlineConfig config_;
    Clock::time_point runUntil_{};
};

} // namespace verdolux::devsim
