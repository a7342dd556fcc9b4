// Checked reads of stored fields: each tells whether the stream really held the field.
#pragma once

#include "library/Kostream.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace verdolux {

inline bool readExact(ko::TStream& s, void* out, int count) { return count == 0 || s.read(out, count) == count; }

inline bool readByte(ko::TStream& s, unsigned char& v) { return readExact(s, &v, 1); }

inline bool readInt32(ko::TStream& s, int& v)
{
    unsigned char b[4];
    if (!readExact(s, b, 4))
        return false;
    v = static_cast<int>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                         std::uint32_t(b[3]) << 24);
    return true;
}

// The four stored bytes taken as the bits of a single, unchanged.
inline bool readFloatBits(ko::TStream& s, float& v)
{
    int bits;
    if (!readInt32(s, bits))
        return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
}

// A text up to its zero byte; false when the stream ends before the zero byte.
inline bool readText(ko::TStream& s, std::string& v)
{
    std::string text;
    char c;
    while (s.read(&c, 1) == 1) {
        if (c == 0) {
            v = std::move(text);
            return true;
        }
        text.push_back(c);
    }
    return false;
}

} // namespace verdolux
