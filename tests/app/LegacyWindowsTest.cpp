/*
 * Drives the older document windows without a user: records are built from bytes, opened in a
 * window, and the window's handlers are called directly, with grid texts, files and recorded
 * drawing compared afterwards. Answers to file and message prompts are queued before the command
 * that asks, and modal dialogs are filled in by a timer callback that has to be set up before the
 * dialog opens. The windows also depend on process-wide state, such as the settings dialog behind
 * fmGeneral and the drag offsets, which the fixture or the test puts into a known state first. The
 * last test sets an older window beside the current one and pins down both what they share and
 * where they differ.
 */
#include "app/Frgraf.h"
#include "app/Wsdata.h"
#include "app/Wsgeneral.h"
#include "app/Wsmain.h"
#include "app/Wsverdoluxform16.h"
#include "app/legacy/Wsexport.h"
#include "app/legacy/Wsexport10.h"
#include "app/legacy/Wsverdoluxform.h"
#include "app/legacy/Wsverdoluxform10.h"
#include "dataset/Kojson.h"
#include "dataset/koLuxData.h"
#include "document/Kovlrecord.h"
#include "legacy/Koluxprotocol.h"
#include "library/IniRegistry.h"
#include "library/Kofactory.h"
#include "library/Kostream.h"
#include "support/Files.h"
#include "support/RecordingCanvas.h"
#include "tools/devsim/ImageBuilder.h"

#include "app/AppFixture.h"

#include <gtest/gtest.h>

#include "ui/PageControl.h"
#include "ui/StringGrid.h"
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace verdolux;
using app::test::gridRow;
using vltest::ImageBuilder;

namespace {

// Sets up the modal dialog that opens next, then clicks its Ok.
void onNextDialog(std::function<void(QDialog&)> setUp)
{
    // A zero timer fires once an event loop runs, which is the modal dialog's own loop, so this
    // must be called before the command that opens the dialog. The command returns after the click
    // on btOk closes it. The ASSERT leaves just this callback and not the test.
    QTimer::singleShot(0, [setUp] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        setUp(*dialog);
        dialog->findChild<QPushButton*>("btOk")->click();
    });
}

ko::Ref<TVlData> oldestRecord(const std::vector<float>& readings, int extraBytes = 0)
{
    // The image is bare four-byte floats with no header. Extra zero bytes form an incomplete
    // reading at the end: five readings and 2 extra bytes make 22 bytes, which still count as
    // five.
    ImageBuilder image;
    for (float r : readings)
        image.floatLE(r);
    for (int i = 0; i < extraBytes; ++i)
        image.u8(0);
    return ko::Ref<TVlData>(new TVerdoluxRecord(image.bytes));
}

ko::Ref<TVerdoluxRecord15> record15(const ImageBuilder& image)
{
    return ko::Ref<TVerdoluxRecord15>(new TVerdoluxRecord15(image.bytes, nullptr));
}

const std::vector<unsigned char> kRun = {13, 0, 0, 0, 10, 0, 2, 0, 0}; // two samples 10 us apart

class LegacyWindows : public app::test::AppTest {
protected:
    LegacyWindows()
    {
        // The windows reach the settings through the global fmGeneral, so it must point to a live
        // dialog before a test builds a form.
        general = std::make_unique<TfmGeneral>();
        fmGeneral = general.get();
        // Known values for the start of a test. dragShift is a global and would otherwise carry
        // over from the test before.
        general->cbVisibleGPS->setChecked(false);
        general->cbSingleGraf->setChecked(false);
        dragShift = 0;
    }
    // Cleared in the destructor's body, which runs before the member general is destroyed, so the
    // global does not outlast the dialog.
    ~LegacyWindows() override { fmGeneral = nullptr; }

    std::string file(const char* name) const { return home / name; }

    std::unique_ptr<TfmGeneral> general;
};

} // namespace

// ---- the oldest window

TEST_F(LegacyWindows, OldestGridClassifiesEachReading)
{
    // The expected texts show the rules: an Ft reading appears with 10 taken off and rounded, so
    // 123.7 becomes 114, while 1.0 and 0.75 count as QY. The two negative readings show
    // "Overflow", -1 in the Ft row and -2 in the QY row. The 2 trailing bytes add no column.
    auto record = oldestRecord({123.7f, 1.0f, -1.0f, -2.0f, 0.75f}, 2);
    TVerdoluxForm form(nullptr, record.get());
    ui::StringGrid* grid = form.grid();
    EXPECT_EQ(gridRow(grid, 0), (std::vector<std::string>{"", "  1", "  2", "  3", "  4", "  5"}));
    EXPECT_EQ(gridRow(grid, 1), (std::vector<std::string>{"Ft", "114", "", "Overflow", "", ""}));
    EXPECT_EQ(gridRow(grid, 2), (std::vector<std::string>{"QY", "", "1.0000", "", "Overflow", "0.7500"}));

    // Three bytes are less than one reading, yet the grid keeps one blank data column beside the
    // labels.
    auto empty = oldestRecord({}, 3);
    TVerdoluxForm none(nullptr, empty.get());
    EXPECT_EQ(none.grid()->columnCount(), 2);
    EXPECT_EQ(gridRow(none.grid(), 1), (std::vector<std::string>{"Ft", ""}));
}

TEST_F(LegacyWindows, OldestExportBytesPerChosenKind)
{
    // The export differs from the grid on the same kind of readings: positions count from 0
    // instead of 1, Ft values are cut off and not rounded (123.7 gives 113, 2.5 gives -7), and -1
    // is written as a QY value instead of an overflow.
    const std::string head = "Verdolux ASCII Export File\n-----------------------------------\nFile Name: Doc\n";
    const std::string dashes = "-----------------------------------\n";
    struct {
        bool ft, qy;
        std::string expected;
    } cases[] = {
        {true, true,
         head + "number FT items:\t3\nnumber QY items:\t2\n" + dashes +
             "\t0\t2\t4\nFt\t113\t190\t-7\n\t1\t3\nQY\t0.7500\t-1.0000\n"},
        {false, true, head + "number QY items:\t2\n" + dashes + "\t1\t3\nQY\t0.7500\t-1.0000\n"},
        {true, false, head + "number FT items:\t3\n" + dashes + "\t0\t2\t4\nFt\t113\t190\t-7\n"},
    };
    auto record = oldestRecord({123.7f, 0.75f, 200.0f, -1.0f, 2.5f});
    TVerdoluxForm form(nullptr, record.get());
    form.setWindowTitle("Doc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string path = file("oldest.txt");
        // Removed first, so that the export does not stop to ask about replacing the file of the
        // previous case.
        std::filesystem::remove(path);
        prompts.files.push_back(path);
        onNextDialog([&](QDialog& d) {
            auto& dialog = static_cast<TfmExport&>(d);
            dialog.cbFt->setChecked(c.ft);
            dialog.cbQY->setChecked(c.qy);
        });
        form.exportData();
        EXPECT_EQ(vltest::readFile(path), c.expected);
    }

    // The path is queued although nothing is to be written, so the check for the missing file has
    // a name to look for.
    const std::string none = file("none.txt");
    prompts.files.push_back(none);
    onNextDialog([](QDialog& d) {
        auto& dialog = static_cast<TfmExport&>(d);
        dialog.cbFt->setChecked(false);
        dialog.cbQY->setChecked(false);
    });
    form.exportData();
    EXPECT_FALSE(std::filesystem::exists(none)) << "nothing ticked, nothing written";
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().text, "Nothing was exported: no kind of data is ticked under \"Data\".");
}

TEST_F(LegacyWindows, OldestExportAsksBeforeReplacingAndReportsAFileItCannotWrite)
{
    auto record = oldestRecord({150.0f});
    TVerdoluxForm form(nullptr, record.get());
    const std::string path = file("kept.txt");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // export looks at the file.
    std::ofstream(path) << "old";
    prompts.files.push_back(path);
    prompts.answers.push_back(ui::Answer::No);
    // Nothing is set up, so Ok confirms the dialog with the choices it opened with.
    onNextDialog([](QDialog&) {});
    form.exportData();
    EXPECT_EQ(vltest::readFile(path), "old");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, path + " \nalredy exist.\nDo you want to replace them ?");

    // The parent folders do not exist, so creating the file fails. The messages are not cleared in
    // between, which is why this error is the second one.
    prompts.files.push_back(file("missing/folder/x.txt"));
    onNextDialog([](QDialog&) {});
    form.exportData();
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, "Can not create export file");
    EXPECT_EQ(prompts.messages[1].kind, ui::MsgKind::Error);
}

TEST_F(LegacyWindows, OldestDocumentOperations)
{
    auto record = oldestRecord({150.0f, 0.5f});
    TVerdoluxForm form(nullptr, record.get());
    EXPECT_EQ(app::test::jsonOf(form), "Not implemented for this version");
    EXPECT_FALSE(form.attachGPS(nullptr));
    EXPECT_FALSE(form.isModified());

    auto more = oldestRecord({0.25f});
    EXPECT_TRUE(form.addData(more.get()));
    // Two readings and one more, at four bytes each, make 12.
    EXPECT_EQ(form.getData()->length(), 12);
    EXPECT_TRUE(form.isModified());
    EXPECT_EQ(form.grid()->columnCount(), 3); // still the readings it was built with

    form.saveToFile(file("oldest.dat"));
    EXPECT_FALSE(form.isModified());
}

TEST_F(LegacyWindows, AnOldestDocumentLoadsIntoItsOwnWindow)
{
    // The order here matters: factory and record classes first, because loading a file needs them,
    // then Data, then the main window.
    ko::initFactory();
    try {
        registerRecordClasses();
    } catch (const ko::Exception&) {
        // someone else holds the factory with the classes in it
    }
    Data = new TData(nullptr, home.path());
    auto window = std::make_unique<TfmMain>();
    // Written through the record's own saveTo, so that opening it goes the whole way from file to
    // class to window.
    oldestRecord({150.0f, 0.5f})->saveTo(file("old.dat").c_str());
    prompts.files.push_back(file("old.dat"));
    window->btOpenClick();
    ASSERT_EQ(window->PageControl->count(), 1);
    auto* oldest = dynamic_cast<TVerdoluxForm*>(window->PageControl->widget(0));
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->getData()->className(), "TVerdoluxRecord");
    EXPECT_FALSE(oldest->isModified());
    EXPECT_EQ(gridRow(oldest->grid(), 1), (std::vector<std::string>{"Ft", "140", ""}));
    EXPECT_EQ(gridRow(oldest->grid(), 2), (std::vector<std::string>{"QY", "", "0.5000"}));
    EXPECT_TRUE(prompts.messages.empty());

    // every later generation goes to the newest window
    ImageBuilder image;
    image.time(2020, 1, 1, 8, 0, 0).fo(100, 10);
    auto r15 = record15(image);
    // The form is held by the test and not by the page control, so the test has to destroy it
    // before Data goes.
    std::unique_ptr<TDataForm> current(Data->createForm(r15.get()));
    EXPECT_NE(dynamic_cast<TVerdoluxForm16*>(current.get()), nullptr);
    EXPECT_EQ(current->windowTitle().toStdString(), "Untitled - 2");
    // Taken down in reverse order of creation: the loose form, the main window, Data, and the
    // factory last.
    current.reset();
    window.reset();
    delete Data;
    Data = nullptr;
    ko::doneFactory();
}

// ---- the 10a window

TEST_F(LegacyWindows, Form10aShowsOneColumnPerValue)
{
    ImageBuilder image;
    // Three values under two times: Fo and Ft follow the 8:00 entry and QY the 9:00 one, which is
    // why column 3 is checked for 9:00.
    image.time(2020, 5, 1, 8, 0, 0).fo(1200, 200).ft(900, 100).time(2020, 5, 1, 9, 0, 0).qy(1, 2, 3, 4);
    for (bool gps : {false, true}) {
        SCOPED_TRACE(gps);
        general->cbVisibleGPS->setChecked(gps);
        auto record = record15(image);
        TVerdoluxForm10a form(nullptr, record.get());
        ui::StringGrid* grid = form.grid();
        // The GPS setting adds one row. Rows are therefore addressed through the form's own row
        // members and not by fixed numbers.
        EXPECT_EQ(grid->rowCount(), gps ? 6 : 5);
        EXPECT_EQ(grid->columnCount(), 4);
        EXPECT_EQ(gridRow(grid, form.rowIndex), (std::vector<std::string>{"Index", "1", "2", "3"}));
        EXPECT_EQ(gridRow(grid, form.rowID), (std::vector<std::string>{"ID", "Fo", "Ft", "QY"}));
        EXPECT_EQ(grid->text(form.rowTime, 3).toStdString(), "9:00:00  1.5.2020");
        EXPECT_EQ(grid->text(form.rowDescription, 0).toStdString(), "Description");
        if (gps) {
            EXPECT_EQ(grid->rowHeight(form.rowGPS), 40);
        }

        // the value row paints the value itself
        ko::test::RecordingCanvas canvas;
        form.GridDrawCell(canvas, 1, form.rowValue, {0, 0, 120, 200}, false);
        EXPECT_FALSE(canvas.lines().empty());
    }
    // a record the parser rejects leaves the constructor with its error, the record intact
    ImageBuilder bad;
    bad.time(2020, 5, 1, 8, 0, 0).fo(1, 1).id(0xEE);
    // The record is built from a valid image and its data swapped afterwards, so the form's
    // constructor is what meets the bad bytes.
    auto rejected = record15(ImageBuilder().time(2020, 5, 1, 8, 0, 0));
    rejected->data = bad.bytes;
    EXPECT_THROW(TVerdoluxForm10a(nullptr, rejected.get()), ko::Exception);
    // addRef returns the new count. A result of 2 means that the test's own reference was the
    // single one left, so the failed constructor gave its reference back. The release below undoes
    // this one.
    EXPECT_EQ(rejected->addRef(), 2);
    rejected->release();

    ImageBuilder none;
    auto empty = record15(none);
    TVerdoluxForm10a form(nullptr, empty.get());
    // With no values there is still one blank data column, and the JSON is an empty array.
    EXPECT_EQ(form.grid()->columnCount(), 2);
    JSON json;
    EXPECT_EQ(app::test::jsonOf(form), json.beginArray() + json.endArray());
}

TEST_F(LegacyWindows, Form10aChartTabsPerMeasurement)
{
    ImageBuilder image;
    // Two measurements with curves. The time entry at the end has nothing after it and makes no
    // third value, as the count of two below shows.
    image.time(2020, 5, 1, 8, 0, 0)
        .protocol("OJIP", kRun)
        .fixed(132, {0, 1, 0, 2})
        .time(2020, 5, 1, 9, 0, 0)
        .protocol("NPQ", kRun)
        .fixed(132, {0, 3, 0, 4})
        .time(2020, 5, 1, 10, 0, 0);
    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        general->cbSingleGraf->setChecked(single);
        auto record = record15(image);
        TVerdoluxForm10a form(nullptr, record.get());
        ASSERT_EQ(form.values().size(), 2u);
        ui::PageControl* pages = form.pageControl();
        // Two pages come before the charts. With one shared chart that makes 3, with a chart per
        // measurement 4, and the shared page is named after the first measurement.
        ASSERT_EQ(pages->count(), single ? 3 : 4);
        EXPECT_EQ(pages->tabText(2).toStdString(), "Graph:8:00:00  1.5.2020");
        if (!single) {
            EXPECT_EQ(pages->tabText(3).toStdString(), "Graph:9:00:00  1.5.2020");
        }
        EXPECT_EQ(form.graphFrame()->chart()->seriesCount(), single ? 2 : 1);
        // the last curve decides the scale: NPQ is not logarithmic and in seconds
        EXPECT_FALSE(form.graphFrame()->logarithmicBox()->isChecked());
        EXPECT_EQ(form.graphFrame()->chart()->bottomTitle(), "[s]");

        // a double-click on a measurement opens its tab, one on a chart the data tab
        form.grid()->setCurrentCell(form.rowValue, 1);
        // The handler works on the current cell, so that is set first. Page 2 is the first chart
        // page in both modes.
        form.GridDblClick();
        EXPECT_EQ(pages->currentIndex(), 2);
        emit form.graphFrame()->chart()->doubleClicked();
        EXPECT_EQ(pages->currentIndex(), 0);

        // editing the description renames the legend entry; the same text again changes nothing
        auto* first = dynamic_cast<TMeasureValue*>(form.values()[0]);
        EXPECT_EQ(form.legendBox(first)->text().toStdString(), "8:00:00  1.5.2020");
        form.GridSetEditText(1, form.rowDescription, "leaf 1");
        EXPECT_EQ(form.legendBox(first)->text().toStdString(), "leaf 1");
        EXPECT_EQ(form.GridGetEditText(1, form.rowDescription), "leaf 1");
        EXPECT_TRUE(form.isModified());
        // Reset by hand, so that the flag can show whether the repeated edit sets it again.
        record->modified = false;
        form.GridSetEditText(1, form.rowDescription, "leaf 1");
        EXPECT_FALSE(form.isModified());
    }
}

TEST_F(LegacyWindows, Form10aDragScrollsParameterListsOfProtocolColumnsOnly)
{
    ImageBuilder image;
    image.time(2020, 5, 1, 8, 0, 0).protocol("OJIP", kRun).fixed(132, {0, 1, 0, 2}).time(2020, 5, 1, 9, 0, 0).fo(1, 1);
    auto record = record15(image);
    TVerdoluxForm10a form(nullptr, record.get());
    form.resize(600, 400);
    form.grid()->setCurrentCell(form.rowValue, 1);
    // The column dragged is that of the current cell, and x plays no part here. Up from 200 to 160
    // gives an offset of 40; down to 300 would give -100, and the offset stops at 0.
    form.GridMouseDown(Qt::LeftButton, -1, 200);
    form.GridMouseMove(Qt::LeftButton, -1, 160);
    EXPECT_EQ(dragShift, 40);
    form.GridMouseMove(Qt::LeftButton, -1, 300);
    EXPECT_EQ(dragShift, 0);
    form.GridMouseUp(-1, 300);

    form.grid()->setCurrentCell(form.rowValue, 2); // the Fo column does not drag
    form.GridMouseDown(Qt::LeftButton, -1, 200);
    form.GridMouseMove(Qt::LeftButton, -1, 100);
    EXPECT_EQ(dragShift, 0);
}

TEST_F(LegacyWindows, Form10aAddDataKeepsNothingOfAFailedParse)
{
    ImageBuilder first;
    first.time(2020, 5, 1, 8, 0, 0).fo(1200, 200);
    auto record = record15(first);
    TVerdoluxForm10a form(nullptr, record.get());
    // Kept for comparison: a failed addData must leave the record's length as it was, a good one
    // must make it grow.
    const int length = record->length();

    // a measurement with its curve, then a data block with no protocol before it
    ImageBuilder bad;
    // The first measurement parses in full and the error comes after it. Values, grid column,
    // chart page and bytes taken in up to then must be gone again.
    bad.time(2020, 5, 2, 8, 0, 0)
        .protocol("OJIP", kRun)
        .fixed(132, {0, 1, 0, 2})
        .time(2020, 5, 2, 9, 0, 0)
        .ft(5, 5)
        .fixed(132, {0, 1, 0, 2});
    auto other = record15(bad);
    EXPECT_FALSE(form.addData(other.get()));
    EXPECT_EQ(form.values().size(), 1u);
    EXPECT_EQ(form.grid()->columnCount(), 2);
    EXPECT_EQ(form.pageControl()->count(), 2);
    EXPECT_EQ(record->length(), length);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Data from device is wrong");

    ImageBuilder good;
    good.time(2020, 5, 3, 8, 0, 0).protocol("OJIP", kRun).fixed(132, {0, 1, 0, 2}).time(2020, 5, 3, 9, 0, 0);
    auto more = record15(good);
    EXPECT_TRUE(form.addData(more.get()));
    ASSERT_EQ(form.values().size(), 2u);
    // Numbering goes on from the value already there, and the good measurement brings one column
    // and one chart page.
    EXPECT_EQ(form.values()[1]->index, 2);
    EXPECT_EQ(form.grid()->columnCount(), 3);
    EXPECT_EQ(form.pageControl()->count(), 3);
    EXPECT_TRUE(form.graphFrame()->logarithmicBox()->isChecked());
    EXPECT_GT(record->length(), length);
}

TEST_F(LegacyWindows, Form10aExportHeaderPerKindAndFlags)
{
    ImageBuilder image;
    // Two Ft values at different times, one lone Fo and one PAR. From these come the line counts
    // in the table: 2 for Ft, 0 for the Fo and Fm kind, which finds no pair, and 1 for PAR.
    image.time(2020, 5, 1, 8, 0, 0).ft(900, 100).fo(1, 1).par(250).time(2020, 5, 1, 9, 0, 0).ft(800, 50);
    const std::string head = "Verdolux ASCII Export File\n-----------------------------------\nFile Name: Doc\n"
                             "-----------------------------------\n";
    const std::string dashes = "-----------------------------------\n";
    // what is the button's id in whatGroup, and lines counts the line ends after the header block.
    struct {
        int what;
        bool selectOnly, source, computed, description, gps;
        std::string header;
        int lines;
    } cases[] = {
        {0, false, true, true, false, false, "Time\tBackgr\tFlash\tFtDescription\n", 2},
        {0, false, false, false, true, true, "Time\tGPS\tDescription\n", 2},
        {1, false, true, false, false, false, "Time\tFo Backgr\t Fo Flash\tFm Backgr\t Fm Flash\tDescription\n", 0},
        {8, false, true, true, false, false, "Index\tTime\tPAR [uE]\tPAR [uE]Description\n", 1},
        {11, false, false, true, false, false, "Index\tTime\tComputed\tDescription\n", 1},
        {0, true, true, false, false, false, "Time\tBackgr\tFlash\tDescription\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        general->cbVisibleGPS->setChecked(c.gps);
        auto record = record15(image);
        TVerdoluxForm10a form(nullptr, record.get());
        form.setWindowTitle("Doc");
        // Column 1 holds the first Ft value. It is the selection that the last case exports by
        // itself, giving 1 line instead of 2.
        form.grid()->setCurrentCell(form.rowValue, 1);
        const std::string path = file("export10.txt");
        std::filesystem::remove(path);
        prompts.files.push_back(path);
        onNextDialog([&](QDialog& d) {
            auto& dialog = static_cast<TfmExport10&>(d);
            dialog.whatGroup->button(c.what)->setChecked(true);
            dialog.cbSelectOnly->setChecked(c.selectOnly);
            dialog.cbSourceData->setChecked(c.source);
            dialog.cbComputedValues->setChecked(c.computed);
            dialog.cbDescription->setChecked(c.description);
        });
        form.exportData();
        const std::string bytes = vltest::readFile(path);
        // An ASSERT, because the substr below throws when the file is shorter than the expected
        // header block.
        ASSERT_EQ(bytes.substr(0, head.size() + c.header.size() + dashes.size()), head + c.header + dashes);
        const std::string body = bytes.substr(head.size() + c.header.size() + dashes.size());
        EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), c.lines) << body;
    }
    // the dialog remembers the last confirmed choice, but never Description
    TfmExport10 dialog;
    // These are the choices of the last case in the table. Select-only and source data are ticked
    // and the other two are not, which makes the mask 0x03.
    EXPECT_EQ(dialog.whatIndex(), 0);
    EXPECT_TRUE(dialog.cbSelectOnly->isChecked());
    EXPECT_TRUE(dialog.cbSourceData->isChecked());
    EXPECT_FALSE(dialog.cbComputedValues->isChecked());
    EXPECT_FALSE(dialog.cbDescription->isChecked());
    EXPECT_EQ(dialog.optionMask(), 0x03);

    // a kind outside the list in the settings chooses none, and the export writes nothing
    ko::platform::IniRegistry().writeInteger("Export10", "What", 12);
    TfmExport10 outside;
    EXPECT_EQ(outside.whatIndex(), -1);
}

TEST_F(LegacyWindows, Form10aNotesAndGpsLeaveTheModifiedFlag)
{
    ImageBuilder image;
    image.time(2020, 1, 1, 10, 0, 30).fo(1, 1);
    auto record = record15(image);
    record->note = "first";
    general->cbVisibleGPS->setChecked(true);
    TVerdoluxForm10a form(nullptr, record.get());
    EXPECT_EQ(form.notes()->toPlainText().toStdString(), "first");
    form.notes()->setPlainText("second");
    // The note reaches the record with the text change itself, without an exit handler being
    // called.
    EXPECT_EQ(record->note, "second");
    EXPECT_FALSE(form.isModified());

    TGPSData track;
    TGPSData::DATA fix;
    // The track point lies 30 seconds before the measurement at 10:00:30 and is still taken as its
    // position.
    fix.time = vltest::packTime(2020, 1, 1, 10, 0, 0);
    // Degrees and minutes become decimal degrees: 49 + 30 / 60 = 49.5, and 16 + 15 / 60 = 16.25,
    // negative for west.
    fix.latitude = {49, 30.0, 'N'};
    fix.longitude = {16, 15.0, 'W'};
    track.points.push_back(fix);
    EXPECT_TRUE(form.attachGPS(&track));
    EXPECT_EQ(form.values()[0]->gps, "49.50000000\n-16.25000000");
    EXPECT_FALSE(form.isModified());

    // both lines of the position in the one cell, one above the other
    ko::test::RecordingCanvas canvas;
    form.GridDrawCell(canvas, 1, form.rowGPS, {0, 0, 120, 40}, false);
    std::vector<std::string> texts;
    for (const std::string& line : canvas.lines())
        if (line.rfind("textRect", 0) == 0)
            texts.push_back(line);
    // The cell of 40 is halved into two strips of 20. The x values centre the texts: at 7 units a
    // character, 11 characters leave (120 - 77) / 2 = 21 and 12 leave (120 - 84) / 2 = 18.
    EXPECT_EQ(texts, (std::vector<std::string>{"textRect 0,0,120,20 21,3 '49.50000000'",
                                               "textRect 0,20,120,40 18,23 '-16.25000000'"}));
}

// ---- the 10a window beside the current one, on the same measurements

// What the two windows share must come out the same, what the Parts keep apart must differ.
TEST_F(LegacyWindows, Form10aBesideTheCurrentWindowOnTheSameMeasurements)
{
    ImageBuilder image;
    image.time(2020, 5, 1, 8, 0, 0)
        .fo(1200, 200)
        .time(2020, 5, 1, 9, 0, 0)
        .protocol("OJIP", kRun)
        .fixed(132, {0, 1, 0, 2})
        .time(2020, 5, 1, 10, 0, 0)
        .ft(900, 100);
    auto r15 = record15(image);
    // The newer record gets its content by appending the older one, so both windows show the same
    // measurements. The flag is cleared because the checks below start from an unmodified
    // document.
    ko::Ref<TVlData> r16(new TVerdoluxRecord16);
    r16->append(*r15);
    r16->modified = false;
    TVerdoluxForm10a older(nullptr, r15.get());
    TVerdoluxForm16 current(nullptr, r16.get());
    // Fixed row numbers for the current window; the older one supplies its own through members. In
    // the index and time arrays, entry 0 is the older window and entry 1 the current one.
    constexpr int kValue16 = 2, kDescription16 = 3;
    const int index[] = {older.rowIndex, 0}, time[] = {older.rowTime, 1};

    // the same pages and the same index and time texts
    ASSERT_EQ(older.pageControl()->count(), 3);
    ASSERT_EQ(current.pageControl()->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(older.pageControl()->tabText(i), current.pageControl()->tabText(i)) << i;
    EXPECT_EQ(current.pageControl()->tabText(2), "Graph:9:00:00  1.5.2020");
    EXPECT_EQ(gridRow(older.grid(), index[0]), gridRow(current.grid(), index[1]));
    EXPECT_EQ(gridRow(older.grid(), time[0]), gridRow(current.grid(), time[1]));
    // known: the older grid has its "ID" row
    EXPECT_EQ(gridRow(older.grid(), older.rowID), (std::vector<std::string>{"ID", "Fo", "OJIP", "Ft"}));
    EXPECT_EQ(current.grid()->rowCount(), 4);

    // column 0 alike; known: the older window draws its centred texts at size 8
    ko::test::RecordingCanvas label10, label16;
    older.GridDrawCell(label10, 0, time[0], {0, 24, 120, 48}, false);
    current.GridDrawCell(label16, 0, time[1], {0, 24, 120, 48}, false);
    std::vector<std::string> withoutSize;
    for (const std::string& line : label10.lines())
        if (line != "setFontSize 8")
            withoutSize.push_back(line);
    EXPECT_EQ(withoutSize, label16.lines());
    EXPECT_NE(label10.lines(), label16.lines());

    // the value row takes what the other rows leave, less 20
    for (TDocumentForm* form : {static_cast<TDocumentForm*>(&older), static_cast<TDocumentForm*>(&current)}) {
        // Row heights follow from the real viewport, so the forms are shown and the pending events
        // handled before they are read.
        form->resize(600, 400);
        form->show();
    }
    QApplication::processEvents();
    auto rest = [](ui::StringGrid* grid, int valueRow) {
        // Begins with the margin of 20 and adds the heights of the rows other than the value row.
        // What is left of the viewport is the height expected for the value row.
        int height = 20;
        for (int row = 0; row < grid->rowCount(); ++row)
            height += row == valueRow ? 0 : grid->rowHeight(row);
        return grid->viewport()->height() - height;
    };
    ASSERT_EQ(older.grid()->viewport()->height(), current.grid()->viewport()->height());
    EXPECT_GT(current.grid()->rowHeight(kValue16), 0);
    EXPECT_EQ(older.grid()->rowHeight(older.rowValue), rest(older.grid(), older.rowValue));
    EXPECT_EQ(current.grid()->rowHeight(kValue16), rest(current.grid(), kValue16));

    // the value cell: the same colour box of a protocol measurement and the same focus rectangle; known:
    // labels at +5 against +8, the split at 0.65 against 0.64
    auto paintValue = [&](TDocumentForm& form, int row, int column) {
        ko::test::RecordingCanvas canvas;
        // Made current before painting, because the focus rectangle, the last line of the
        // recording, belongs to the current cell.
        form.grid()->setCurrentCell(row, column);
        form.GridDrawCell(canvas, column, row, {0, 0, 120, 200}, false);
        return canvas.lines();
    };
    auto from = [](const std::vector<std::string>& lines, const std::string& first) {
        // Keeps the tail from the first matching line on, which leaves out the labels drawn before
        // the colour box, where the windows differ. Without a match the result is empty.
        return std::vector<std::string>(std::find(lines.begin(), lines.end(), first), lines.end());
    };
    const auto box10 = paintValue(older, older.rowValue, 2), box16 = paintValue(current, kValue16, 2);
    EXPECT_EQ(from(box10, "setBrushColor 0x000000"), from(box16, "setBrushColor 0x000000"));
    EXPECT_EQ(box16.back(), "drawFocusRect 0,0,120,200");
    const auto fo10 = paintValue(older, older.rowValue, 1), fo16 = paintValue(current, kValue16, 1);
    auto backgr = [](const std::vector<std::string>& lines) {
        // The line is taken to be there: the result of the search is dereferenced without a test.
        return *std::find_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("'Backgr'") != std::string::npos; });
    };
    // The right edge is the split of the 120 wide cell: 120 * 0.65 = 78 here, and 120 * 0.64 =
    // 76.8, rounded to 77, in the current window. The text starts at 5 and at 8.
    EXPECT_EQ(backgr(fo10), "textRect 0,43,78,59 5,43 'Backgr'");
    EXPECT_EQ(backgr(fo16), "textRect 0,71,77,84 8,71 'Backgr'");

    // descriptions only in their row; both rename the legend; known: emptied, the current legend shows the
    // time, the older one nothing
    older.GridSetEditText(2, older.rowValue, "ignored");
    current.GridSetEditText(2, kValue16, "ignored");
    EXPECT_FALSE(older.isModified());
    EXPECT_FALSE(current.isModified());
    older.GridSetEditText(2, older.rowDescription, "leaf");
    current.GridSetEditText(2, kDescription16, "leaf");
    EXPECT_EQ(older.GridGetEditText(2, older.rowDescription), "leaf");
    EXPECT_EQ(current.GridGetEditText(2, kDescription16), "leaf");
    EXPECT_EQ(older.GridGetEditText(2, older.rowTime), "");
    EXPECT_EQ(current.GridGetEditText(2, 1), "");
    EXPECT_TRUE(older.isModified());
    EXPECT_TRUE(current.isModified());
    // Values count from 0 and grid columns from 1 after the labels, so column 2 is entry 1.
    auto* measure = dynamic_cast<TMeasureValue*>(older.values()[1]);
    EXPECT_EQ(older.legendBox(measure)->text().toStdString(), "leaf");
    EXPECT_EQ(current.legendCaption(current.datasetList()[1]), "leaf");
    older.GridSetEditText(2, older.rowDescription, "");
    current.GridSetEditText(2, kDescription16, "");
    EXPECT_EQ(older.legendBox(measure)->text().toStdString(), "");
    EXPECT_EQ(current.legendCaption(current.datasetList()[1]), "9:00:00  1.5.2020");

    // a double-click on the measurement shows its graph page, one on its chart the data page
    for (TDocumentForm* form : {static_cast<TDocumentForm*>(&older), static_cast<TDocumentForm*>(&current)}) {
        // Row 1 is not the value row of the current window, so there the column alone leads to the
        // graph page.
        form->grid()->setCurrentCell(1, 2);
        form->GridDblClick();
        EXPECT_EQ(form->pageControl()->currentIndex(), 2);
    }
    emit older.graphFrame()->chart()->doubleClicked();
    emit current.frameOf(current.pageControl()->widget(2))->chart()->doubleClicked();
    EXPECT_EQ(older.pageControl()->currentIndex(), 0);
    EXPECT_EQ(current.pageControl()->currentIndex(), 0);

    // the drag moves up by 40 over the measurement in both; known: over the Fo column only the current one
    for (int column : {2, 1}) {
        SCOPED_TRACE(column);
        // The windows keep separate offsets, dragShift for the older and the value scroll offset
        // for the current one. Both start at 0 in a pass, so the 40 from the measurement column
        // cannot pass for a result of the Fo column.
        dragShift = 0;
        setValueScrollOffset(0);
        for (TDocumentForm* form : {static_cast<TDocumentForm*>(&older), static_cast<TDocumentForm*>(&current)}) {
            form->grid()->setCurrentCell(1, column);
            form->GridMouseDown(Qt::LeftButton, -1, 200);
            form->GridMouseMove(Qt::LeftButton, -1, 160);
            form->GridMouseUp(-1, 160);
        }
        EXPECT_EQ(valueScrollOffset(), 40);
        EXPECT_EQ(dragShift, column == 2 ? 40 : 0);
    }
    // The fixture resets dragShift but not this offset, so the test puts it back itself.
    setValueScrollOffset(0);

    // one JSON array of three objects; known: the older objects carry "gps"
    const std::string json10 = app::test::jsonOf(older), json16 = app::test::jsonOf(current);
    for (const std::string* text : {&json10, &json16}) {
        EXPECT_EQ(text->substr(0, 3), "[\r\n");
        EXPECT_EQ(text->substr(text->size() - 3), "\r\n]");
        size_t objects = 0;
        // Counts the objects by their "type" key; searching on from at + 1 finds the next one.
        for (size_t at = text->find("\"type\""); at != std::string::npos; at = text->find("\"type\"", at + 1))
            ++objects;
        EXPECT_EQ(objects, 3u);
    }
    // No GPS track was attached, so the older window writes "NA" for the position.
    EXPECT_NE(json10.find("\"gps\":\"NA\""), std::string::npos);
    EXPECT_EQ(json16.find("\"gps\""), std::string::npos);
}
