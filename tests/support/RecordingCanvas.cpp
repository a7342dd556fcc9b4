/*
 * Each drawing call becomes one text line, so a painting can be compared as strings. Font size and
 * brush colour are also kept as state, which the queries answer from. Drawing lines do not repeat
 * them, so the order of lines shows which setting applied.
 */
#include "support/RecordingCanvas.h"

#include <algorithm>
#include <cstdio>

namespace ko::test {

namespace {

std::string rectText(const TRect& r)
{
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

} // namespace

void RecordingCanvas::setFontSize(int size)
{
    size_ = size;
    lines_.push_back("setFontSize " + std::to_string(size));
}

int RecordingCanvas::textWidth(const std::string& text)
{
    // Counts bytes: at size 8 "Fo" is 2 * 7 = 14 wide, and a two-byte UTF-8 letter counts twice.
    // The clamp keeps sizes below 1 from giving negative widths.
    return static_cast<int>(text.size()) * std::max(size_ - 1, 0);
}

int RecordingCanvas::textHeight(const std::string&) { return size_ + 5; }

void RecordingCanvas::setBrushColor(TColor color)
{
    brush_ = color;
    char text[32];
    std::snprintf(text, sizeof text, "setBrushColor 0x%06X", static_cast<unsigned>(color));
    lines_.push_back(text);
}

void RecordingCanvas::textRect(const TRect& rect, int x, int y, const std::string& text)
{
    lines_.push_back("textRect " + rectText(rect) + " " + std::to_string(x) + "," + std::to_string(y) + " '" + text +
                     "'");
}

void RecordingCanvas::frameRect(const TRect& rect) { lines_.push_back("frameRect " + rectText(rect)); }

void RecordingCanvas::fillRect(const TRect& rect) { lines_.push_back("fillRect " + rectText(rect)); }

void RecordingCanvas::drawFocusRect(const TRect& rect) { lines_.push_back("drawFocusRect " + rectText(rect)); }

std::string RecordingCanvas::text() const
{
    std::string out;
    for (const std::string& line : lines_)
        out += line + "\n";
    return out;
}

} // namespace ko::test
