/*
 * Tests the document window by itself: a record is built from a device image, a TVerdoluxForm16 is
 * opened on it, and its handlers are called directly or reached through Qt events. Window and
 * record share their state, so an edit in the grid or the notes lands in the record, sets its
 * modified flag and is what saving writes. The tests therefore look at both sides: datasets, grid
 * cells and chart tabs in the window, bytes and reference counts on the record. The class factory,
 * the scroll offset of the value row and fmGeneral outlive a single window and have to be put back
 * between tests.
 */
#include "app/Frgraf.h"
#include "app/Wsdata.h"
#include "app/Wsexport16.h"
#include "app/Wsgeneral.h"
#include "app/Wsverdoluxform16.h"

#include "dataset/koLuxData.h"
#include "document/Kovlrecord.h"
#include "library/Kofactory.h"
#include "library/Kostream.h"
#include "support/Files.h"
#include "support/TempFolder.h"
#include "tools/devsim/DemoImage.h"
#include "tools/devsim/ImageBuilder.h"
#include "ui/QtCanvas.h"

#include "app/AppFixture.h"

#include <gtest/gtest.h>

#include "ui/PageControl.h"
#include "ui/StringGrid.h"
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <filesystem>

using namespace verdolux;
using app::test::gridRow;
using vltest::ImageBuilder;

namespace {

// Qt needs its application object before the first widget is made.
void ensureApp() { app::test::qtApp(); }

// The returned reference has to stay alive in the test, because the forms and several checks use
// the plain pointer taken from it.
ko::Ref<TVlData> record16(const ImageBuilder& image)
{
    return ko::Ref<TVlData>(new TVerdoluxRecord16(image.bytes, nullptr));
}

// A record whose image the parser rejects; a new record would already reject it while it is built.
ko::Ref<TVlData> rejectedRecord()
{
    ImageBuilder good, bad;
    good.time(2024, 6, 1, 8, 0, 0);
    // The bad id follows a valid time record and a valid Fo item, so the parser fails after part
    // of the image has already been read. That is the case in which a careless merge would leave
    // half of the data behind.
    bad.time(2024, 6, 1, 8, 0, 0).fo(1, 1).id(0xEE);
    ko::Ref<TVlData> record = record16(good);
    // Exchanging the bytes after construction goes round the check in the constructor, so the
    // failure comes only when a window reads the record.
    record->data = bad.bytes;
    return record;
}

ImageBuilder threeMeasurements()
{
    ImageBuilder b;
    // The second time record carries a Qy item and the last one nothing at all, so a dataset
    // without items is covered too.
    b.time(2024, 5, 1, 10, 0, 0).ft(100, 10).time(2024, 5, 1, 10, 5, 0).qy(10, 1, 20, 2).time(2024, 5, 1, 10, 9, 7);
    return b;
}

class DocumentWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        // The offset is shared by all windows, so a drag made in one test would otherwise shift
        // the value row in the next.
        setValueScrollOffset(0);
        ko::initFactory();
        try {
            registerRecordClasses();
        } catch (const ko::Exception&) {
            // someone else holds the factory with the classes in it
        }
    }
    void TearDown() override { ko::doneFactory(); }
    // The folder has to be declared before the two variables below, because their initialisers use
    // its path. Members are destroyed in reverse order, so the folder also outlives them.
    ko::test::TempFolder folder;
    // The XDG variables name the places for per-user state and settings. Pointing them into the
    // test folder keeps the user's own files out of the test.
    ko::test::ScopedEnv state{"XDG_STATE_HOME", folder.path().c_str()};
    ko::test::ScopedEnv config{"XDG_CONFIG_HOME", folder.path().c_str()};
};

// One protocol run per measurement, each with a one-point curve (1 us, 8).
ImageBuilder protocolRuns(const std::vector<std::string>& names)
{
    ImageBuilder b;
    int minute = 0;
    // Each run gets its own minute, 11:00, 11:01 and so on, since tab and legend captions show the
    // time and have to differ. The minute is not carried over, so at most 60 names fit.
    for (const std::string& name : names)
        b.time(2024, 5, 1, 11, minute++, 0).protocol(name, {9, 0, 0}).fixed(132, {0, 9, 0, 1});
    return b;
}

// A measurement of every kind the device records, at values as wide as their fields take, then a
// protocol run: the tallest and widest value cells a document can hold.
ImageBuilder allKinds()
{
    // The fit test covers only the item kinds listed here, so a new kind of item has to be added
    // for its cell to be checked. The time record at the end has no items and makes an empty
    // dataset.
    ImageBuilder b;
    b.time(2026, 12, 28, 23, 59, 58)
        .fo(65535, 65535)
        .ft(65535, 65535)
        .qy(65535, 1, 65535, 1)
        .fo32(4000000000u, 90000)
        .ft32(4000000000u, 90000)
        .qy32(4000000000u, 1, 4000000000u, 1)
        .pri(65535, 65535)
        .ndvi(65535, 65535)
        .led4(65535, 65535, 65535, 65535)
        .gfp(-2000000000)
        .od(32, 4000000000u, 4000000000u, 4000000000u)
        .od(33, 4000000000u, 4000000000u, 4000000000u)
        .alai(22, 65535, 65535, 90, 4000000000u)
        .bwi(3, 4000000000u, 4000000000u, 4000000000u)
        .sensor(48, -12345.678f)
        .sensor(49, 12345.678f)
        .sensor(50, 100.0f)
        .sensor(51, 12345.678f)
        .sensor(52, -12345.678f)
        .par(65535)
        .par(66, 65535, 65535, 65535)
        .gps(179, 59, 9999, true, 89, 59, 9999, true)
        .light(2, 65535, 100, 4000000000u)
        .time(2026, 12, 28, 23, 59, 59)
        .protocol("OJIP with a long name", {9, 0, 0})
        .fixed(132, {0, 9, 0, 1})
        .time(2026, 12, 28, 23, 59, 59);
    return b;
}

// A measuring canvas that also notes every text that leaves its clip rectangle or the cell, and every
// overflow marker: what a painted cell would cut.
class CutFinder : public ui::MeasureCanvas {
public:
    using MeasureCanvas::MeasureCanvas;
    // Has to be set before drawing. With the empty default rectangle every clip rectangle of
    // normal size would be reported as leaving the cell.
    ko::TRect cell{};
    std::vector<std::string> cuts;
    void textRect(const ko::TRect& rect, int x, int y, const std::string& text) override
    {
        // The base class still measures the text, so drawing goes on as it would on a plain
        // measuring canvas.
        MeasureCanvas::textRect(rect, x, y, text);
        // The right edge comes from the measured width. A text 20 pixels wide drawn at x = 110
        // ends at 130, and is noted if its clip rectangle ends at 120.
        const int right = x + textWidth(text);
        // The overflow marker counts as a cut wherever it stands, because it means the painter ran
        // out of room. Otherwise the text is checked sideways against its clip rectangle, and the
        // rectangle against the cell on all four sides.
        if (text == " . . . " || x < rect.Left || right > rect.Right || rect.Left < cell.Left ||
            rect.Right > cell.Right || rect.Top < cell.Top || rect.Bottom > cell.Bottom)
            cuts.push_back("'" + text + "' at " + std::to_string(x) + ".." + std::to_string(right) + " in " +
                           std::to_string(rect.Left) + "," + std::to_string(rect.Top) + "," +
                           std::to_string(rect.Right) + "," + std::to_string(rect.Bottom));
    }
};

std::vector<std::string> tabCaptions(ui::PageControl* tabs)
{
    std::vector<std::string> out;
    for (int i = 0; i < tabs->count(); ++i)
        out.push_back(tabs->tabText(i).toStdString());
    return out;
}

} // namespace

TEST_F(DocumentWindow, OneDatasetPerTimeRecordWithItsGridColumn)
{
    ko::Ref<TVlData> record = record16(threeMeasurements());
    TVerdoluxForm16 form(nullptr, record.get());
    const auto& datasets = form.datasetList();
    ASSERT_EQ(datasets.size(), 3u);
    // Dataset i carries index i and is shown in grid column i + 1, because column 0 holds the row
    // headings.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(datasets[size_t(i)]->desc->index, i);
    EXPECT_EQ(datasets[0]->typeName(), "Ft");
    EXPECT_TRUE(datasets[2]->isEmpty()) << "a time record without items still makes a dataset";

    ui::StringGrid* grid = form.grid();
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(gridRow(grid, 0), (std::vector<std::string>{"Index", "1", "2", "3"}));
    EXPECT_EQ(gridRow(grid, 1),
              (std::vector<std::string>{"Time", "10:00:00  1.5.2024", "10:05:00  1.5.2024", "10:09:07  1.5.2024"}));
    EXPECT_EQ(grid->text(2, 0), "Value");
    EXPECT_EQ(grid->text(3, 0), "Description");
    EXPECT_GE(grid->columnWidth(1), 120) << "never narrower than 120 pixels";
    EXPECT_FALSE(form.isModified());
    // The window works on the very record it was given and not on a copy, so changes made through
    // either are seen by both.
    EXPECT_EQ(form.getData(), record.get());
}

TEST_F(DocumentWindow, EveryTextAndEveryItemFitsItsCellAtTheGridsFont)
{
    struct Image {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // The first image pushes the values to the limits of their fields, the second is the demo
    // image of the device simulator.
    const Image images[] = {{"all kinds", allKinds().bytes}, {"demo", verdolux::devsim::demoImage()}};
    for (const Image& image : images) {
        SCOPED_TRACE(image.name);
        // The builder only carries the finished bytes, because record16 takes a builder.
        ImageBuilder b;
        b.bytes = image.bytes;
        ko::Ref<TVlData> record = record16(b);
        TVerdoluxForm16 form(nullptr, record.get());
        form.resize(1270, 880);
        form.show();
        // Showing the window and letting the pending events run gives the viewport its real size,
        // on which the column fitting and the scroll ranges depend.
        QApplication::processEvents();
        ui::StringGrid* grid = form.grid();
        QWidget* viewport = grid->viewport();
        const QFontMetrics metrics(viewport->font(), viewport);
        ASSERT_GT(grid->columnCount(), 2);
        for (int row = 0; row < grid->rowCount(); ++row)
            EXPECT_LE(metrics.horizontalAdvance(grid->text(row, 0)), grid->columnWidth(0)) << row;
        for (int column = 1; column < grid->columnCount(); ++column) {
            SCOPED_TRACE(column);
            // a column is fitted once it comes into view
            grid->scrollTo(grid->model()->index(2, column));
            // Height and width are read only after scrolling, because bringing the column into
            // view may change both.
            const int valueHeight = grid->rowHeight(2);
            const int width = grid->columnWidth(column);
            EXPECT_GE(width, 120);
            // The text needs the margin on both sides, so it is added twice to the advance width.
            EXPECT_LE(metrics.horizontalAdvance(grid->text(1, column)) + 2 * ui::MeasureCanvas::kMargin, width)
                << grid->text(1, column).toStdString();
            CutFinder canvas(viewport->font(), viewport);
            canvas.cell = {0, 0, width, valueHeight};
            // Paints the value cell through the window's own drawing handler, with the cell's
            // current size as the limit. Any text that does not fit is then listed in cuts.
            form.GridDrawCell(canvas, column, 2, canvas.cell, false);
            EXPECT_EQ(canvas.cuts, std::vector<std::string>{});
        }
        // the grid scrolls far enough to show the whole value row and the descriptions under it
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        // At the end of the scroll range the lower edge of the description row must lie inside the
        // viewport. Going back to 0 must show the first row at the top again.
        EXPECT_LE(grid->rowViewportPosition(3) + grid->rowHeight(3), viewport->height());
        grid->verticalScrollBar()->setValue(0);
        EXPECT_EQ(grid->rowViewportPosition(0), 0);
    }
}

// Columns out of view are fitted when they come into view: a long document opens without measuring them.
TEST_F(DocumentWindow, AColumnOutOfViewIsFittedWhenItComesIntoView)
{
    // 60 narrow Fo measurements push the wide light item far out of view. With it there are 61
    // datasets, and the heading column makes 62 columns, so the last index is 61.
    ImageBuilder b;
    for (int i = 0; i < 60; ++i)
        b.time(2026, 1, 1, 10, i, 0).fo(1, 2);
    b.time(2026, 12, 28, 23, 59, 58).light(2, 65535, 100, 4000000000u);
    ko::Ref<TVlData> record = record16(b);
    TVerdoluxForm16 form(nullptr, record.get());
    form.resize(1270, 880);
    form.show();
    QApplication::processEvents();
    ui::StringGrid* grid = form.grid();
    const int last = grid->columnCount() - 1;
    ASSERT_EQ(last, 61);
    grid->scrollTo(grid->model()->index(2, last));
    // Lets the events caused by scrolling run before the size of the column is read.
    QApplication::processEvents();
    CutFinder canvas(grid->viewport()->font(), grid->viewport());
    canvas.cell = {0, 0, grid->columnWidth(last), grid->rowHeight(2)};
    form.GridDrawCell(canvas, last, 2, canvas.cell, false);
    EXPECT_EQ(canvas.cuts, std::vector<std::string>{});
    EXPECT_GT(grid->columnWidth(last), grid->columnWidth(1)) << "the light item needs more than a Fo reading";
}

TEST_F(DocumentWindow, ItemsBeforeTheFirstTimeRecordAreDropped)
{
    ImageBuilder b;
    // The Ft item and the block come before any time record and have no dataset to join. Only the
    // Fo item after the time record is kept.
    b.ft(1, 2).block(8, {1, 2}).time(2024, 5, 1, 10, 0, 0).fo(5, 6);
    ko::Ref<TVlData> record = record16(b);
    TVerdoluxForm16 form(nullptr, record.get());
    ASSERT_EQ(form.datasetList().size(), 1u);
    EXPECT_EQ(form.datasetList()[0]->typeName(), "Fo");
    EXPECT_EQ(form.datasetList()[0]->items.size(), 1u);
}

TEST_F(DocumentWindow, AnImageTheParserRejectsOpensNoWindowAndKeepsTheCallersReference)
{
    ko::Ref<TVlData> record = rejectedRecord();
    // The test's Ref holds one reference and this adds a second. The release below returns what is
    // left, so 1 proves that the failed constructor kept none, while a leaked one would give 2.
    record->addRef();
    EXPECT_THROW(TVerdoluxForm16(nullptr, record.get()), ko::Exception);
    EXPECT_EQ(record->release(), 1) << "the window took no reference";
}

TEST_F(DocumentWindow, JsonIsTheArrayOfTheDatasetObjects)
{
    ko::Ref<TVlData> record = record16(threeMeasurements());
    TVerdoluxForm16 form(nullptr, record.get());
    // The expected text is put together from the datasets one by one, with a separator before each
    // except the first.
    JSON json;
    std::string expected = json.beginArray();
    const auto& datasets = form.datasetList();
    for (size_t i = 0; i < datasets.size(); ++i)
        expected += (i ? JSON::separator() : "") + datasets[i]->toJson(json);
    expected += json.endArray();
    EXPECT_EQ(app::test::jsonOf(form), expected);
    EXPECT_NE(expected.find("\"Ft\""), std::string::npos);

    // An image without data must still give a valid array, just the opening and closing parts.
    ko::Ref<TVlData> empty = record16(ImageBuilder());
    TVerdoluxForm16 none(nullptr, empty.get());
    JSON j;
    EXPECT_EQ(app::test::jsonOf(none), j.beginArray() + j.endArray());
}

TEST_F(DocumentWindow, SaveWritesTheObjectFileAndLoadingItGivesTheSameDocument)
{
    ko::Ref<TVlData> record = record16(threeMeasurements());
    // The flag is set first so that the check after saving shows that saveToFile clears it.
    record->modified = true;
    TVerdoluxForm16 form(nullptr, record.get());
    // The cell is given as row 3, column 2, but the edit handler below takes the column first and
    // the row second. Both calls mean the description of the second dataset.
    form.grid()->setCurrentCell(3, 2);
    form.GridSetEditText(2, 3, "leaf 2");
    form.notes()->setPlainText("sunny");
    const std::string path = folder / "doc.dat";
    form.saveToFile(path);
    EXPECT_FALSE(form.isModified());

    // The expected file is the class name followed by the record's own content, written by the
    // same functions into memory.
    ko::TMStream expected;
    ko::writeClassName(expected, *record);
    record->write(expected);
    const std::string bytes = vltest::readFile(path);
    EXPECT_EQ(bytes, std::string(expected.data, size_t(expected.size())));
    EXPECT_EQ(bytes.substr(0, 18), std::string("TVerdoluxRecord16\0", 18));

    // Loading reads the class name and makes the object through the factory, so it works only with
    // the record classes registered in SetUp.
    ko::TFStream in(path, "rb");
    ko::Ref<ko::TBase> loaded(ko::TStream::loadObject(in));
    // This plain pointer is valid only as long as the reference in loaded, or the window opened on
    // it, holds the record.
    auto* back = loaded->as<TVlData>();
    TData factory(nullptr, folder.path());
    std::unique_ptr<TDataForm> reopened(factory.createForm(back));
    auto* again = dynamic_cast<TVerdoluxForm16*>(reopened.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getData(), back) << "already of the newest generation";
    EXPECT_EQ(app::test::jsonOf(*again), app::test::jsonOf(form));
    EXPECT_EQ(again->datasetList()[1]->description(), "leaf 2");
    EXPECT_EQ(again->notes()->toPlainText(), "sunny");
    EXPECT_FALSE(again->isModified());
}

TEST_F(DocumentWindow, SavingToAFolderThatIsMissingRaisesAndKeepsTheFlag)
{
    ko::Ref<TVlData> record = record16(threeMeasurements());
    record->modified = true;
    TVerdoluxForm16 form(nullptr, record.get());
    // The document must stay modified after a failed save, or closing it later would drop the
    // changes without a question.
    EXPECT_THROW(form.saveToFile(folder / "missing/doc.dat"), ko::Exception);
    EXPECT_TRUE(form.isModified());
}

TEST_F(DocumentWindow, EditingDescriptionsAndNotesMarksTheDocumentModified)
{
    ko::Ref<TVlData> record = record16(threeMeasurements());
    TVerdoluxForm16 form(nullptr, record.get());
    EXPECT_EQ(form.GridGetEditText(1, 3), "");
    // Row 2 is the value row, and column 9 lies beyond the three datasets. Both edits must be
    // ignored without setting the flag.
    form.GridSetEditText(1, 2, "ignored: not the description row");
    form.GridSetEditText(9, 3, "ignored: no dataset");
    EXPECT_FALSE(form.isModified());
    form.GridSetEditText(1, 3, "north");
    EXPECT_EQ(form.GridGetEditText(1, 3), "north");
    EXPECT_TRUE(form.isModified());

    // The window reports the flag of its record, so clearing it here starts the check of the notes
    // from an unmodified document.
    record->modified = false;
    form.notes()->setPlainText("");
    EXPECT_FALSE(form.isModified()) << "the same text changes nothing";
    form.notes()->setPlainText("windy");
    EXPECT_TRUE(form.isModified());
    EXPECT_EQ(record->as<TVerdoluxRecord16>()->note, "windy");
}

// A click on a description cell opens its editor once the double-click interval has passed; a key typed
// before then opens it at once and is its first character.
TEST_F(DocumentWindow, TheDescriptionEditorKeepsAKeyTypedBeforeTheDoubleClickIntervalEnds)
{
    // The record counts datasets from 0, so index 1 is the text shown in grid column 2. The flag
    // is cleared afterwards so that only the typed key can set it.
    ko::Ref<TVlData> record = record16(threeMeasurements());
    record->as<TVerdoluxRecord16>()->setDescription(1, "leaf");
    record->modified = false;
    // The first pass types at once, the second waits for the interval. Each opens its own window
    // on the same record.
    for (bool typeAtOnce : {true, false}) {
        SCOPED_TRACE(typeAtOnce);
        TVerdoluxForm16 form(nullptr, record.get());
        form.resize(600, 400);
        form.show();
        QApplication::processEvents();
        ui::StringGrid* grid = form.grid();
        const QPoint at = grid->visualRect(grid->model()->index(3, 2)).center();
        // A full click is sent by hand. The release event names the left button as the one that
        // changed but reports no button as still held, as Qt does for a real click.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid->viewport(), &event);
        }
        // Searched anew at each use, because the editor exists only while the cell is being
        // edited.
        auto editor = [&] { return grid->viewport()->findChild<QLineEdit*>(); };
        if (typeAtOnce) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, "n");
            // The key goes to the grid and not to an editor, since at this moment none is open.
            QApplication::sendEvent(grid, &key);
            ASSERT_NE(editor(), nullptr) << "the key opened the editor";
            EXPECT_EQ(editor()->text(), "n");
            // The character has already reached the dataset while the editor is still open, so
            // nothing is lost if the edit is not finished.
            EXPECT_EQ(form.datasetList()[1]->description(), "n");
            EXPECT_TRUE(form.isModified());
        } else {
            EXPECT_EQ(editor(), nullptr) << "not before the interval";
            // Runs the event loop until the interval has passed and the editor is visible. It then
            // shows the stored text, not a typed one.
            ASSERT_TRUE(app::test::pumpUntil([&] { return editor() && editor()->isVisible(); }));
            EXPECT_EQ(editor()->text(), "leaf");
        }
        // The record is shared by both passes, so the text and the flag are put back for the next
        // one.
        record->as<TVerdoluxRecord16>()->setDescription(1, "leaf");
        record->modified = false;
    }
}

TEST_F(DocumentWindow, DraggingTheGridScrollsTheSharedValueRowOffset)
{
    ko::Ref<TVlData> record = record16(threeMeasurements());
    TVerdoluxForm16 form(nullptr, record.get());
    form.GridMouseDown(Qt::LeftButton, 50, 100);
    // Dragging up from y = 100 to y = 60 moves the content by 100 - 60 = 40.
    form.GridMouseMove(Qt::LeftButton, 50, 60);
    EXPECT_EQ(valueScrollOffset(), 40);
    form.GridMouseUp(50, 60);
    form.GridMouseMove(Qt::LeftButton, 50, 0);
    EXPECT_EQ(valueScrollOffset(), 40) << "no drag after the button went up";

    // A second window starts from the shared offset of 40. Pressing at 10 and releasing at 200
    // would give 40 + 10 - 200 = -150, which is held at 0. No move is sent in between, so the
    // release itself has to apply the last position.
    TVerdoluxForm16 other(nullptr, record.get());
    other.GridMouseDown(Qt::LeftButton, 0, 10);
    other.GridMouseUp(0, 200);
    EXPECT_EQ(valueScrollOffset(), 0) << "never below 0";
}

TEST_F(DocumentWindow, MergeAppendsDatasetsOrLeavesTheDocumentAsItWas)
{
    ko::Ref<TVlData> record = record16(threeMeasurements());
    TVerdoluxForm16 form(nullptr, record.get());
    form.GridSetEditText(1, 3, "first");
    const std::string before = app::test::jsonOf(form);
    // The record's bytes are kept from before the merge, so that a rejected one can be shown to
    // leave no trace in the record, the datasets or the grid.
    ko::TMStream saved;
    record->write(saved);
    const std::string savedBefore(saved.data, size_t(saved.size()));

    ko::Ref<TVlData> rejected = rejectedRecord();
    // The failure must be all or nothing: although the image starts with a valid measurement, not
    // even that one may be added.
    EXPECT_THROW(form.addData(rejected.get()), ko::Exception);
    ko::TMStream after;
    record->write(after);
    EXPECT_EQ(std::string(after.data, size_t(after.size())), savedBefore);
    EXPECT_EQ(app::test::jsonOf(form), before);
    EXPECT_EQ(form.grid()->columnCount(), 4);

    ImageBuilder more;
    more.time(2024, 6, 1, 8, 0, 0).fo(7, 8).time(2024, 6, 1, 8, 1, 0).ft(3, 4);
    ko::Ref<TVlData> added = record16(more);
    // The two new datasets follow the three old ones, so they get the indexes 3 and 4 and the grid
    // columns 4 and 5. With the heading column that makes 6 columns.
    EXPECT_TRUE(form.addData(added.get()));
    ASSERT_EQ(form.datasetList().size(), 5u);
    EXPECT_EQ(form.datasetList()[3]->desc->index, 3);
    EXPECT_EQ(form.datasetList()[4]->typeName(), "Ft");
    EXPECT_EQ(form.datasetList()[0]->description(), "first");
    EXPECT_EQ(form.grid()->columnCount(), 6);
    EXPECT_EQ(form.grid()->text(0, 5), "5");
    // The same count as before: a result of 1 leaves only the test's own reference.
    added->addRef();
    EXPECT_EQ(added->release(), 1) << "the window keeps no reference on the merged record";
}

TEST_F(DocumentWindow, GpsTrackPositionsDatasetsWithoutOne)
{
    ImageBuilder b;
    b.time(2024, 5, 1, 10, 0, 0).ft(1, 2).time(2024, 5, 1, 14, 0, 0).ft(1, 2);
    // The position follows the second time record and therefore belongs to the measurement at
    // 14:00. The one at 10:00 has none.
    b.gps(16, 22, 5000, false, 48, 8, 2500, false);
    ko::Ref<TVlData> record = record16(b);
    TVerdoluxForm16 form(nullptr, record.get());
    ASSERT_NE(form.datasetList()[1]->findItem<TGPSdata>(), nullptr);
    EXPECT_EQ(form.datasetList()[0]->findItem<TGPSdata>(), nullptr);

    TGPSData empty;
    // An empty track is accepted as a success but must not mark the document as modified.
    EXPECT_TRUE(form.attachGPS(&empty));
    EXPECT_FALSE(form.isModified()) << "an empty track merges nothing";

    TGPSData track;
    TGPSData::DATA fix;
    // The fix is 45 seconds later than the first measurement, so the position has to be assigned
    // without the times being equal.
    fix.time = vltest::packTime(2024, 5, 1, 10, 0, 45);
    fix.latitude = {49, 1.5, 'N'};
    fix.longitude = {17, 2.5, 'E'};
    track.insert(fix);
    EXPECT_TRUE(form.attachGPS(&track));
    EXPECT_TRUE(form.isModified());
    TGPSdata* gps = form.datasetList()[0]->findItem<TGPSdata>();
    ASSERT_NE(gps, nullptr);
    EXPECT_EQ(gps->longitude.degrees, 17);
    EXPECT_EQ(gps->latitude.degrees, 49);
    // The two items are the Ft reading and the position from the device. A third would mean that
    // the track had added its own.
    EXPECT_EQ(form.datasetList()[1]->items.size(), 2u) << "a dataset with a position keeps its own";
    EXPECT_EQ(form.gpsTrack()->points.size(), 1u);
}

TEST_F(DocumentWindow, FactoryTitlesWindowsAndConvertsOlderRecords)
{
    TData factory(nullptr, folder.path());
    ImageBuilder image = threeMeasurements();
    ko::Ref<TVlData> r16 = record16(image);
    std::unique_ptr<TDataForm> first(factory.createForm(r16.get()));
    std::unique_ptr<TDataForm> second(factory.createForm(r16.get()));
    EXPECT_EQ(first->windowTitle(), "Untitled - 1");
    EXPECT_EQ(second->windowTitle(), "Untitled - 2");
    // Closing a window does not free its number, so the next one is called 3 and not 1.
    first.reset();

    ko::Ref<TVlData> r13(new TVerdoluxRecord13(image.bytes, nullptr));
    // The flag is cleared before the conversion, so the check below shows that converting an older
    // record does not by itself make the document modified.
    r13->modified = false;
    std::unique_ptr<TDataForm> third(factory.createForm(r13.get()));
    EXPECT_EQ(third->windowTitle(), "Untitled - 3");
    EXPECT_NE(third->getData(), r13.get());
    EXPECT_EQ(third->getData()->className(), "TVerdoluxRecord16");
    EXPECT_FALSE(third->isModified());
    EXPECT_EQ(third->getData()->length(), r13->length());
    // The window holds the converted record, so only the test's reference to the old one may
    // remain.
    r13->addRef();
    EXPECT_EQ(r13->release(), 1);
}

TEST_F(DocumentWindow, EachCurveGetsAGraphTabWithItsAxisFromTheTypeName)
{
    // The names cover the cases of the axis choice: OJIP is logarithmic in milliseconds, OJIP-NPQ
    // is logarithmic in seconds, and the other two are linear in seconds.
    ko::Ref<TVlData> record = record16(protocolRuns({"OJIP", "NPQ1", "LC", "OJIP-NPQ"}));
    TVerdoluxForm16 form(nullptr, record.get());
    ui::PageControl* tabs = form.pageControl();
    EXPECT_EQ(tabCaptions(tabs),
              (std::vector<std::string>{"Data", "Notes", "Graph:11:00:00  1.5.2024", "Graph:11:01:00  1.5.2024",
                                        "Graph:11:02:00  1.5.2024", "Graph:11:03:00  1.5.2024"}));
    EXPECT_EQ(form.frameOf(tabs->widget(2)), nullptr) << "charts are made when their tab is first shown";

    struct Axis {
        bool logarithmic;
        const char* unit;
        double x;
    };
    // The single point lies at 1 us, which is 0.001 on an axis in milliseconds and 0.000001 on one
    // in seconds.
    const Axis expected[] = {
        {true, "[ms]", 0.001}, {false, "[s]", 0.000001}, {false, "[s]", 0.000001}, {true, "[s]", 0.000001}};
    for (int i = 0; i < 4; ++i) {
        // Switching to the tab is what creates its chart, so frameOf may be asked for it only
        // afterwards.
        tabs->setCurrentIndex(2 + i);
        TFrameGraf* frame = form.frameOf(tabs->widget(2 + i));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->chart()->isLogarithmic(), expected[i].logarithmic) << i;
        EXPECT_EQ(frame->chart()->bottomTitle(), expected[i].unit) << i;
        ASSERT_EQ(frame->chart()->seriesCount(), 1);
        const ui::ChartSeries* series = frame->chart()->series(0);
        ASSERT_EQ(series->points().size(), 1u);
        EXPECT_DOUBLE_EQ(series->points()[0].x, expected[i].x);
        EXPECT_EQ(series->points()[0].y, 8);
        EXPECT_EQ(series->color(), TFrameGraf::kPalette[0]) << "the first curve of each chart";
        // The curve's data has to carry the same colour as its series in the chart.
        EXPECT_EQ(form.datasetList()[size_t(i)]->findItem<TPData>()->colour, series->color());
    }
}

TEST_F(DocumentWindow, WithSingleGraphEveryCurveGoesIntoTheFirstChart)
{
    TfmGeneral general;
    general.cbSingleGraf->setChecked(true);
    // The option is read through this global while the window is being built, so it must be set
    // before the constructor runs. It is cleared right after, because it points to a local object
    // that must not be reached from later tests.
    fmGeneral = &general;
    ko::Ref<TVlData> record = record16(protocolRuns({"OJIP", "OJIP", "OJIP"}));
    TVerdoluxForm16 form(nullptr, record.get());
    fmGeneral = nullptr;
    ui::PageControl* tabs = form.pageControl();
    EXPECT_EQ(tabCaptions(tabs), (std::vector<std::string>{"Data", "Notes", "Graph:11:00:00  1.5.2024"}));
    tabs->setCurrentIndex(2);
    TFrameGraf* frame = form.frameOf(tabs->widget(2));
    ASSERT_NE(frame, nullptr);
    // The three curves share one chart and take successive palette colours. The tab is named after
    // the first measurement, while each legend box shows the time of its own.
    ASSERT_EQ(frame->chart()->seriesCount(), 3);
    EXPECT_EQ(frame->chart()->series(2)->color(), TFrameGraf::kPalette[2]);
    EXPECT_EQ(frame->legendBoxes()[1]->text(), "11:01:00  1.5.2024");
}

TEST_F(DocumentWindow, DescriptionsRenameTheLegendShownOrNot)
{
    ko::Ref<TVlData> record = record16(protocolRuns({"OJIP", "OJIP"}));
    TVerdoluxForm16 form(nullptr, record.get());
    TLuxDataset* first = form.datasetList()[0];
    TLuxDataset* second = form.datasetList()[1];
    // There is no chart for this dataset yet, so the new name has to be remembered and used when
    // the chart is made.
    form.GridSetEditText(1, 3, "leaf A"); // before its tab was shown
    EXPECT_EQ(form.legendCaption(first), "leaf A");
    // Showing both tabs creates both charts. The edit of the second dataset below then has to
    // reach a legend box that already exists.
    form.pageControl()->setCurrentIndex(3);
    form.pageControl()->setCurrentIndex(2);
    EXPECT_EQ(form.frameOf(form.pageControl()->widget(2))->legendBoxes()[0]->text(), "leaf A");
    form.GridSetEditText(2, 3, "leaf B"); // after
    EXPECT_EQ(form.frameOf(form.pageControl()->widget(3))->legendBoxes()[0]->text(), "leaf B");
    // Without a description the legend goes back to the time of the measurement.
    form.GridSetEditText(2, 3, "");
    EXPECT_EQ(form.legendCaption(second), "11:01:00  1.5.2024");
}

TEST_F(DocumentWindow, DoubleClicksJumpBetweenGridAndCharts)
{
    ImageBuilder b = protocolRuns({"OJIP"});
    // This measurement has no curve, so column 2 of the grid has no chart to jump to.
    b.time(2024, 5, 1, 12, 0, 0).ft(1, 2);
    ko::Ref<TVlData> record = record16(b);
    TVerdoluxForm16 form(nullptr, record.get());
    ui::PageControl* tabs = form.pageControl();
    form.grid()->setCurrentCell(1, 1);
    form.GridDblClick();
    EXPECT_EQ(tabs->currentIndex(), 2);
    TFrameGraf* frame = form.frameOf(tabs->widget(2));
    ASSERT_NE(frame, nullptr);
    // The chart's signal is emitted directly in place of a real double click, and has to lead back
    // to the Data tab.
    emit frame->chart()->doubleClicked();
    EXPECT_EQ(tabs->currentIndex(), 0);

    for (int column : {0, 2}) { // the header column, a dataset without a curve
        form.grid()->setCurrentCell(1, column);
        form.GridDblClick();
        EXPECT_EQ(tabs->currentIndex(), 0) << column;
    }
}

TEST_F(DocumentWindow, TextExportWritesTheKindsChosenInTheDialog)
{
    ko::Ref<TVlData> record = record16(threeMeasurements());
    TVerdoluxForm16 form(nullptr, record.get());
    // The title is set to a known text because the export writes it, and the expected output below
    // is made with the same one.
    form.setWindowTitle("Untitled - 7");
    ui::test::ScriptedPrompts prompts;
    const std::string path = folder / "out.txt";
    auto answerDialog = [&](bool chooseFile) {
        // An empty optional cancels the file dialog, a path accepts it.
        prompts.files = {chooseFile ? std::optional<std::string>(path) : std::nullopt};
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<TfmExport16*>(w); dialog && dialog->isVisible()) {
                    // The timer is started before exportData, which does not return until its
                    // dialog is closed. The boxes follow the kinds of dataset, and the first one
                    // stands for Ft in this document.
                    dialog->datasetBoxes().at(0)->setChecked(true); // "Ft"
                    dialog->btOkClick();
                }
        });
        form.exportData();
    };

    // The cancelled run has to come first, since after the other one the file would exist anyway.
    answerDialog(false);
    EXPECT_FALSE(std::filesystem::exists(path));

    answerDialog(true);
    // These parameters repeat by hand what the dialog should pass on: the ticked kind, source data
    // on, and the selected dataset. The expected text comes from exportCsv itself, so the test
    // checks the choice and not the format.
    TParameters parameters;
    parameters.typeNames = {"Ft"};
    parameters.sourceData = true;
    // Column 0 holds the headings, so the dataset index is one less than the current column.
    parameters.selectedIndex = form.grid()->currentColumn() - 1;
    ko::TMStream expected;
    exportCsv(expected, form.datasetList(), "Untitled - 7", parameters);
    EXPECT_EQ(vltest::readFile(path), std::string(expected.data, size_t(expected.size())));
    EXPECT_NE(vltest::readFile(path).find("Verdolux ASCII Export File"), std::string::npos);
}
