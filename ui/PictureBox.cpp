/*
 * Keeps a pixmap and fits it to the widget's current size at each paint, so a resize needs no work
 * here.
 */
#include "ui/PictureBox.h"

#include "ui/Guard.h"

#include <QPainter>

namespace ui {

PictureBox::PictureBox(QWidget* parent, bool proportional) : QWidget(parent), proportional_(proportional) {}

void PictureBox::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    guard([this] {
        if (picture_.isNull() || width() <= 0 || height() <= 0)
            return;
        // In proportion, a 200x100 picture in a 100x100 box becomes 100x50, with its top at 25.
        QSize size = proportional_ ? picture_.size().scaled(this->size(), Qt::KeepAspectRatio) : this->size();
        QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, picture_);
    });
}

} // namespace ui
