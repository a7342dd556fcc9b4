#include "ui/Text.h"

#include <array>

namespace ui {

namespace {

// Unicode of the bytes 0x80..0x9F; 0 where CP-1252 leaves the byte undefined (shown as U+FFFD).
constexpr std::array<char16_t, 32> high = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

QString toQString(const std::string& cp1252)
{
    QString out;
    out.reserve(static_cast<qsizetype>(cp1252.size()));
    for (unsigned char c : cp1252) {
        if (c >= 0x80 && c < 0xA0)
            out.append(QChar(high[c - 0x80] ? high[c - 0x80] : char16_t(0xFFFD)));
        else
            out.append(QChar(char16_t(c)));
    }
    return out;
}

std::string fromQString(const QString& text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text) {
        char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        char byte = '?';
        for (size_t i = 0; i < high.size(); ++i)
            if (high[i] == u) {
                byte = static_cast<char>(0x80 + i);
                break;
            }
        out.push_back(byte);
    }
    return out;
}

QString plainCaption(const QString& text) { return QString(text).replace(QStringLiteral("&"), QStringLiteral("&&")); }

QString captionText(const QString& caption)
{
    return QString(caption).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace ui
