// A page control with its tabs along the bottom: a strip that lays out and paints only the tabs in view,
// with arrows that scroll it when the captions do not fit, over a stack of pages. Adding a page costs
// the same however many there are, so a document with a thousand graph pages opens quickly.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QStackedWidget;
class QToolButton;

namespace ui {

class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);

    void addTab(const QString& caption);
    int count() const { return static_cast<int>(captions_.size()); }
    const QString& tabText(int index) const { return captions_[static_cast<size_t>(index)]; }
    int current() const { return current_; }
    // marks the tab current and scrolls it into view
    void setCurrent(int index);

    // the first and one past the last tab in view, wholly or in part
    int firstVisible() const { return first_; }
    int endVisible() const;
    // the tab under a point of the strip, -1 where there is none
    int tabAt(int x) const;
    bool scrollsOver() const { return overflow_; }
    QToolButton* leftArrow() const { return left_; }
    QToolButton* rightArrow() const { return right_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tabClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int tabWidth(const QString& caption) const;
    int leftOf(int index) const { return index == 0 ? 0 : edges_[static_cast<size_t>(index) - 1]; }
    // the width the tabs may use: all of it, less the arrows when they are shown
    int room() const;
    void scrollTo(int first);
    void placeArrows();
    void measure();

    std::vector<QString> captions_;
    std::vector<int> edges_; // the right edge of each tab, from the left end of the first
    int current_ = -1;
    int first_ = 0;
    int height_ = 0;
    bool overflow_ = false;
    QToolButton* left_;
    QToolButton* right_;
};

class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);

    // Appends the page (the control takes it) with its caption; returns its index. The first page
    // becomes the current one.
    int addTab(QWidget* page, const QString& caption);
    int count() const;
    // null outside the pages
    QWidget* widget(int index) const;
    int indexOf(QWidget* page) const;
    QString tabText(int index) const;
    int currentIndex() const;
    QWidget* currentWidget() const;
    // an index outside the pages changes nothing
    void setCurrentIndex(int index);
    void setCurrentWidget(QWidget* page);

    TabStrip* tabStrip() const { return strip_; }

signals:
    void currentChanged(int index);

protected:
    // Ctrl+Tab and Ctrl+PgDown go to the next page, Ctrl+Shift+Tab and Ctrl+PgUp to the previous one
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStackedWidget* stack_;
    TabStrip* strip_;
};

} // namespace ui
