/*
 * Draws text and rectangles through a QPainter, and measures the same text without painting. Both
 * canvases take widths from shared TextExtents tables, one per font and device resolution, so
 * equal fonts on equal devices measure alike. Each canvas keeps a pointer to its current table and
 * drops it when the font size changes.
 */
#include "ui/QtCanvas.h"

#include "ui/Text.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace ui {

// Red is the lowest byte: 0xFF8040 has red 0x40, green 0x80 and blue 0xFF.
QColor toQColor(ko::TColor color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// Right and Bottom are exclusive: Left 10 and Right 15 give width 5, and QRect::right() is 14.
QRect toQRect(const ko::TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

// ---- TextExtents

TextExtents::TextExtents(const QFont& font, const QPaintDevice* device)
{
    const QFontMetricsF metrics(font, device);
    // One advance per CP-1252 byte, in 64ths of a pixel rounded up: 7.3 pixels become 468.
    for (int c = 0; c < 256; ++c)
        advance_[c] = static_cast<int>(
            std::ceil(metrics.horizontalAdvance(toQString(std::string(1, static_cast<char>(c)))) * 64));
    const QFontMetrics whole(font, device);
    height_ = whole.height();
    ascent_ = whole.ascent();
}

const TextExtents& TextExtents::of(const QFont& font, const QPaintDevice* device)
{
    // Tables are never removed, and unique_ptr keeps their addresses fixed as the map grows, so
    // canvases may hold plain pointers to them.
    static std::map<QString, std::unique_ptr<TextExtents>> known;
    const QString key = font.key() + '@' + QString::number(device ? device->logicalDpiX() : 0) + 'x' +
                        QString::number(device ? device->logicalDpiY() : 0);
    std::unique_ptr<TextExtents>& extents = known[key];
    if (!extents)
        extents.reset(new TextExtents(font, device));
    return *extents;
}

// Rounds up to whole pixels: three characters of 468 give (1404 + 63) / 64 = 22. The wide sum
// cannot overflow on long texts, and the result is capped at the largest int.
int TextExtents::width(const std::string& text) const
{
    long long sum = 0;
    for (char c : text)
        sum += advance_[static_cast<unsigned char>(c)];
    return static_cast<int>(std::min<long long>((sum + 63) / 64, std::numeric_limits<int>::max()));
}

// ---- QtCanvas

QtCanvas::QtCanvas(QPainter& painter) : painter_(painter) {}

// The table is looked up again only after setFontSize, so the painter's font must not be changed
// past this class while it is in use.
const TextExtents& QtCanvas::extents()
{
    if (!extents_)
        extents_ = &TextExtents::of(painter_.font(), painter_.device());
    return *extents_;
}

void QtCanvas::setFontSize(int size)
{
    QFont font = painter_.font();
    // Qt accepts only positive point sizes.
    font.setPointSize(size > 0 ? size : 1);
    painter_.setFont(font);
    extents_ = nullptr;
}

int QtCanvas::fontSize() const { return painter_.font().pointSize(); }

int QtCanvas::textWidth(const std::string& text) { return extents().width(text); }

int QtCanvas::textHeight(const std::string&) { return extents().height(); }

void QtCanvas::textRect(const ko::TRect& rect, int x, int y, const std::string& text)
{
    QRect clip = toQRect(rect);
    if (clip.isEmpty())
        return;
    const int ascent = extents().ascent();
    painter_.save();
    painter_.setClipRect(clip, Qt::IntersectClip);
    painter_.fillRect(clip, toQColor(brush_));
    // drawText wants the baseline, while y is the top of the text.
    painter_.drawText(x, y + ascent, toQString(text));
    painter_.restore();
}

void QtCanvas::frameRect(const ko::TRect& rect)
{
    QRect r = toQRect(rect);
    if (r.isEmpty())
        return;
    QColor c = toQColor(brush_);
    // Four filled strips one pixel thick, all inside the rectangle and independent of the pen.
    painter_.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    painter_.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    painter_.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    painter_.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

void QtCanvas::fillRect(const ko::TRect& rect)
{
    QRect r = toQRect(rect);
    if (!r.isEmpty())
        painter_.fillRect(r, toQColor(brush_));
}

void QtCanvas::drawFocusRect(const ko::TRect& rect)
{
    QRect r = toQRect(rect);
    if (r.isEmpty())
        return;
    painter_.save();
    painter_.setPen(QPen(painter_.pen().color(), 1, Qt::DotLine));
    painter_.setBrush(Qt::NoBrush);
    // A one pixel pen draws a pixel beyond the width and height, hence one less of each.
    painter_.drawRect(r.adjusted(0, 0, -1, -1));
    painter_.restore();
}

// ---- MeasureCanvas

MeasureCanvas::MeasureCanvas(const QFont& font, const QPaintDevice* device)
    : base_(font), font_(font), device_(device), size_(font.pointSize())
{
}

const TextExtents& MeasureCanvas::extents()
{
    if (!extents_) {
        // A font sized in pixels has point size -1, which turns into a huge slot, fails both
        // bounds tests and uses the shared tables alone.
        const auto slot = static_cast<size_t>(size_);
        if (slot < bySize_.size() && bySize_[slot])
            extents_ = bySize_[slot];
        else
            extents_ = &TextExtents::of(font_, device_);
        if (slot < bySize_.size())
            bySize_[slot] = extents_;
    }
    return *extents_;
}

void MeasureCanvas::startCell(int width)
{
    // a cell paints with the grid's own font first, as the painter gives it
    if (size_ != base_.pointSize()) {
        font_ = base_;
        size_ = base_.pointSize();
        extents_ = nullptr;
    }
    cellWidth_ = width;
    shortfall_ = 0;
    guessed_ = false;
}

void MeasureCanvas::setFontSize(int size)
{
    size = size > 0 ? size : 1;
    if (size == size_)
        return;
    size_ = size;
    font_.setPointSize(size_);
    extents_ = nullptr;
}

// Paints nothing; notes how much wider the cell must be for the text to keep kMargin on both
// sides. The gap is the narrower side, negative where the text sticks out.
void MeasureCanvas::textRect(const ko::TRect& rect, int x, int, const std::string& text)
{
    const int clipWidth = rect.Right - rect.Left;
    const int w = extents().width(text);
    const int gap = std::min(x - rect.Left, rect.Right - (x + w));
    if (gap >= kMargin)
        return;
    const int over = kMargin - gap;
    int grow;
    if (clipWidth >= cellWidth_ && x == rect.Left + (clipWidth - w) / 2) {
        grow = 2 * over; // centred in the whole cell: each side gains half of what the cell grows, exactly
    } else {
        guessed_ = true;
        // Rounded up: 3 pixels missing in a part 40 wide of a cell 100 wide need (300 + 39) / 40 =
        // 8.
        grow = clipWidth > 0 ? (over * cellWidth_ + clipWidth - 1) / clipWidth // a part grows with its share
                             : over;
    }
    // The neediest text since startCell decides.
    shortfall_ = std::max(shortfall_, grow);
}

} // namespace ui
