/*
 * Converts one byte to one UTF-16 unit and back, so a text keeps its length, and escapes or
 * resolves the '&' of captions.
 */
#include "ui/Text.h"

#include "library/Kocodepage.h"

namespace ui {

QString toQString(const std::string& cp1252)
{
    QString out;
    out.reserve(static_cast<qsizetype>(cp1252.size()));
    // As a signed char, a byte from 0x80 up would be negative.
    for (unsigned char c : cp1252)
        out.append(QChar(ko::cp1252ToUnicode(c)));
    return out;
}

std::string fromQString(const QString& text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text)
        out.push_back(ko::unicodeToCp1252(ch.unicode()));
    return out;
}

QString plainCaption(const QString& text) { return QString(text).replace(QStringLiteral("&"), QStringLiteral("&&")); }

QString captionText(const QString& caption)
{
    QString text;
    text.reserve(caption.size());
    // "&Open" gives "Open" and "A&&B" gives "A&B"; a lone '&' at the end is kept.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&&" shows one '&', a '&' before another character marks that one as the mnemonic
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        text += caption[i];
    }
    return text;
}

} // namespace ui
