// Checked reads of stored fields: each tells whether the stream really held the field.
#pragma once

#include "library/Kobytes.h"
#include "library/Kostream.h"

#include <string>

namespace verdolux {

inline bool readExact(ko::TStream& s, void* out, int count) { return count == 0 || s.read(out, count) == count; }

inline bool readByte(ko::TStream& s, unsigned char& v) { return readExact(s, &v, 1); }

inline bool readInt32(ko::TStream& s, int& v)
{
    unsigned char b[4];
    if (!readExact(s, b, 4))
        return false;
    v = ko::TByteReader(b).i32le();
    return true;
}

// The four stored bytes taken as the bits of a single, unchanged.
inline bool readFloatBits(ko::TStream& s, float& v)
{
    unsigned char b[4];
    if (!readExact(s, b, 4))
        return false;
    v = ko::TByteReader(b).f32le();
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
