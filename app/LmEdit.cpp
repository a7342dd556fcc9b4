/*
 * Implements two line edits that keep a number as text and convert it on demand. Keys are filtered
 * one character at a time, so a text can still be unreadable as a whole; value then falls back to
 * saved_, taken when the field got the focus. Leaving the field runs value and setValue, which
 * puts a clean number back. The float edit writes its text through floatToStr.
 */
#include "app/LmEdit.h"

#include "platform/Numbers.h"
#include "ui/Guard.h"
#include "ui/Text.h"

#include <QApplication>
#include <QKeyEvent>

#include <charconv>
#include <cmath>

namespace {

constexpr char16_t kEnter = 13;

bool numberChar(char16_t c)
{
    // Control characters must pass because Backspace arrives as character 8.
    return c == '+' || c == '-' || (c >= '0' && c <= '9') || c == '.' || (c < 32 && c != kEnter);
}

// The typed characters of a key event pass on only when the filter takes every one; a rejected key
// beeps and is dropped. Keys without text (arrows, Delete) are not typed characters.
template <class Edit> bool filterKey(const Edit& edit, const QString& text)
{
    for (QChar c : text)
        if (!edit.isValidChar(c.unicode())) {
            QApplication::beep();
            return false;
        }
    return true;
}

} // namespace

// Rounds to 15 digits first and then places the point by the exponent. 1234.5 gives digits "12345"
// and exponent 3, so four digits stand before the point; 0.00012 has exponent -4 and gets three
// zeros after "0.".
std::string floatToStr(double value)
{
    if (!std::isfinite(value))
        return std::string(ko::platform::nonFiniteText(value));
    // Also catches negative zero, which would otherwise print a minus sign.
    if (value == 0)
        return "0";
    // 15 significant digits: d.dddddddddddddde[+-]x
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    std::string text(buffer, end);
    bool negative = text[0] == '-';
    if (negative)
        text.erase(0, 1);
    auto e = text.find('e');
    int exponent = 0;
    ko::platform::parseInt(std::string_view(text).substr(e + 1), exponent); // to_chars wrote it: "+02", "-10"
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out;
    // The exponent is the rounded one: 999999999999999.9 becomes "1E15".
    if (exponent < -5 || exponent >= 15) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) {
            out = digits + std::string(whole - digits.size(), '0');
        } else {
            out = digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    return negative ? "-" + out : out;
}

// ---- TIntEdit

TIntEdit::TIntEdit(QWidget* owner) : QLineEdit(owner) { setText("0"); }

bool TIntEdit::isValidChar(char16_t c) const { return numberChar(c); }

bool TIntEdit::parse(int& out) const { return ko::platform::parseInt(ui::fromQString(text()), out); }

// Not a plain getter: with checkRange on, it also rewrites the text. In a range of 1 to 10, "50"
// returns 10 and the field then shows 10. The fallback saved_ is returned unclamped.
int TIntEdit::value()
{
    int v = 0;
    if (!parse(v))
        return saved_;
    if (checkRange) {
        v = clampValue(v, minValue_, maxValue_);
        setText(QString::number(v));
    }
    return v;
}

// Leaves saved_ alone; only gaining the focus renews it.
void TIntEdit::setValue(int v)
{
    if (checkRange)
        v = clampValue(v, minValue_, maxValue_);
    setText(QString::number(v));
}

// With checkRange on, the value is clamped at once against the other bound as it stands. From
// bounds 0 and 0, setting the minimum to 1 turns 5 into 1, and a later maximum of 10 does not
// bring it back. Set both bounds before the value.
void TIntEdit::setMinValue(int v)
{
    minValue_ = v;
    setValue(value());
}

void TIntEdit::setMaxValue(int v)
{
    maxValue_ = v;
    setValue(value());
}

void TIntEdit::keyPressEvent(QKeyEvent* event)
{
    ui::guard([&] {
        if (filterKey(*this, event->text()))
            QLineEdit::keyPressEvent(event);
    });
}

void TIntEdit::focusInEvent(QFocusEvent* event)
{
    ui::guard([&] {
        int v = 0;
        saved_ = parse(v) ? v : minValue_;
        QLineEdit::focusInEvent(event);
    });
}

void TIntEdit::focusOutEvent(QFocusEvent* event)
{
    ui::guard([&] {
        // Done before the base call, which can emit editingFinished, so listeners find the settled
        // number.
        setValue(value());
        QLineEdit::focusOutEvent(event);
    });
}

// ---- TFloatEdit

TFloatEdit::TFloatEdit(QWidget* owner) : QLineEdit(owner) { setText("0"); }

bool TFloatEdit::isValidChar(char16_t c) const { return numberChar(c) || c == 'E' || c == 'e'; }

bool TFloatEdit::parse(double& out) const { return ko::platform::parseDouble(ui::fromQString(text()), out); }

double TFloatEdit::value()
{
    double v = 0;
    if (!parse(v))
        return saved_;
    if (checkRange) {
        v = clampValue(v, minValue_, maxValue_);
        setText(ui::toQString(floatToStr(v)));
    }
    return v;
}

void TFloatEdit::setValue(double v)
{
    if (checkRange)
        v = clampValue(v, minValue_, maxValue_);
    setText(ui::toQString(floatToStr(v)));
}

void TFloatEdit::setMinValue(double v)
{
    minValue_ = v;
    setValue(value());
}

void TFloatEdit::setMaxValue(double v)
{
    maxValue_ = v;
    setValue(value());
}

void TFloatEdit::keyPressEvent(QKeyEvent* event)
{
    ui::guard([&] {
        // Enter passes the filter as a control character
        QString text = event->text();
        // Only the filter sees the substitute; QLineEdit gets the real event and handles Enter,
        // which TIntEdit refuses with a beep.
        if (text == QString(QChar(kEnter)))
            text = QString(QChar(char16_t(1)));
        if (filterKey(*this, text))
            QLineEdit::keyPressEvent(event);
    });
}

void TFloatEdit::focusInEvent(QFocusEvent* event)
{
    ui::guard([&] {
        double v = 0;
        saved_ = parse(v) ? v : minValue_;
        QLineEdit::focusInEvent(event);
    });
}

void TFloatEdit::focusOutEvent(QFocusEvent* event)
{
    ui::guard([&] {
        // The text returns in floatToStr form, so a value of 1000 typed as "1E3" becomes "1000".
        setValue(value());
        QLineEdit::focusOutEvent(event);
    });
}
