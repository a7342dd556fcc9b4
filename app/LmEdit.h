// Single-line edits for one integer or one floating-point number: key filter, range, fallback value.
#pragma once

#include <QLineEdit>

#include <string>

// value within the bounds, whichever order they are given in
template <class T> T clampValue(T value, T a, T b)
{
    T low = b < a ? b : a;
    T high = b < a ? a : b;
    return value < low ? low : (value > high ? high : value);
}

// The float form of the number texts: up to 15 significant digits, fixed notation unless the magnitude
// is below 0.00001 or at least 1E15 ("1E-6", "1.5E20"), '.' as decimal point.
std::string floatToStr(double value);

class TIntEdit : public QLineEdit {
public:
    explicit TIntEdit(QWidget* owner = nullptr);

    // '+', '-', digits, '.', and control characters other than Enter
    virtual bool isValidChar(char16_t c) const;

    int value();
    void setValue(int value);
    int minValue() const { return minValue_; }
    int maxValue() const { return maxValue_; }
    void setMinValue(int value);
    void setMaxValue(int value);
    bool checkRange = false;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool parse(int& out) const;
    int minValue_ = 0;
    int maxValue_ = 0;
    int saved_ = 0;
};

class TFloatEdit : public QLineEdit {
public:
    explicit TFloatEdit(QWidget* owner = nullptr);

    // as TIntEdit, and 'E' and 'e'
    virtual bool isValidChar(char16_t c) const;

    double value();
    void setValue(double value);
    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    void setMinValue(double value);
    void setMaxValue(double value);
    bool checkRange = false;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool parse(double& out) const;
    double minValue_ = 0;
    double maxValue_ = 0;
    double saved_ = 0;
};
