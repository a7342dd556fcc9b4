// The JSON text writer: every operation returns a piece of text; the writer keeps only the indentation.
#pragma once

#include <string>

namespace verdolux {

// Lines end in CR LF, one level is 4 blanks, keys lose their blanks; callers join the pieces and put
// separator() between members. Keys and values are CP-1252 texts; their characters beyond ASCII are
// written as \u escapes of their Unicode code points, so every text the writer gives is ASCII.
class JSON {
public:
    JSON() = default;

    std::string beginArray();
    std::string endArray();
    std::string beginObject();
    std::string endObject();
    static std::string separator() { return ",\r\n"; }
    static std::string normalizeKey(const std::string& text);

    std::string stringPair(const std::string& key, const std::string& value) const;
    std::string ansiStringPair(const std::string& key, const std::string& value) const
    {
        return stringPair(key, value);
    }
    std::string intPair(const std::string& key, int value) const;
    // the number text is written as it is
    std::string numberPair(const std::string& key, const std::string& number) const;
    std::string floatPair(const std::string& key, float value) const;

    // A float as a JSON number: the general float text, exponent forms without an added ".0"; null
    // for a value that is not finite.
    static std::string floatText(float value);
    // A number with that many decimals (clamped to 0..20); null for a value that is not finite.
    static std::string fixedText(double value, int decimals);

    int width = 0;
    std::string indent;

private:
    std::string key(const std::string& key) const;
    void setWidth(int w);
};

} // namespace verdolux
