// Small stateless helpers: fields of texts, number texts, character tests, rectangles.
#pragma once

#include "library/Kogeometry.h"

#include <cstdarg>
#include <string>
#include <string_view>

namespace ko {

std::string getField(const char* text, int n, const char* delimiters);
bool isDelimiter(char c, const char* set);
bool inSet(const char* set, char c);
bool isIdentChar(char c);
bool isDigit(char c);

std::string intToString(int value);
std::string floatToString(float value);
bool strToBool(std::string text);
void upperCase(char* text);
int parseNumber(const std::string& text, int& position);

// printf-style, at most kFormatLimit characters (a longer result is cut)
constexpr int kFormatLimit = 4096;
void strFormatV(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void strFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string strFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

TPoint centerRect(const TRect& rect, int width, int height);
TRect& deflateRect(TRect& rect);

// Outside bytes made safe for the log: printable ASCII kept, every other byte as \xNN.
std::string escapeBytes(std::string_view bytes);

} // namespace ko
