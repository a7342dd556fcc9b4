// Ports for the online-control tests: a scripted one that never waits, and one over a transport (the
// simulator's pty through a serial line).
#pragma once

#include "device/Onlineform.h"
#include "platform/SerialLine.h"

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace test {

// the bytes of a reply, given as numbers
inline std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out += char(b);
    return out;
}

// a text with its zero byte
inline std::string z(const std::string& text) { return text + '\0'; }

class FakeOnlinePort final : public verdolux::TOnlinePort {
public:
    // after a write equal to command, these bytes are waiting
    void reply(const std::string& command, std::string answer) { replies_[command] = std::move(answer); }
    void feed(const std::string& bytes) { input_ += bytes; }
    void setOpen(bool open) { open_ = open; }
    // a write equal to command is refused, with these bytes waiting (a late answer whose place the port
    // did not find)
    void refuse(const std::string& command, std::string waiting) { refused_[command] = std::move(waiting); }
    // reads fail once this many bytes were read
    void failReadsAfter(std::size_t bytes) { failAfter_ = bytes; }

    const std::vector<std::string>& writes() const { return writes_; }
    int purges() const { return purges_; }
    int locks() const { return locks_; }
    int unlocks() const { return unlocks_; }
    int waits() const { return waits_; }
    // the quiet times asked by missed answers, in order
    const std::vector<int>& missed() const { return missed_; }
    bool locked() const { return locks_ > unlocks_; }
    // the lock state at each write
    const std::vector<bool>& lockedAtWrite() const { return lockedAtWrite_; }

    bool isOpen() override { return open_; }
    void lock() override { ++locks_; }
    void unlock() override { ++unlocks_; }
    void purge() override
    {
        ++purges_;
        input_.clear();
        next_ = 0;
    }
    int write(const char* data, int count) override
    {
        if (!open_)
            return -1;
        if (auto refused = refused_.find(std::string(data, std::size_t(count))); refused != refused_.end()) {
            input_ += refused->second;
            return -1;
        }
        writes_.emplace_back(data, std::size_t(count));
        lockedAtWrite_.push_back(locked());
        auto it = replies_.find(writes_.back());
        if (it != replies_.end())
            input_ += it->second;
        return count;
    }
    int read(void* buffer, int count) override
    {
        if (!open_ || read_ >= failAfter_)
            return -1;
        int n = 0;
        for (; n < count && next_ < input_.size(); ++n) {
            static_cast<char*>(buffer)[n] = input_[next_++];
            ++read_;
        }
        return n;
    }
    int inQueue() override { return open_ ? int(input_.size() - next_) : -1; }
    void waitInput(int) override { ++waits_; }
    void answerMissed(int quietMs) override { missed_.push_back(quietMs); }

private:
    std::map<std::string, std::string> replies_;
    std::map<std::string, std::string> refused_;
    std::string input_;
    std::size_t next_ = 0; // the next byte of input_ to read
    std::vector<std::string> writes_;
    std::vector<bool> lockedAtWrite_;
    std::vector<int> missed_;
    std::size_t read_ = 0;
    std::size_t failAfter_ = std::string::npos;
    int purges_ = 0, locks_ = 0, unlocks_ = 0, waits_ = 0;
    bool open_ = true;
};

// The online port over a transport, as the serial port gives it.
class TransportOnlinePort final : public verdolux::TOnlinePort {
public:
    explicit TransportOnlinePort(ko::platform::Transport& line) : line_(line) {}
    bool isOpen() override { return line_.isOpen(); }
    void lock() override {}
    void unlock() override {}
    void purge() override { line_.purge(); }
    int write(const char* data, int count) override { return line_.write(data, count, 1000 + 10 * count); }
    int read(void* buffer, int count) override { return line_.read(buffer, count, 1000 + 10 * count, 500); }
    int inQueue() override { return line_.waiting(); }
    void waitInput(int ms) override { line_.waitInput(ms); }
    // no purge of its own waits for a quiet line
    void answerMissed(int) override {}

private:
    ko::platform::Transport& line_;
};

} // namespace test
