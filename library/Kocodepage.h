// The code page of the model's single-byte texts, CP-1252: the Unicode character of each byte and back.
#pragma once

namespace ko {

// U+FFFD for the five bytes that CP-1252 leaves undefined
char16_t cp1252ToUnicode(unsigned char byte);
// the CP-1252 byte of a character, '?' for one that CP-1252 cannot hold
char unicodeToCp1252(char16_t character);

} // namespace ko
