/*
 * Decodes integers and floats one after another from a buffer it does not own. The reads go
 * through need(), which checks the count before it moves the position, so the decoders index only
 * bytes known to be there.
 */
#include "library/Kobytes.h"

#include "library/Kolog.h"

#include <bit>

namespace ko {

// A null pointer or a length of zero or less gives an empty reader.
TByteReader::TByteReader(const void* data, int length)
    : p_(static_cast<const unsigned char*>(data)), length_(data && length > 0 ? length : 0)
{
}

TByteReader::TByteReader(std::span<const unsigned char> bytes) : TByteReader(bytes.data(), int(bytes.size())) {}

const unsigned char* TByteReader::need(int count)
{
    if (!has(count))
        logError("TByteReader -> %d bytes wanted at %d of %d", count, position_, length_);
    const unsigned char* b = p_ + position_;
    position_ += count;
    return b;
}

unsigned TByteReader::u8() { return *need(1); }

std::uint16_t TByteReader::u16le()
{
    const unsigned char* b = need(2);
    // The bytes 34 12 (hex) give 0x1234.
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint16_t TByteReader::u16be()
{
    const unsigned char* b = need(2);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

std::uint32_t TByteReader::u32le()
{
    const unsigned char* b = need(4);
    // Each byte is widened before its shift: as an int, 0x80 << 24 would reach the sign bit.
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint32_t TByteReader::u32be()
{
    const unsigned char* b = need(4);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}

std::uint64_t TByteReader::u64le()
{
    const unsigned char* b = need(8);
    std::uint64_t v = 0;
    // Starts at b[7], the most significant byte, which the later shifts carry to the top.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[i];
    return v;
}

float TByteReader::f32le() { return std::bit_cast<float>(u32le()); }

double TByteReader::f64le() { return std::bit_cast<double>(u64le()); }

const unsigned char* TByteReader::take(int count) { return need(count); }

} // namespace ko
