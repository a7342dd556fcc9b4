// The drawing surface of grid cells: text in clip rectangles, frames, fills and the focus rectangle.
#pragma once

#include "library/Kogeometry.h"

#include <cstdint>
#include <string>

namespace ko {

// A colour in the layout 0x00BBGGRR.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;

class TCanvas {
public:
    virtual ~TCanvas() = default;

    // font size in points
    virtual void setFontSize(int size) = 0;
    virtual int fontSize() const = 0;
    // extent of a single-byte text in the current font
    virtual int textWidth(const std::string& text) = 0;
    virtual int textHeight(const std::string& text) = 0;

    virtual void setBrushColor(TColor color) = 0;
    virtual TColor brushColor() const = 0;

    // Fills clip with the brush and draws text with its top-left corner at (x, y), clipped to clip.
    virtual void textRect(const TRect& rect, int x, int y, const std::string& text) = 0;
    // a one-pixel frame just inside rect in the brush colour
    virtual void frameRect(const TRect& rect) = 0;
    virtual void fillRect(const TRect& rect) = 0;
    // the dotted focus frame
    virtual void drawFocusRect(const TRect& rect) = 0;
};

} // namespace ko
