/*
 * Converts single characters between CP-1252 and Unicode. Outside 0x80..0x9F a byte and its
 * character have the same number; inside, one table serves both ways, indexed to decode and
 * searched to encode.
 */
#include "library/Kocodepage.h"

#include <array>
#include <cstddef>

namespace ko {

namespace {

// Unicode of the bytes 0x80..0x9F; 0 where CP-1252 leaves the byte undefined.
constexpr std::array<char16_t, 32> high = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

char16_t cp1252ToUnicode(unsigned char byte)
{
    if (byte < 0x80 || byte >= 0xA0)
        return byte;
    // 0x80 gives 0x20AC; 0x81 has a zero entry and gives 0xFFFD.
    return high[byte - 0x80] ? high[byte - 0x80] : char16_t(0xFFFD);
}

char unicodeToCp1252(char16_t character)
{
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return static_cast<char>(character);
    // The zero entries cannot match, as character 0 has returned above.
    for (std::size_t i = 0; i < high.size(); ++i)
        if (high[i] == character)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace ko
