// Labels that show their text as it is: no rich text, whatever the text holds.
#pragma once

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

} // namespace ui
