/*
 * Makes labels that take their text literally, and widgets that shorten a long text at paint time.
 * The cut is worked out in each paint from the room at hand and goes only to the drawing and the
 * tooltip, so text() stays whole and a wider widget shows more again.
 */
#include "ui/Label.h"

#include "ui/Text.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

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
    // What the hint holds besides the text: a hint of 110 for a text of 100 leaves 10, to which
    // the ellipsis is added. A text narrower than the ellipsis keeps its own width.
    const int frame = whole.width() - fontMetrics().horizontalAdvance(text());
    return {std::min(whole.width(), frame + fontMetrics().horizontalAdvance(QStringLiteral("\u2026"))), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    // indent() is negative while unset, which must not widen the room.
    const int inset = margin() + std::max(indent(), 0);
    const QRect room = contentsRect().adjusted(inset, margin(), -inset, -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    // the whole text where the label cuts it
    setToolTip(shown == text() ? QString() : text());
    style()->drawItemText(&painter, room, static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), shown, foregroundRole());
}

ElidedCheckBox::ElidedCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {}

void ElidedCheckBox::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    const QString whole = captionText(text());
    const QString shown = fontMetrics().elidedText(whole, Qt::ElideRight, room.width());
    setToolTip(shown == whole ? QString() : whole);
    // An uncut caption is drawn from text() with its & marks; a cut one goes through plainCaption.
    option.text = shown == whole ? text() : plainCaption(shown);
    QPainter painter(this);
    style()->drawControl(QStyle::CE_CheckBox, &option, &painter, this);
}

} // namespace ui
