/*
 * Checks the layer between the program and Qt: exceptions that become message boxes, signals and
 * worker requests that are carried into the event loop, and drawing through a canvas. The signal
 * and worker tests pump the event loop themselves, since the work they wait for runs only there.
 * The canvas tests draw into a small image in memory and read the pixels back afterwards.
 */
#include "app/AppFixture.h"
#include "library/Kobase.h"
#include "library/Kosync.h"
#include "ui/Guard.h"
#include "ui/GuiPoster.h"
#include "ui/QtCanvas.h"
#include "ui/TermSignals.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace {

using app::test::AppTest;

TEST_F(AppTest, GuardShowsTheTextOfAnEscapingException)
{
    // True means the callable returned. It must add no message, or the count of two below would
    // not hold.
    EXPECT_TRUE(ui::guard([] {}));
    EXPECT_FALSE(ui::guard([] { throw ko::Exception("TFStream::open -> Cannot open file 'x'"); }));
    EXPECT_FALSE(ui::guard([] { throw 42; }));
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].kind, ui::MsgKind::Error);
    EXPECT_EQ(prompts.messages[0].text, "TFStream::open -> Cannot open file 'x'");
    EXPECT_EQ(prompts.messages[1].text, "Unknown error");
}

// Set inside a signal handler, where a volatile sig_atomic_t may be written; at namespace scope
// because std::signal takes a plain function pointer, so the lambda can capture nothing.
volatile std::sig_atomic_t formerHandlerRan = 0;

TEST_F(AppTest, TermSignalsBecomeOneRequestInTheEventLoopAndGiveTheHandlersBack)
{
    auto former = std::signal(SIGTERM, [](int) { formerHandlerRan = 1; });
    int calls = 0;
    {
        ui::TermSignals termSignals([&] {
            // one that arrives during the call is taken after it
            if (++calls == 1)
                std::raise(SIGTERM);
        });
        std::raise(SIGTERM);
        std::raise(SIGINT);
        EXPECT_EQ(calls, 0) << "never from the handler itself";
        ASSERT_TRUE(app::test::pumpUntil([&] { return calls == 2; }));
        // Another pass of the loop, in which a surplus third call would show.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 2) << "two signals before the loop ran make one call";
    }
    EXPECT_EQ(formerHandlerRan, 0);
    std::raise(SIGTERM);
    EXPECT_EQ(formerHandlerRan, 1);
    std::signal(SIGTERM, former);
}

TEST_F(AppTest, WorkerRequestsRunOnTheGuiThreadThroughTheEventLoop)
{
    ui::GuiPoster poster;
    ko::setGuiPoster(&poster);
    ko::initSynchronize();
    std::atomic<int> ran{0};
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            ko::synchronize(
                nullptr,
                [&](ko::TBase*) {
                    ranOn = std::this_thread::get_id();
                    ++ran;
                },
                true);
        done = true;
    });
    // the worker waits in each synchronize until the event loop has run its request
    QElapsedTimer timer;
    timer.start();
    // A plain join here would block for good: the worker waits for requests that only this
    // thread's event loop runs.
    while (!done && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    ko::doneSynchronize();
    ko::setGuiPoster(nullptr);
}

class CanvasTest : public AppTest {
protected:
    // The comma expression whitens the image before the painter opens on it. Members are
    // initialised in declaration order, so image must stay ahead of painter, and painter ahead of
    // canvas.
    CanvasTest() : image(60, 40, QImage::Format_RGB32), painter((image.fill(Qt::white), &image)), canvas(painter)
    {
        painter.setPen(Qt::black);
    }
    // Drops the alpha byte and gives 0xRRGGBB, the reverse of the canvas's colour order: brush
    // 0x0000FF is read back as 0xFF0000.
    QRgb at(int x, int y) const { return image.pixel(x, y) & 0xFFFFFF; }

    QImage image;
    QPainter painter;
    ui::QtCanvas canvas;
};

TEST_F(CanvasTest, ColoursRectanglesAndFrames)
{
    canvas.setBrushColor(0x0000FF); // red in 0x00BBGGRR
    EXPECT_EQ(canvas.brushColor(), 0x0000FFu);
    canvas.fillRect({2, 2, 10, 10});
    canvas.setBrushColor(0xFF0000); // blue
    canvas.frameRect({20, 2, 30, 12});
    canvas.fillRect({40, 40, 30, 30}); // empty: nothing
    painter.end();
    EXPECT_EQ(at(2, 2), 0xFF0000u);
    EXPECT_EQ(at(9, 9), 0xFF0000u);
    EXPECT_EQ(at(10, 10), 0xFFFFFFu); // right and bottom are exclusive
    EXPECT_EQ(at(20, 2), 0x0000FFu);
    EXPECT_EQ(at(29, 11), 0x0000FFu);
    EXPECT_EQ(at(25, 11), 0x0000FFu);
    EXPECT_EQ(at(25, 6), 0xFFFFFFu); // a frame only
    EXPECT_EQ(at(30, 12), 0xFFFFFFu);
}

TEST_F(CanvasTest, TextTopLeftAtThePointAndClipped)
{
    canvas.setFontSize(10);
    EXPECT_EQ(canvas.fontSize(), 10);
    EXPECT_GT(canvas.textWidth("WWW"), canvas.textWidth("W"));
    int height = canvas.textHeight("W");
    EXPECT_GT(height, 8);
    canvas.setBrushColor(0x00FF00);
    canvas.textRect({5, 5, 25, 5 + height}, 5, 5, "WWWWWWWW");
    painter.end();
    int top = -1, bottom = -1, right = -1;
    // Letters are told by their grey value: black gives 0, the green brush 127 and white 255, so
    // below 60 there is only text. Rows run downwards, so the first hit sets top and the last one
    // bottom.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 60) {
                if (top < 0)
                    top = y;
                bottom = y;
                right = std::max(right, x);
            }
    ASSERT_GE(top, 0) << "no text drawn";
    EXPECT_GE(top, 5); // nothing above the given top
    EXPECT_LT(top, 5 + height / 2);
    EXPECT_LT(bottom, 5 + height);
    EXPECT_LT(right, 25);            // clipped to the rectangle
    EXPECT_EQ(at(5, 5), 0x00FF00u);  // the clip filled with the brush
    EXPECT_EQ(at(30, 8), 0xFFFFFFu); // and nothing beyond it
}

} // namespace
