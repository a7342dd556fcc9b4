// A whole session the way `scripts/run --sim` offers it: the program as started, the simulator with its
// demo image, and the commands chosen from the menus: Device ID, Download, Save, Load and both exports.
#include "app/AppFixture.h"
#include "app/Frgraf.h"
#include "app/Program.h"
#include "app/Wsmain.h"
#include "app/Wsverdoluxform16.h"
#include "device/Wsdevice.h"
#include "library/IniRegistry.h"
#include "support/Files.h"
#include "support/RecordingCanvas.h"
#include "tools/devsim/DemoImage.h"
#include "tools/devsim/Simulator.h"
#include "ui/ChartView.h"
#include "ui/PageControl.h"

#include "ui/StringGrid.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

namespace {

using app::test::AppTest;
using app::test::pumpUntil;

// Null where no page has that index or the page is no document, since dynamic_cast passes a null
// on.
TVerdoluxForm16* documentAt(int index) { return dynamic_cast<TVerdoluxForm16*>(fmMain->PageControl->widget(index)); }

std::vector<std::string> tabCaptions(ui::PageControl* tabs)
{
    std::vector<std::string> out;
    for (int i = 0; i < tabs->count(); ++i)
        out.push_back(tabs->tabText(i).toStdString());
    return out;
}

// what the grid shows of a document: the index, time and painted value cell of every column
std::vector<std::string> gridTexts(TVerdoluxForm16* form)
{
    // Rows 0 and 1 hold text that can be read back, but the values in row 2 are painted, so each
    // cell is drawn on a fresh recording canvas and its text taken from there. Column 0 is left
    // out.
    std::vector<std::string> out;
    ui::StringGrid* grid = form->grid();
    for (int column = 1; column < grid->columnCount(); ++column) {
        ko::test::RecordingCanvas canvas;
        form->GridDrawCell(canvas, column, 2, {0, 0, 120, 400}, false);
        out.push_back(grid->text(0, column).toStdString() + " | " + grid->text(1, column).toStdString() + " | " +
                      canvas.text());
    }
    return out;
}

TEST_F(AppTest, ADemoSessionDownloadsShowsSavesLoadsAndExports)
{
    const verdolux::devsim::Bytes demo = verdolux::devsim::demoImage();
    verdolux::devsim::Config config;
    config.image = demo;
    verdolux::devsim::Simulator sim(config);
    // Written before the program starts, so that it finds the simulator's port in its settings.
    ko::platform::IniRegistry().writeString("Config", "Port", sim.path());
    // the program's own start and end, also when an assertion leaves early
    struct Program {
        Program()
        {
            initProgram();
            createForms();
        }
        // Runs before the simulator's destructor, as locals go in reverse order, so the program
        // ends while the device still answers.
        ~Program()
        {
            destroyForms();
            doneProgram();
        }
    } program;
    fmMain->show();

    // Setup > Device ID finds the simulator
    fmMain->meDeviceID->trigger();
    ASSERT_TRUE(pumpUntil([] { return fmMain->panels[0]->text() == "Device: Verdolux-VL100"; }));
    // The panel's text can change while the device is still busy, so the state is waited for as
    // well before the refresh and the download.
    ASSERT_TRUE(pumpUntil([] { return verdolux::Device->state() == verdolux::TDevice::kIdle; }));
    fmMain->refresh();
    EXPECT_EQ(fmMain->panels[1]->text(), "Version: 1.3.1.6");
    EXPECT_EQ(fmMain->panels[2]->text().toStdString(), std::to_string(demo.size()) + " of 65536 Bytes used");

    // Download: a document with one column per measurement and a graph tab per curve
    ASSERT_TRUE(fmMain->btDownload->isEnabled());
    fmMain->btDownload->click();
    EXPECT_TRUE(prompts.messages.empty());
    // Nothing is pumped here: the download has to be through when click() returns.
    ASSERT_EQ(fmMain->PageControl->count(), 1);
    EXPECT_EQ(fmMain->PageControl->tabText(0), "Untitled - 1");
    // The raw image is kept here byte for byte as the simulator holds it.
    EXPECT_EQ(vltest::readFile(home / "state/Verdolux/output.bin"), std::string(demo.begin(), demo.end()));
    EXPECT_EQ(sim.image(), demo) << "Memory Erase is off";
    TVerdoluxForm16* downloaded = documentAt(0);
    ASSERT_NE(downloaded, nullptr);
    const std::vector<std::string> grid = gridTexts(downloaded);
    ASSERT_EQ(grid.size(), 5u);
    // The first 26 characters are the index, the time with its date, and the separators: 1 + 3 +
    // 19 + 3. The painted values after them are searched for separately below.
    EXPECT_EQ(grid[0].substr(0, 26), "1 | 10:15:00  15.6.2026 | ");
    EXPECT_EQ(grid[4].substr(0, 26), "5 | 10:22:00  15.6.2026 | ");
    EXPECT_NE(grid[0].find("'Fo'"), std::string::npos) << grid[0];
    EXPECT_NE(grid[3].find("'OJIP'"), std::string::npos) << grid[3];
    ui::PageControl* pages = downloaded->pageControl();
    EXPECT_EQ(tabCaptions(pages),
              (std::vector<std::string>{"Data", "Notes", "Graph:10:20:00  15.6.2026", "Graph:10:22:00  15.6.2026"}));
    // Pages 0 and 1 are Data and Notes, so the graphs begin at 2.
    for (int page : {2, 3}) {
        pages->setCurrentIndex(page);
        TFrameGraf* frame = downloaded->frameOf(pages->widget(page));
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->chart()->seriesCount(), 1);
        const auto& points = frame->chart()->series(0)->points();
        ASSERT_EQ(points.size(), 370u) << page;
        EXPECT_DOUBLE_EQ(points.front().x, 0.011) << "10 us after the start, in ms";
        EXPECT_GT(points.back().y, 2 * points.front().y) << "the fluorescence rises";
        EXPECT_TRUE(frame->chart()->isLogarithmic());
    }
    pages->setCurrentIndex(0);

    // Save, Close (saved: nothing asked), Load: the same document again
    const std::string document = home / "demo.dat";
    // One path answers one dialog; with the queue empty the next dialog counts as cancelled, so
    // each file command below needs it filled again.
    prompts.files = {document};
    fmMain->meSave->trigger();
    EXPECT_EQ(fmMain->PageControl->tabText(0).toStdString(), document);
    EXPECT_FALSE(downloaded->isModified());
    EXPECT_NE(vltest::readFile(document).find("TVerdoluxRecord16"), std::string::npos);
    // Taken before Close, which removes the document: from then on downloaded and pages must not
    // be used, and these copies are what the loaded one is compared with.
    const std::string json = app::test::jsonOf(*downloaded);
    const std::vector<std::string> graphTabs = tabCaptions(pages);
    fmMain->meClose->trigger();
    ASSERT_EQ(fmMain->PageControl->count(), 0);
    EXPECT_TRUE(prompts.messages.empty());
    prompts.files = {document};
    fmMain->meLoad->trigger();
    ASSERT_EQ(fmMain->PageControl->count(), 1);
    EXPECT_EQ(fmMain->PageControl->tabText(0).toStdString(), document);
    TVerdoluxForm16* loaded = documentAt(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->isModified());
    EXPECT_EQ(gridTexts(loaded), grid);
    EXPECT_EQ(tabCaptions(loaded->pageControl()), graphTabs);
    EXPECT_EQ(app::test::jsonOf(*loaded), json);

    // Export to JSON and Export of the loaded document
    prompts.files = {home / "demo.json"};
    fmMain->meExportJSON->trigger();
    std::string small = json;
    // The exported file is expected in lower case. Only A to Z are shifted, as in 'O': 79 - 65 +
    // 97 = 111, 'o'; other bytes stay as they are.
    for (char& c : small)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    EXPECT_EQ(vltest::readFile(home / "demo.json"), small);
    EXPECT_NE(small.find("\"ojip\""), std::string::npos);
    prompts.files = {home / "demo.txt"};
    // Arranged in advance, since the export dialog runs inside trigger() and holds it until it is
    // accepted.
    app::test::acceptExportDialog();
    fmMain->meExport->trigger();
    const std::string text = vltest::readFile(home / "demo.txt");
    EXPECT_NE(text.find("Verdolux ASCII Export File"), std::string::npos);
    EXPECT_NE(text.find("File Name: " + document), std::string::npos) << text.substr(0, 200);
    EXPECT_NE(text.find("OJIP"), std::string::npos);

    // Exit: the document is saved, so nothing is asked
    fmMain->meExit->trigger();
    // Exit only hides the window here; fmMain itself lives on until destroyForms() in Program's
    // destructor.
    EXPECT_FALSE(fmMain->isVisible());
    EXPECT_TRUE(prompts.messages.empty());
}

} // namespace
