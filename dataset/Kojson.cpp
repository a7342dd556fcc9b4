/*
 * Turns names and values into pieces of indented JSON text, which the callers join themselves. The
 * opening and closing calls move one shared indentation by 4 blanks and each pair starts at the
 * current depth, so begin and end calls must match. Names and string values pass through one
 * escaping step, while numbers are added unquoted.
 */
#include "dataset/Kojson.h"

#include "library/Kocodepage.h"
#include "library/Komath.h"
#include "platform/Numbers.h"

#include <cmath>

namespace verdolux {

namespace {

void appendCodePoint(std::string& out, char16_t code)
{
    static const char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(code >> shift) & 0xF];
}

// The texts are CP-1252; what lies beyond ASCII is written as the escape of its Unicode character, so
// that the file is ASCII, and so UTF-8, whatever the texts hold.
void appendEscaped(std::string& out, const std::string& text)
{
    for (char c : text) {
        // A plain char may be signed, so without the cast byte 0xE9 could compare as negative
        // instead of as 233.
        auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x80) {
            appendCodePoint(out, ko::cp1252ToUnicode(b));
        } else {
            out += c;
        }
    }
}

} // namespace

// One end call too many stops at width 0; a negative count would turn into a huge size_t.
void JSON::setWidth(int w)
{
    width = w < 0 ? 0 : w;
    indent.assign(static_cast<size_t>(width), ' ');
}

std::string JSON::beginArray()
{
    // Built before the width grows, so the bracket stays at the outer level and only what follows
    // moves in.
    std::string text = indent + "[\r\n";
    setWidth(width + 4);
    return text;
}

// The leading CR LF ends the line of the last member, which has no separator after it.
std::string JSON::endArray()
{
    setWidth(width - 4);
    return "\r\n" + indent + "]";
}

std::string JSON::beginObject()
{
    std::string text = indent + "{\r\n";
    setWidth(width + 4);
    return text;
}

std::string JSON::endObject()
{
    setWidth(width - 4);
    return "\r\n" + indent + "}";
}

std::string JSON::normalizeKey(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

std::string JSON::key(const std::string& key) const
{
    std::string out = indent;
    out += '"';
    appendEscaped(out, normalizeKey(key));
    out += "\":";
    return out;
}

// The parameter is k because the name key would hide the method called here.
std::string JSON::stringPair(const std::string& k, const std::string& value) const
{
    std::string out = key(k);
    out += '"';
    appendEscaped(out, value);
    out += '"';
    return out;
}

std::string JSON::intPair(const std::string& k, int value) const { return key(k) + ko::intToString(value); }

// The number is neither quoted nor escaped, so it must already be valid JSON, as floatText and
// fixedText give it.
std::string JSON::numberPair(const std::string& k, const std::string& number) const { return key(k) + number; }

std::string JSON::floatPair(const std::string& k, float value) const { return key(k) + floatText(value); }

std::string JSON::floatText(float value)
{
    if (!std::isfinite(value))
        return "null";
    std::string text = ko::floatToString(value);
    // "1E-6" gets ".0" appended by the general form, which JSON does not allow after an exponent
    if (text.find('E') != std::string::npos && text.ends_with(".0"))
        text.resize(text.size() - 2);
    return text;
}

std::string JSON::fixedText(double value, int decimals)
{
    if (!std::isfinite(value))
        return "null";
    return ko::platform::formatFixed(value, decimals);
}

} // namespace verdolux
