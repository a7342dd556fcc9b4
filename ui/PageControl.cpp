/*
 * Keeps a row of tabs in step with a stack of pages. The strip stores the running right edge of
 * each tab, so finding a tab by position, the last one in view or the scroll target is a binary
 * search in a sorted list. A click or key in the strip only emits tabClicked; PageControl passes
 * it to the stack, and the stack's currentChanged comes back to mark and scroll the tab, so the
 * stack decides what is current. Whatever changes widths must update the edges first, then place
 * the arrows, then scroll, since each step reads the one before.
 */
#include "ui/PageControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

QStyleOptionTab tabOption(const QWidget* strip, const QString& caption)
{
    QStyleOptionTab option;
    option.initFrom(strip);
    option.shape = QTabBar::RoundedSouth;
    option.text = caption;
    return option;
}

// Hidden explicitly, or it would appear together with its parent; placeArrows shows it on
// overflow. Without focus of its own, a click on it leaves the keyboard where it was.
QToolButton* arrow(Qt::ArrowType type, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(type);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    return button;
}

} // namespace

// The Ignored width keeps a long row of captions from widening the window. The arrows may ask for
// a tab outside the row because scrollTo clamps.
TabStrip::TabStrip(QWidget* parent)
    : QWidget(parent), left_(arrow(Qt::LeftArrow, this)), right_(arrow(Qt::RightArrow, this))
{
    setObjectName("TabStrip");
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(left_, &QToolButton::clicked, this, [this] { scrollTo(first_ - 1); });
    connect(right_, &QToolButton::clicked, this, [this] { scrollTo(first_ + 1); });
    measure();
}

// Measured with TextShowMnemonic so that the '&' of a mnemonic takes no width.
int TabStrip::tabWidth(const QString& caption) const
{
    const QStyleOptionTab option = tabOption(this, caption);
    const QSize text(fontMetrics().size(Qt::TextShowMnemonic, caption).width() +
                         style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this),
                     fontMetrics().height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this));
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, text, this).width();
}

// Recomputes the height and every edge from the current font and style. captions_ and edges_ must
// have the same length here; widths of 50, 60 and 40 give edges 50, 110 and 150.
void TabStrip::measure()
{
    const QStyleOptionTab option = tabOption(this, "Xg");
    const QSize text(0, fontMetrics().height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this));
    height_ = style()->sizeFromContents(QStyle::CT_TabBarTab, &option, text, this).height();
    int right = 0;
    for (size_t i = 0; i < captions_.size(); ++i)
        edges_[i] = right += tabWidth(captions_[i]);
    updateGeometry();
}

// Only the new edge is computed, from the one before it. The repaint is skipped when the new tab
// starts beyond the right end of the view.
void TabStrip::addTab(const QString& caption)
{
    const int index = count();
    captions_.push_back(caption);
    edges_.push_back(leftOf(index) + tabWidth(caption));
    placeArrows();
    if (leftOf(index) - leftOf(first_) < room())
        update();
}

// Both arrows are squares of side height_: a strip 300 wide and 24 high leaves 252 for the tabs.
int TabStrip::room() const { return overflow_ ? std::max(0, width() - 2 * height_) : width(); }

int TabStrip::endVisible() const
{
    const int limit = leftOf(first_) + room();
    // The first edge at or past the limit belongs to the last tab in view. With edges 50, 100,
    // 150, first_ 0 and room 120 that is tab 2, so the end is 3; when no edge reaches the limit,
    // min keeps it at count().
    const auto at = std::lower_bound(edges_.begin() + first_, edges_.end(), limit);
    return std::min(count(), static_cast<int>(at - edges_.begin()) + 1);
}

int TabStrip::tabAt(int x) const
{
    if (x < 0 || x >= room())
        return -1;
    // upper_bound makes a right edge exclusive: with edges 50 and 100 and no scrolling, x = 50
    // hits tab 1.
    const auto at = std::upper_bound(edges_.begin(), edges_.end(), x + leftOf(first_));
    return at == edges_.end() ? -1 : static_cast<int>(at - edges_.begin());
}

// An index of -1 means no current tab; it takes the first branch, where scrollTo clamps it to 0.
// Any other index must be below count().
void TabStrip::setCurrent(int index)
{
    current_ = index;
    if (index < first_) {
        scrollTo(index);
    } else if (index >= 0 && edges_[static_cast<size_t>(index)] - leftOf(first_) > room()) {
        // the first tab from which this one still fits
        const int target = edges_[static_cast<size_t>(index)] - room();
        // A tab starts at the edge before it, hence the + 1. With edges 50, 100, 150, 200, room
        // 120 and index 3 the target is 80, the edge found is 100 and the view starts at tab 2. A
        // tab wider than the room is shown from its own left end, by the min.
        const auto at = std::lower_bound(edges_.begin(), edges_.end(), target);
        scrollTo(std::min(index, static_cast<int>(at - edges_.begin()) + 1));
    }
    update();
}

// The one place where first_ changes, held between 0 and the last useful start, so that scrolling
// right stops once the last tab fits.
void TabStrip::scrollTo(int first)
{
    int last = 0; // the first tab from which the last one fits
    if (!edges_.empty()) {
        const auto at = std::lower_bound(edges_.begin(), edges_.end(), edges_.back() - room());
        last = edges_.back() <= room() ? 0 : std::min(count() - 1, static_cast<int>(at - edges_.begin()) + 1);
    }
    first = std::clamp(first, 0, last);
    // Set even when first_ stays, since a new tab or another width can move the right limit alone.
    left_->setEnabled(first > 0);
    right_->setEnabled(first < last);
    if (first != first_) {
        first_ = first;
        update();
    }
}

void TabStrip::placeArrows()
{
    // Compared with the full width, not room(), which already depends on overflow_. The flag must
    // be set before scrollTo below, which measures by room().
    const bool overflow = !edges_.empty() && edges_.back() > width();
    if (overflow != overflow_) {
        overflow_ = overflow;
        left_->setVisible(overflow);
        right_->setVisible(overflow);
        update();
    }
    if (overflow) {
        left_->setGeometry(width() - 2 * height_, 0, height_, height_);
        right_->setGeometry(width() - height_, 0, height_, height_);
    }
    // Scrolls to the same place to clamp it again: a wider strip may now have to start further
    // left.
    scrollTo(first_);
}

QSize TabStrip::sizeHint() const { return {edges_.empty() ? 0 : edges_.back(), height_}; }

QSize TabStrip::minimumSizeHint() const { return {0, height_}; }

void TabStrip::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    const int offset = leftOf(first_);
    const int end = endVisible();
    // Keeps the last tab, often only partly in view, from painting beneath the arrows.
    painter.setClipRect(0, 0, room(), height());
    auto draw = [&](int i) {
        QStyleOptionTab option = tabOption(this, captions_[static_cast<size_t>(i)]);
        option.rect = QRect(leftOf(i) - offset, 0, edges_[static_cast<size_t>(i)] - leftOf(i), height());
        // The position is that in the whole row, not among the tabs in view.
        option.position = count() == 1       ? QStyleOptionTab::OnlyOneTab
                          : i == 0           ? QStyleOptionTab::Beginning
                          : i == count() - 1 ? QStyleOptionTab::End
                                             : QStyleOptionTab::Middle;
        if (i == current_) {
            option.state |= QStyle::State_Selected;
            if (hasFocus())
                option.state |= QStyle::State_HasFocus;
        }
        painter.drawControl(QStyle::CE_TabBarTab, option);
    };
    for (int i = first_; i < end; ++i)
        if (i != current_)
            draw(i);
    // the current tab last, over its neighbours
    if (current_ >= first_ && current_ < end)
        draw(current_);
}

void TabStrip::mousePressEvent(QMouseEvent* event)
{
    const int index = event->button() == Qt::LeftButton ? tabAt(static_cast<int>(event->position().x())) : -1;
    if (index >= 0)
        emit tabClicked(index);
}

// Stops at either end instead of wrapping. Other keys go to the base class, which leaves them to
// the parent, so PageControl's Ctrl combinations work from the strip too.
void TabStrip::keyPressEvent(QKeyEvent* event)
{
    int index = -1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: index = current_ - 1; break;
    case Qt::Key_Right:
    case Qt::Key_Down: index = current_ + 1; break;
    case Qt::Key_Home: index = 0; break;
    case Qt::Key_End: index = count() - 1; break;
    default: QWidget::keyPressEvent(event); return;
    }
    if (index >= 0 && index < count())
        emit tabClicked(index);
}

void TabStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeArrows();
    // placeArrows only keeps first_ in range; a narrower strip could still leave the current tab
    // beyond the right end.
    if (current_ >= 0)
        setCurrent(current_);
}

void TabStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The stored edges and height are stale now, and placeArrows relies on both.
        measure();
        placeArrows();
        update();
    }
}

PageControl::PageControl(QWidget* parent)
    : QWidget(parent), stack_(new QStackedWidget(this)), strip_(new TabStrip(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(stack_);
    layout->addWidget(strip_);
    connect(strip_, &TabStrip::tabClicked, this, &PageControl::setCurrentIndex);
    // The strip is moved before the signal goes out, so listeners find tab and page in agreement.
    connect(stack_, &QStackedWidget::currentChanged, this, [this](int index) {
        strip_->setCurrent(index);
        emit currentChanged(index);
    });
}

// In the other order the stack would report page 0 while edges_ is still empty, and setCurrent
// would read past its end.
int PageControl::addTab(QWidget* page, const QString& caption)
{
    // the strip first: the first page becomes current as it joins the stack
    strip_->addTab(caption);
    return stack_->addWidget(page);
}

int PageControl::count() const { return stack_->count(); }

QWidget* PageControl::widget(int index) const { return stack_->widget(index); }

int PageControl::indexOf(QWidget* page) const { return stack_->indexOf(page); }

QString PageControl::tabText(int index) const
{
    return index >= 0 && index < strip_->count() ? strip_->tabText(index) : QString();
}

int PageControl::currentIndex() const { return stack_->currentIndex(); }

QWidget* PageControl::currentWidget() const { return stack_->currentWidget(); }

void PageControl::setCurrentIndex(int index)
{
    if (index >= 0 && index < count())
        stack_->setCurrentIndex(index);
}

// A widget that is no page has index -1, which setCurrentIndex ignores.
void PageControl::setCurrentWidget(QWidget* page) { setCurrentIndex(indexOf(page)); }

void PageControl::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool control = event->modifiers() & Qt::ControlModifier;
    int step = 0;
    // Shift+Tab may arrive as Backtab or as Tab with Shift; both step back.
    if (control && (key == Qt::Key_Backtab || (key == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier)) ||
                    key == Qt::Key_PageUp))
        step = -1;
    else if (control && (key == Qt::Key_Tab || key == Qt::Key_PageDown))
        step = 1;
    if (step == 0 || count() < 2) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Adding count() keeps the sum from going negative: from page 0 of 3 a step back gives (0 - 1
    // + 3) % 3 = 2.
    setCurrentIndex((currentIndex() + step + count()) % count());
}

} // namespace ui
