// Labels that show their text as it is: no rich text, whatever the text holds; labels and check boxes
// that cut a text too long for them and show it whole as their tooltip.
#pragma once

#include <QCheckBox>
#include <QLabel>

namespace ui {

QLabel* plainLabel(const QString& text, QWidget* parent, const char* name = nullptr);

// A plain label as wide as its text that, given less room, shows the text cut with an ellipsis and the
// whole text as its tooltip; text() is always the whole text.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QWidget* parent, const char* name);

    // room for the ellipsis alone
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A check box that, given less room than its caption needs, shows the caption cut with an ellipsis and
// the whole caption as its tooltip; text() is always the whole caption.
class ElidedCheckBox : public QCheckBox {
public:
    ElidedCheckBox(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ui
