// What every fuzz target shares: a private work folder, the input as a memory stream or as the bytes a
// device sends over its serial line.
#pragma once

#include "library/Kostream.h"
#include "platform/SerialLine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlfuzz {

// Points the work folder at a fresh temporary folder, so that error files land there; the folder.
std::string useTemporaryWorkFolder();

// The input bytes in an owning stream, positioned at its start.
void fill(ko::TMStream& stream, const std::uint8_t* data, std::size_t size);

// Device objects made after this wait for nothing: every wait for an answer ends as soon as no byte is
// waiting.
void noDeviceWaits();

// A serial line whose far end sends the input, from the first write that starts with `after` on (empty:
// from the start). A read takes what is there and returns 0 once the input is used up; a purge drops
// nothing, so that every byte reaches a reader, as from a device that answers late.
class AnswerLine final : public ko::platform::Transport {
public:
    AnswerLine(const std::uint8_t* data, std::size_t size, std::string after = {});

    int open(const std::string&) override;
    bool configure(const std::string&) override { return open_; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    int read(void* buffer, int count, int totalMs, int intervalMs) override;
    int write(const void* data, int count, int timeoutMs) override;
    void purge() override {}
    int waiting() override;
    // the answer is all there, or it never comes
    int waitInput(int) override { return waiting(); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
    std::string after_;
    bool sending_;
    bool open_ = false;
};

// The line settings the targets open their port with.
constexpr const char* kLineSettings = "baud=19200 parity=N data=8 stop=1";

// Programs the document target's catalogue knows, so that seeded documents reach their formulas: the
// protocol of the seeds' full image, and a sampling run of kRunPoints points 10 us apart.
extern const std::vector<unsigned char> kQyProgram;
constexpr int kRunPoints = 40;
extern const std::vector<unsigned char> kRunProgram;

} // namespace vlfuzz
