#include "ui/QtCanvas.h"

#include "ui/Text.h"

#include <QFontMetrics>
#include <QPainter>

namespace ui {

QColor toQColor(ko::TColor color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

QRect toQRect(const ko::TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

QtCanvas::QtCanvas(QPainter& painter) : painter_(painter) {}

void QtCanvas::setFontSize(int size)
{
    QFont font = painter_.font();
    font.setPointSize(size > 0 ? size : 1);
    painter_.setFont(font);
}

int QtCanvas::fontSize() const { return painter_.font().pointSize(); }

int QtCanvas::textWidth(const std::string& text)
{
    return QFontMetrics(painter_.font()).horizontalAdvance(toQString(text));
}

int QtCanvas::textHeight(const std::string&) { return QFontMetrics(painter_.font()).height(); }

void QtCanvas::textRect(const ko::TRect& rect, int x, int y, const std::string& text)
{
    QRect clip = toQRect(rect);
    if (clip.isEmpty())
        return;
    painter_.save();
    painter_.setClipRect(clip, Qt::IntersectClip);
    painter_.fillRect(clip, toQColor(brush_));
    painter_.drawText(x, y + QFontMetrics(painter_.font()).ascent(), toQString(text));
    painter_.restore();
}

void QtCanvas::frameRect(const ko::TRect& rect)
{
    QRect r = toQRect(rect);
    if (r.isEmpty())
        return;
    QColor c = toQColor(brush_);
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
    painter_.drawRect(r.adjusted(0, 0, -1, -1));
    painter_.restore();
}

} // namespace ui
