// A canvas that draws nothing and writes down each drawing call as one line of text.
#pragma once

#include "library/Kocanvas.h"

#include <string>
#include <vector>

namespace ko::test {

// Fixed metrics: every character is (font size - 1) pixels wide, every text (font size + 5) pixels
// high, so size 8 gives 7 x 13. The initial font size is 8 and the brush white (0xFFFFFF).
// Lines: "setFontSize 8", "setBrushColor 0x0000FF", "textRect 0,0,100,20 5,3 'Fo'",
// "frameRect 1,2,3,4", "fillRect 1,2,3,4", "drawFocusRect 1,2,3,4". Queries are not written down.
class RecordingCanvas : public TCanvas {
public:
    void setFontSize(int size) override;
    int fontSize() const override { return size_; }
    int textWidth(const std::string& text) override;
    int textHeight(const std::string& text) override;
    void setBrushColor(TColor color) override;
    TColor brushColor() const override { return brush_; }
    void textRect(const TRect& rect, int x, int y, const std::string& text) override;
    void frameRect(const TRect& rect) override;
    void fillRect(const TRect& rect) override;
    void drawFocusRect(const TRect& rect) override;

    const std::vector<std::string>& lines() const { return lines_; }
    // the lines joined, each ended with '\n'
    std::string text() const;
    void clear() { lines_.clear(); }

private:
    int size_ = 8;
    TColor brush_ = 0xFFFFFF;
    std::vector<std::string> lines_;
};

} // namespace ko::test
