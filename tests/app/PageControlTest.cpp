/*
 * Drives a ui::PageControl and its tab strip the way a user does, and checks page order,
 * selection, scrolling and keys. The fixture gets the Qt application running first, then builds
 * the control and records the index of each currentChanged signal in a vector. Its helpers add
 * numbered pages and send made-up key and mouse events straight to a widget, so neither focus nor
 * real input is needed. Googletest builds a new fixture for each test, so the control starts
 * without pages.
 */
#include "ui/PageControl.h"

#include "app/AppFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>

#include <vector>

namespace {

class PageControlTest : public ::testing::Test {
protected:
    PageControlTest()
    {
        // Connected before a page exists, so the change to page 0 that the first addTab causes is
        // recorded too.
        QObject::connect(&control, &ui::PageControl::currentChanged, [this](int index) { changes.push_back(index); });
    }

    void addPages(int n)
    {
        for (int i = 0; i < n; ++i)
            control.addTab(new QWidget, QString("Graph:%1").arg(i));
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers, QWidget* to)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(to, &event);
    }

    // x counts from the strip's left edge, y is fixed at 5. No release follows, so the strip has
    // to select on the press alone.
    void click(int x)
    {
        const QPointF at(x, 5);
        QMouseEvent event(QEvent::MouseButtonPress, at, control.tabStrip()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(control.tabStrip(), &event);
    }

    QApplication& app = app::test::qtApp(); // before any widget
    ui::PageControl control;
    std::vector<int> changes;
};

} // namespace

TEST_F(PageControlTest, PagesKeepTheirOrderAndCaptions)
{
    auto* data = new QWidget;
    EXPECT_EQ(control.addTab(data, "Data"), 0);
    EXPECT_EQ(control.addTab(new QWidget, "Notes"), 1);
    EXPECT_EQ(control.count(), 2);
    EXPECT_EQ(control.tabText(1), "Notes");
    EXPECT_EQ(control.tabText(2), "");
    EXPECT_EQ(control.widget(2), nullptr);
    EXPECT_EQ(control.currentIndex(), 0) << "the first page is current as it comes";
    EXPECT_EQ(control.currentWidget(), data);
    EXPECT_NE(data->parentWidget(), nullptr) << "the control took the page";

    control.setCurrentIndex(5);
    control.setCurrentIndex(-1);
    EXPECT_EQ(control.currentIndex(), 0) << "an index outside the pages changes nothing";
    control.setCurrentWidget(control.widget(1));
    // The repeat must stay silent, like the refused 5 and -1 before it: the signals are 0 from the
    // first addTab and 1 from the line above.
    control.setCurrentWidget(control.widget(1));
    EXPECT_EQ(control.currentIndex(), 1);
    EXPECT_EQ(control.tabStrip()->current(), 1);
    EXPECT_EQ(changes, (std::vector<int>{0, 1})) << "one signal per change";
}

TEST_F(PageControlTest, ManyTabsShowOnlyTheFewInViewAndScrollToTheCurrent)
{
    addPages(500);
    control.resize(300, 200);
    control.show();
    ui::TabStrip* strip = control.tabStrip();
    ASSERT_TRUE(strip->scrollsOver());
    EXPECT_TRUE(strip->leftArrow()->isVisible());
    EXPECT_FALSE(strip->leftArrow()->isEnabled());
    EXPECT_TRUE(strip->rightArrow()->isEnabled());
    EXPECT_EQ(strip->firstVisible(), 0);
    EXPECT_GT(strip->endVisible(), 1);
    EXPECT_LT(strip->endVisible(), 10) << "only the tabs that fit are laid out and painted";

    control.setCurrentIndex(400);
    EXPECT_LE(strip->firstVisible(), 400);
    EXPECT_GT(strip->endVisible(), 400);
    EXPECT_GT(strip->firstVisible(), 390);

    strip->leftArrow()->click();
    // Read after the arrow has moved the view; the click at x = 1 then lands on this tab.
    const int first = strip->firstVisible();
    click(1);
    EXPECT_EQ(control.currentIndex(), first) << "a click selects the tab under it";
    EXPECT_EQ(strip->tabAt(-1), -1);
    EXPECT_EQ(strip->tabAt(strip->width() - 1), -1) << "the arrows are no tab";

    control.setCurrentIndex(499);
    strip->rightArrow()->click();
    EXPECT_EQ(strip->endVisible(), 500);
    EXPECT_FALSE(strip->rightArrow()->isEnabled()) << "no scrolling past the last tab";

    // Room for 500 tabs of 200 pixels each, so the arrows go and the view returns to the first
    // tab.
    control.resize(100000, 200);
    QApplication::processEvents();
    EXPECT_FALSE(strip->scrollsOver());
    EXPECT_FALSE(strip->rightArrow()->isVisible());
    EXPECT_EQ(strip->firstVisible(), 0);
}

TEST_F(PageControlTest, KeysMoveBetweenPages)
{
    addPages(4);
    ui::TabStrip* strip = control.tabStrip();
    // The rows build on one another, each starting from the page the last one left: End goes to 3
    // and Right stays there, but Ctrl+Shift+Backtab goes from 0 round to 3, and Ctrl+Tab from 3 to
    // 0.
    struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool onStrip;
        int expected;
    } cases[] = {
        {Qt::Key_Right, Qt::NoModifier, true, 1},
        {Qt::Key_End, Qt::NoModifier, true, 3},
        {Qt::Key_Right, Qt::NoModifier, true, 3},
        {Qt::Key_Left, Qt::NoModifier, true, 2},
        {Qt::Key_Home, Qt::NoModifier, true, 0},
        {Qt::Key_Left, Qt::NoModifier, true, 0},
        {Qt::Key_Tab, Qt::ControlModifier, false, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, false, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, false, 1},
        {Qt::Key_Backtab, Qt::ControlModifier, false, 0},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false, 3}, // wraps round
        {Qt::Key_Tab, Qt::ControlModifier, false, 0},
    };
    for (const auto& c : cases) {
        // The cast gives both branches of the conditional one type, QWidget*.
        press(c.key, c.modifiers, c.onStrip ? static_cast<QWidget*>(strip) : &control);
        EXPECT_EQ(control.currentIndex(), c.expected) << c.key;
    }
    EXPECT_EQ(strip->focusPolicy(), Qt::TabFocus) << "the strip is reached with the Tab key";
}
