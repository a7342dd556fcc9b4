// The grid cells' drawing surface over a QPainter, and the canvas that measures what it would draw.
#pragma once

#include "library/Kocanvas.h"

#include <QColor>
#include <QFont>
#include <QRect>

#include <array>
#include <limits>
#include <string>

class QPainter;
class QPaintDevice;

namespace ui {

QColor toQColor(ko::TColor color); // from 0x00BBGGRR
QRect toQRect(const ko::TRect& rect);

// The extents of single-byte texts in one font on one device. A text is as wide as its characters'
// advances together, so a grid of a million cells measures without laying out a text; kerning can only
// draw it narrower. Shared by the painting and the measuring canvas, which therefore cannot disagree.
class TextExtents {
public:
    // the extents of the font on the device, made once per font and resolution (GUI thread only)
    static const TextExtents& of(const QFont& font, const QPaintDevice* device);

    int width(const std::string& text) const;
    int height() const { return height_; }
    int ascent() const { return ascent_; }

private:
    TextExtents(const QFont& font, const QPaintDevice* device);
    int advance_[256] = {}; // in 1/64 pixels
    int height_, ascent_;
};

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
    const TextExtents& extents();

    QPainter& painter_;
    ko::TColor brush_ = 0xFFFFFF;
    const TextExtents* extents_ = nullptr; // of the painter's font, until the size changes
};

// Draws nothing: measures what a paint on a QtCanvas with the same font and device would draw. Keeps
// how much wider a cell must be for every text to stay inside its clip rectangle with a margin on each
// side, and how far down the paint reached.
class MeasureCanvas : public ko::TCanvas {
public:
    // the margin a text keeps from the edges of its clip rectangle
    static constexpr int kMargin = 4;

    // device: the widget the paint draws on, not owned
    MeasureCanvas(const QFont& font, const QPaintDevice* device);

    // the width of the cell the texts are laid out in; clears what was measured
    void startCell(int width);
    // The least width from width up at which the texts paint(width) draws on this canvas fit, each try a
    // new cell; it stops growing where growing no longer helps (a text at a fixed offset from the edge).
    template <class Paint> int fit(int width, Paint&& paint)
    {
        for (int before = std::numeric_limits<int>::max();;) {
            startCell(width);
            paint(width);
            if (shortfall_ == 0 || shortfall_ >= before)
                return width;
            if (!guessed_)
                return width + shortfall_; // centred texts alone: they fit there

            before = shortfall_;
            width += shortfall_;
        }
    }

    void setFontSize(int size) override;
    int fontSize() const override { return size_; }
    int textWidth(const std::string& text) override { return extents().width(text); }
    int textHeight(const std::string&) override { return extents().height(); }

    void setBrushColor(ko::TColor color) override { brush_ = color; }
    ko::TColor brushColor() const override { return brush_; }

    void textRect(const ko::TRect& rect, int x, int y, const std::string& text) override;
    void frameRect(const ko::TRect&) override {}
    void fillRect(const ko::TRect&) override {}
    void drawFocusRect(const ko::TRect&) override {}

private:
    const TextExtents& extents();

    QFont base_, font_;
    const QPaintDevice* device_;
    int size_;
    ko::TColor brush_ = 0xFFFFFF;
    const TextExtents* extents_ = nullptr;
    // the extents by point size, looked up once each: a document measures millions of rows
    std::array<const TextExtents*, 128> bySize_{};
    int cellWidth_ = 0, shortfall_ = 0;
    bool guessed_ = false; // a text's growth was estimated from its share of the cell
};

} // namespace ui
