// A picture drawn to fill the box, centred; kept in proportion when asked.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace ui {

class PictureBox : public QWidget {
public:
    explicit PictureBox(QWidget* parent = nullptr, bool proportional = true);

    // a null pixmap empties the box
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    bool proportional_;
};

} // namespace ui
