// The main and the online window on the screen they are given, their frames included. ctest runs these
// on the default screen and again on small ones at the scales 1 and 1.5 (tests/CMakeLists.txt).
#include "app/AppFixture.h"
#include "app/Wsmain.h"
#include "app/online/Wsonlineform.h"
#include "library/IniRegistry.h"
#include "support/FakeOnlinePort.h"
#include "ui/WindowPlace.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>

#include <climits>
#include <sstream>

namespace {

using test::bytes;
using test::z;

std::string text(const QRect& r)
{
    std::ostringstream out;
    out << r.left() << "," << r.top() << " " << r.width() << "x" << r.height();
    return out.str();
}

// Leaves out panels and docks, and is read anew at each call, as the screen differs between the
// ctest runs.
QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// the frame as the window system gives it, once the show is through
void expectWithinScreen(const QWidget& window)
{
    // Without this the frame may not be known yet. The ASSERT below leaves this helper only; the
    // calling test goes on.
    QApplication::processEvents();
    ASSERT_TRUE(window.isVisible());
    EXPECT_TRUE(area().contains(window.frameGeometry()))
        << "frame " << text(window.frameGeometry()) << " on " << text(area());
}

TEST(PlacementRules, AFrameIsMovedTheLeastAndNoLargerThanTheArea)
{
    // It covers x 0 to 1023 and y 20 to 599. A 400x300 frame thus gets at most left 1024 - 400 =
    // 624 and top 20 + 580 - 300 = 300; a frame wider than 1024 is cut to that width and put at
    // left 0, its top kept.
    const QRect workArea(0, 20, 1024, 580); // below a panel at the top
    const struct {
        const char* name;
        QRect frame, fitted;
    } cases[] = {
        {"inside", {100, 100, 400, 300}, {100, 100, 400, 300}},
        {"over the right and the bottom", {900, 500, 400, 300}, {624, 300, 400, 300}},
        {"over the left and the top", {-50, -10, 400, 300}, {0, 20, 400, 300}},
        {"far beyond", {5000, 4000, 400, 300}, {624, 300, 400, 300}},
        {"too wide", {300, 100, 2000, 300}, {0, 100, 1024, 300}},
        {"larger every way", {-100, -100, 3000, 2000}, workArea},
        {"the area itself", workArea, workArea},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::fitInside(c.frame, workArea), c.fitted) << c.name;
}

TEST(PlacementRules, FrameMarginsAreTheWindowsOwnOrItsParentsOrTheAllowance)
{
    // A plain TEST has no fixture to start the application, and a QWidget can't be made without
    // one.
    app::test::qtApp();
    QWidget main;
    EXPECT_EQ(ui::frameMargins(main), ui::kFrameAllowance) << "not shown";
    main.setGeometry(QRect(area().topLeft() + QPoint(50, 50), QSize(300, 200)));
    main.show();
    QApplication::processEvents();
    const QRect f = main.frameGeometry(), g = main.geometry();
    // QRect::right() is left + width - 1, but the same 1 is taken from both rectangles and cancels
    // out, as with bottom().
    const QMargins own(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    ASSERT_FALSE(own.isNull()) << "the platform gives frames";
    EXPECT_EQ(ui::frameMargins(main), own);
    QWidget tool(&main, Qt::Tool);
    EXPECT_EQ(ui::frameMargins(tool), own) << "the parent's until its own is known";
}

class Placement : public app::test::AppTest {
protected:
    // left and top place the frame, width and height size the client area within it. Call it
    // before the TfmMain is made, which takes its place from these settings.
    void remember(int left, int top, int width, int height)
    {
        ko::platform::IniRegistry settings;
        settings.writeInteger("Window", "Left", left);
        settings.writeInteger("Window", "Top", top);
        settings.writeInteger("Window", "Width", width);
        settings.writeInteger("Window", "Height", height);
    }
};

TEST_F(Placement, TheFirstWindowFitsTheScreenWithItsFrame)
{
    TfmMain window;
    const QSize design(800, 600 + window.menuBar()->sizeHint().height());
    // before the show, with room for a frame as yet unknown
    EXPECT_TRUE(area().contains(QRect(window.pos(), window.size().grownBy(ui::kFrameAllowance))))
        << text(window.geometry());
    window.show();
    expectWithinScreen(window);
    // boundedTo takes the smaller width and the smaller height independently, so a low but wide
    // screen cuts the height alone.
    EXPECT_EQ(window.size(), design.boundedTo(area().size().shrunkBy(ui::kFrameAllowance)));
    // The place was chosen before the real frame was known, so its middle may be off by up to the
    // left allowance.
    EXPECT_NEAR(window.frameGeometry().center().x(), area().center().x(), ui::kFrameAllowance.left());
    EXPECT_TRUE(window.StatusBar->isVisible());
}

TEST_F(Placement, ARememberedPlaceIsKeptWhereItFitsAndFittedWhereNot)
{
    const QRect a = area();
    // The 300 client rows that start at a.bottom() - 280 end at a.bottom() + 19, past the screen
    // even before a frame is added. In the last case top + height is more than an int holds, so
    // the fitting has to cope with sums beyond that range.
    const struct {
        const char* name;
        int left, top, width, height; // the frame's top-left, the client size
        bool keepsPlace;              // at the remembered top-left
        bool keepsSize;               // the remembered client size
    } cases[] = {
        {"inside", a.left() + 30, a.top() + 20, 400, 300, true, true},
        {"larger than the screen", a.left() - 40, a.top() - 30, 2 * a.width(), 2 * a.height(), false, false},
        {"right of and below the screen", a.right() + 500, a.bottom() + 400, 400, 300, false, true},
        {"left of and above the screen", a.left() - 3000, a.top() - 2000, 400, 300, false, true},
        {"past the bottom by its status bar", a.left() + 10, a.bottom() - 280, 400, 300, false, true},
        {"beyond any screen", INT_MIN, INT_MAX, INT_MAX, INT_MAX, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remember(c.left, c.top, c.width, c.height);
        TfmMain window;
        window.show();
        expectWithinScreen(window);
        if (c.keepsPlace) {
            EXPECT_EQ(window.pos(), QPoint(c.left, c.top));
        }
        if (c.keepsSize) {
            EXPECT_EQ(window.size(), QSize(c.width, c.height));
        }
    }
}

TEST_F(Placement, TheCloseRemembersThePlaceTheNextStartTakes)
{
    const QPoint place = area().topLeft() + QPoint(25, 15);
    {
        // The block destroys this window before the next one is made, so the place can only come
        // through the settings.
        TfmMain window;
        window.show();
        QApplication::processEvents();
        window.move(place);
        window.resize(500, 350);
        QApplication::processEvents();
        ASSERT_TRUE(window.close());
    }
    TfmMain next;
    next.show();
    expectWithinScreen(next);
    EXPECT_EQ(next.pos(), place);
    EXPECT_EQ(next.size(), QSize(500, 350));
}

// Thirty protocols make the tallest tab the window can have; docked at the bottom of a main window that
// fills the screen, it still opens whole on the screen.
TEST_F(Placement, TheOnlineWindowOpensWithinTheScreen)
{
    TfmMain window;
    window.show();
    QApplication::processEvents();
    test::FakeOnlinePort port;
    std::string protocols;
    // Runs from 'A' (65) to '^' (94), past 'Z' (90), which gives thirty different letters.
    for (char letter = 'A'; letter < 'A' + 30; ++letter)
        protocols += letter + z(std::string("Protocol ") + letter);
    // Both replies must be in the port before UpdateControls() asks for them.
    port.reply(bytes({'D', 'I', 0}), bytes({1, 0, 1}) + "LE" + z("LED") + z("On") + z("Off") + bytes({0}));
    port.reply(bytes({'G', 'P', 0}), protocols + bytes({0}));
    auto* form = new verdolux::TFormOnLine(&window);
    // The test deletes the form itself, so a close must not do it first.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->setSerial(&port);
    form->setDockMode(1);
    EXPECT_TRUE(form->UpdateControls());
    expectWithinScreen(*form);
    form->PgCtrl->setCurrentIndex(1); // the protocols
    expectWithinScreen(*form);
    // The form goes before the port, a local whose address it was given, and before the window,
    // its parent.
    delete form;
    verdolux::TCommandSender::finishHandedOn(); // before the port goes
}

} // namespace
