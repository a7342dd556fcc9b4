// A bounded cursor over bytes from outside (device answers, memory images, files): every read checks
// that its bytes are there, and the multi-byte fields are decoded by name, never by casting.
#pragma once

#include <cstdint>
#include <span>

namespace ko {

class TByteReader {
public:
    TByteReader(const void* data, int length);
    explicit TByteReader(std::span<const unsigned char> bytes);

    int position() const { return position_; }
    int remaining() const { return length_ - position_; }
    bool atEnd() const { return position_ >= length_; }
    bool has(int count) const { return count >= 0 && count <= remaining(); }

    // Each read past the end raises "TByteReader -> %d bytes wanted at %d of %d" through logError and
    // moves nothing; callers with a message of their own ask has() first.
    unsigned u8();
    std::uint16_t u16le();
    std::uint16_t u16be();
    std::uint32_t u32le();
    std::uint32_t u32be();
    std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
    std::int32_t i32be() { return static_cast<std::int32_t>(u32be()); }
    std::uint64_t u64le();
    // the stored bits as they are
    float f32le();
    double f64le();
    // the next count bytes, which stay where they are
    const unsigned char* take(int count);

private:
    const unsigned char* need(int count);

    const unsigned char* p_;
    int length_;
    int position_ = 0;
};

} // namespace ko
