#include "ui/Label.h"

#include <QPainter>
#include <QStyle>

namespace ui {

QLabel* plainLabel(const QString& text, QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (name)
        label->setObjectName(name);
    return label;
}

ElidedLabel::ElidedLabel(QWidget* parent, const char* name) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setObjectName(name);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    const int frame = whole.width() - fontMetrics().horizontalAdvance(text());
    return {std::min(whole.width(), frame + fontMetrics().horizontalAdvance(QStringLiteral("\u2026"))), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const int inset = margin() + std::max(indent(), 0);
    const QRect room = contentsRect().adjusted(inset, margin(), -inset, -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    // the whole text where the label cuts it
    setToolTip(shown == text() ? QString() : text());
    style()->drawItemText(&painter, room, static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), shown, foregroundRole());
}

} // namespace ui
