// The grid cells' drawing surface over a QPainter.
#pragma once

#include "library/Kocanvas.h"

#include <QColor>
#include <QRect>

class QPainter;

namespace ui {

QColor toQColor(ko::TColor color); // from 0x00BBGGRR
QRect toQRect(const ko::TRect& rect);

// Draws with the painter's font; text in the painter's pen colour. Not owned.
class QtCanvas : public ko::TCanvas {
public:
    explicit QtCanvas(QPainter& painter);

    void setFontSize(int size) override;
    int fontSize() const override;
    int textWidth(const std::string& text) override;
    int textHeight(const std::string& text) override;

    void setBrushColor(ko::TColor color) override { brush_ = color; }
    ko::TColor brushColor() const override { return brush_; }

    void textRect(const ko::TRect& rect, int x, int y, const std::string& text) override;
    void frameRect(const ko::TRect& rect) override;
    void fillRect(const ko::TRect& rect) override;
    void drawFocusRect(const ko::TRect& rect) override;

private:
    QPainter& painter_;
    ko::TColor brush_ = 0xFFFFFF;
};

} // namespace ui
