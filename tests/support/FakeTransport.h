// A scripted in-memory port: answers written commands with prepared bytes, never waits.
#pragma once

#include "platform/SerialLine.h"

#include <map>
#include <string>
#include <vector>

namespace test {

class FakeTransport final : public ko::platform::Transport {
public:
    // open() of a path fails with this errno (EACCES, ENOENT ...); every other path opens
    void refuse(const std::string& path, int error) { refused_[path] = error; }
    // after a write equal to command, these bytes are waiting to be read
    void reply(const std::string& command, std::string answer) { replies_[command] = std::move(answer); }
    // bytes waiting to be read now
    void feed(const std::string& bytes) { input_ += bytes; }
    // the line is gone: reads, writes and the queue size give -1
    void hangUp() { hungUp_ = true; }

    const std::vector<std::string>& writes() const { return writes_; }
    int purges() const { return purges_; }
    const std::string& path() const { return path_; }
    const std::string& settings() const { return settings_; }
    // the read time-outs of the last read
    int lastTotalMs() const { return lastTotal_; }
    int lastIntervalMs() const { return lastInterval_; }

    int open(const std::string& path) override;
    bool configure(const std::string& settings) override;
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    int read(void* buffer, int count, int totalMs, int intervalMs) override;
    int write(const void* data, int count, int timeoutMs) override;
    void purge() override;
    int waiting() override;
    // nothing arrives while it waits: a line without bytes stays silent for the whole time
    int waitInput(int ms) override;

private:
    std::map<std::string, int> refused_;
    std::map<std::string, std::string> replies_;
    std::string input_;
    std::vector<std::string> writes_;
    std::string path_, settings_;
    int purges_ = 0;
    int lastTotal_ = 0, lastInterval_ = 0;
    bool open_ = false;
    bool hungUp_ = false;
};

} // namespace test
