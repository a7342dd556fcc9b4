#include "app/Wsmain.h"
#include "app/AppFixture.h"
#include "app/Wsdataform.h"
#include "app/online/Wsonlineform.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

namespace {

using app::test::AppTest;

// A document without content: it reports no changes, refuses added data and returns null from
// getData(), so it counts here just as a tab with a title.
class TFakeForm : public TDataForm {
public:
    bool isModified() override { return false; }
    void saveToFile(const std::string&) override {}
    void exportData() override {}
    void exportJSON(ko::TStream&) override {}
    bool addData(verdolux::TVlData*) override { return false; }
    verdolux::TVlData* getData() override { return nullptr; }
};

// Bit i of features becomes d.features[i], and bits above the fourth are ignored: 5 (binary 0101)
// sets entries 0 and 2. Version, port and memory figures keep their defaults, so a test that
// checks those texts sets them itself.
TDeviceStatus device(int state, bool boot, unsigned features, std::string name = "Verdolux-VL100")
{
    TDeviceStatus d;
    d.state = verdolux::TDevice::TState(state);
    d.bootMode = boot;
    for (int i = 0; i < 4; ++i)
        d.features[i] = (features >> i) & 1;
    d.name = std::move(name);
    return d;
}

class MainWindowTest : public AppTest {
protected:
    // The window is created after the AppTest base has been constructed, and as a member of the
    // derived class it is destroyed before the base's destructor runs.
    MainWindowTest() : window(std::make_unique<TfmMain>()) {}

    // Adds count tabs to those already open. Numbering restarts at 1 on each call, so two calls
    // with 1 give two tabs named "Untitled - 1"; a count of 0 adds nothing.
    void openTabs(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* form = new TFakeForm;
            form->setWindowTitle(QString("Untitled - %1").arg(i + 1));
            window->addDocument(form);
        }
    }

    // the flags as the window's menu items and buttons show them
    TMenuFlags shown() const
    {
        TfmMain& w = *window;
        // A button and its menu item must agree. These are EXPECT checks because ASSERT returns
        // without a value and would not compile in a method with a result; a mismatch is reported
        // and the flags are still returned.
        EXPECT_EQ(w.btDownload->isEnabled(), w.meDownload->isEnabled());
        EXPECT_EQ(w.btOpen->isEnabled(), w.meLoad->isEnabled());
        EXPECT_EQ(w.btSave->isEnabled(), w.meSave->isEnabled());
        EXPECT_EQ(w.btExport->isEnabled(), w.meExport->isEnabled());
        EXPECT_FALSE(w.UpdateFirmvareviaHalvornserver->isVisible());
        EXPECT_TRUE(w.meExit->isEnabled());
        EXPECT_TRUE(w.meAbout->isEnabled());
        // The values are matched to the fields of TMenuFlags by position, so two swapped entries
        // would compile and compare wrongly. The last one is the visibility of meDebugFile, not
        // its enabled state.
        return {w.meLoad->isEnabled(),          w.meSave->isEnabled(),           w.meExport->isEnabled(),
                w.meExportJSON->isEnabled(),    w.meClose->isEnabled(),          w.meCloseAll->isEnabled(),
                w.meDownload->isEnabled(),      w.meErase->isEnabled(),          w.meOnlineControl->isEnabled(),
                w.meDeviceID->isEnabled(),      w.meUpdateFirmware->isEnabled(), w.meSettings->isEnabled(),
                w.meAttachGPSFile->isEnabled(), w.meDebugFile->isVisible()};
    }

    std::unique_ptr<TfmMain> window;
};

TEST_F(MainWindowTest, MenusAndButtonsFollowStateBootFeaturesAndTabs)
{
    // The bit values follow the order in which device() unpacks them: download is entry 0,
    // firmware 1, erase 2 and online 3.
    enum : unsigned { download = 1, firmware = 2, erase = 4, online = 8, all = 15 };
    struct Row {
        int state;
        bool boot;
        unsigned features;
        int tabs;
        TMenuFlags want; // load save export json close closeAll download erase online id firmware settings gps debug
    };
    // The GPS flag follows the tabs rather than the device: with all features and no tab it is 0,
    // with one tab it is 1 even in boot mode. With download | erase, value 5, those two flags are
    // 1 while online and firmware stay 0.
    const Row rows[] = {
        // no device: file and setup commands only
        {2, false, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1}},
        {2, false, all, 0, {1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1}},
        {2, false, all, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {2, false, download | erase, 1, {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1}},
        {2, false, online | firmware, 0, {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1}},
        // boot mode: only the firmware upload stays
        {2, true, all, 1, {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1}},
        {2, true, download, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1}},
        // every state but idle disables everything that depends on it
        {1, false, all, 1, {}},
        {3, false, all, 1, {}},
        {4, true, all, 0, {}},
        {5, false, all, 1, {}},
        {6, false, all, 1, {}},
    };
    int opened = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << " boot " << row.boot << " features " << row.features
                                        << " tabs " << row.tabs);
        // One window serves all rows. More tabs are reached by adding the difference, fewer by
        // closing everything and starting again: going from 2 to 1 closes both, sets opened to 0
        // and opens 1.
        if (row.tabs < opened) {
            window->closeDocuments();
            opened = 0;
        }
        openTabs(row.tabs - opened);
        opened = row.tabs;
        TDeviceStatus d = device(row.state, row.boot, row.features);
        window->refresh(d);
        // Checking the computed flags first and the widgets next tells a wrong rule from a rule
        // that is right but not applied to the window.
        EXPECT_EQ(menuFlags(d, row.tabs > 0, row.tabs > 0), row.want);
        EXPECT_EQ(shown(), row.want);
        // The window is not shown in this test, so isVisible() would be false for its children;
        // isVisibleTo() asks whether the control would appear if the window did.
        EXPECT_EQ(window->PageControl->isVisibleTo(window.get()), row.tabs > 0);
    }
}

TEST_F(MainWindowTest, StatusBarTextsPerState)
{
    struct Row {
        TDeviceStatus device;
        const char* panel1;
        const char* panel2;
        const char* panel3;
        bool gauge;
    };
    TDeviceStatus none;
    TDeviceStatus connected = device(2, false, 15);
    connected.version = "1.3.1.6";
    connected.port = "/dev/ttyUSB0";
    connected.memLast = 1200;
    connected.memSize = 65536;
    // Takes the status by value, so connected itself stays unchanged for later rows. Boot mode is
    // cleared unless it is passed.
    auto with = [](TDeviceStatus d, int state, bool boot = false) {
        d.state = verdolux::TDevice::TState(state);
        d.bootMode = boot;
        return d;
    };
    TDeviceStatus searching = with(none, 1);
    searching.port = "/dev/ttyACM0";
    // the device's texts as the log writes them: no second status line
    TDeviceStatus unruly = connected;
    // Control characters must come out as visible escapes: CR and LF become \x0D\x0A and the tab
    // below becomes \x09, written as plain characters in the panel.
    unruly.name = "Verdolux-VL100\r\nDevice: x";
    unruly.version = "1.3\t.1.6";
    // The order of the rows matters. State 5 expects the gauge left visible by state 3 before it,
    // and searching keeps the gauge as well: hidden after the row without a device, visible after
    // the busy row.
    const Row rows[] = {
        {unruly, "Device: Verdolux-VL100\\x0D\\x0ADevice: x", "Version: 1.3\\x09.1.6", "1200 of 65536 Bytes used",
         false},
        {none, "Device: Not Connected", "", "", false},
        {searching, "Device: Not Connected", "", "Searching on /dev/ttyACM0", false},
        {connected, "Device: Verdolux-VL100", "Version: 1.3.1.6", "1200 of 65536 Bytes used", false},
        {with(connected, 2, true), "Device: Verdolux-VL100", "Version: 1.3.1.6", "Boot Mode", false},
        {with(connected, 3), "Device: Verdolux-VL100", "Version: 1.3.1.6", "Download data", true},
        {with(connected, 5), "Device: Verdolux-VL100", "Version: 1.3.1.6", "", true}, // gauge left as it was
        {with(connected, 2), "Device: Verdolux-VL100", "Version: 1.3.1.6", "1200 of 65536 Bytes used", false},
        {with(connected, 4), "Device: Verdolux-VL100", "Version: 1.3.1.6", "Uploading program", true},
        {with(connected, 6), "Device: Verdolux-VL100", "Version: 1.3.1.6", "Busy", true},
        {with(connected, 1), "Device: Verdolux-VL100", "Version: 1.3.1.6", "Searching on /dev/ttyUSB0", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.panel3);
        window->refresh(row.device);
        EXPECT_EQ(window->panels[0]->text().toStdString(), row.panel1);
        EXPECT_EQ(window->panels[1]->text().toStdString(), row.panel2);
        EXPECT_EQ(window->panels[2]->text().toStdString(), row.panel3);
        EXPECT_EQ(window->gauge->isVisibleTo(window.get()), row.gauge);
    }
    // the refreshes leave no wait cursor behind once idle
    window->refresh(none);
    // Qt keeps override cursors on a stack, so null means that each one set during the rows was
    // also restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, GaugeCoversTheFourthPanelAfterResize)
{
    window->show();
    window->refresh(device(3, false, 15));
    // QProgressBar ignores a value outside its range instead of limiting it, so 140 has to be cut
    // to 100 before it reaches the bar.
    window->onProgress(140);
    EXPECT_EQ(window->gauge->value(), 100);
    // The window grows and then shrinks, so the gauge has to follow in both directions.
    for (int width : {800, 1210, 700}) {
        window->resize(width, 600);
        QApplication::processEvents();
        QRect panel = window->gaugePanel->geometry();
        // The gauge's corner is mapped into StatusBar because geometry() is relative to a widget's
        // own parent; the two rectangles compare only in one coordinate system.
        QRect gauge(window->gauge->mapTo(window->StatusBar, QPoint(0, 0)), window->gauge->size());
        EXPECT_EQ(gauge, panel) << width;
        EXPECT_GT(panel.right(), window->panels[2]->geometry().right());
        EXPECT_GE(panel.width(), 50);
    }
    window->refresh(device(2, false, 15));
}

TEST_F(MainWindowTest, StatusPanelsAreAsWideAsTheirTextsOrCutWithTheWholeTextAsTooltip)
{
    window->show();
    TDeviceStatus searching;
    searching.state = verdolux::TDevice::kSearching;
    searching.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    searching.missingPort = searching.port;
    window->refresh(searching);
    struct Case {
        int width;
        bool whole;
    };
    // The second wide step checks that a tooltip set while the text was cut goes away once there
    // is room again.
    for (const Case c : {Case{1280, true}, Case{500, false}, Case{1280, true}}) {
        SCOPED_TRACE(c.width);
        window->resize(c.width, 600);
        QApplication::processEvents();
        for (QLabel* panel : window->panels) {
            panel->grab(); // painted: it decides what it cuts
            const QString text = panel->text();
            const bool whole = panel->fontMetrics().horizontalAdvance(text) <= panel->contentsRect().width();
            EXPECT_EQ(panel->toolTip(), whole ? QString() : text);
            // At the wide size no panel may be cut. At 500 each panel may be either, as long as
            // its tooltip matches.
            EXPECT_TRUE(whole || !c.whole) << text.toStdString();
        }
        // Requires the first panel to be really cut at 500; otherwise the loop above could pass
        // without a single cut text.
        EXPECT_EQ(window->panels[0]->toolTip().isEmpty(), c.whole);
        EXPECT_LE(window->panels[2]->geometry().right(), window->StatusBar->width());
    }
    window->refresh(TDeviceStatus{});
}

TEST_F(MainWindowTest, FrameOfANewWindow)
{
    EXPECT_EQ(window->windowTitle(), "test_app");
    EXPECT_EQ(window->panels[0]->text(), "Device: Not Connected");
    // This text lasts until the first refresh: without a device, StatusBarTextsPerState expects
    // the panel to be empty.
    EXPECT_EQ(window->panels[1]->text(), "Version: ");
    EXPECT_FALSE(window->PageControl->isVisibleTo(window.get()));
    EXPECT_FALSE(window->gauge->isVisibleTo(window.get()));
    EXPECT_GE(window->panels[0]->sizeHint().width(),
              window->panels[0]->fontMetrics().horizontalAdvance(window->panels[0]->text()))
        << "as wide as its text";
    EXPECT_EQ(window->btDownload->toolTip(), "Download");
    EXPECT_EQ(window->meDeviceID->shortcut(), QKeySequence("Ctrl+I"));

    openTabs(2);
    EXPECT_EQ(window->PageControl->currentIndex(), 1);
    EXPECT_EQ(window->PageControl->tabText(1), "Untitled - 2");
    window->closeDocuments();
    // Closing is followed by updatePages() before the PageControl is expected to be hidden, just
    // as refresh() follows it in the menu test.
    window->updatePages();
    EXPECT_FALSE(window->PageControl->isVisibleTo(window.get()));
}

TEST_F(MainWindowTest, OnlineWindowFollowsTheStateDocksAndGoesWithTheWindow)
{
    auto* online = new verdolux::TFormOnLine(window.get());
    bool toldMain = false;
    // The callback refers to a local variable, so the form must be gone before the test returns;
    // window.reset() below sees to that.
    online->onDestroy = [&] { toldMain = true; };
    window->onlineForm = online;
    // The tabs are enabled just for state 2 outside boot mode. The last row repeats the first to
    // show that they come back.
    const struct {
        int state;
        bool boot;
        bool enabled;
    } rows[] = {{2, false, true}, {3, false, false}, {2, true, false}, {6, false, false}, {2, false, true}};
    for (const auto& row : rows) {
        window->refresh(device(row.state, row.boot, 15));
        EXPECT_EQ(online->getSwitchTab()->isEnabled(), row.enabled) << row.state << row.boot;
        EXPECT_EQ(online->getProtocolTab()->isEnabled(), row.enabled) << row.state << row.boot;
    }

    window->show();
    online->show();
    window->resize(900, 640);
    QApplication::processEvents();
    QRect docked = online->frameGeometry();
    window->resize(1000, 700);
    QApplication::processEvents();
    EXPECT_NE(online->frameGeometry(), docked); // moved with the main window's edge

    // QPointer turns null when its object is destroyed, so the test can ask about the form
    // afterwards without touching freed memory.
    QPointer<QWidget> alive(online);
    window.reset();
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(toldMain); // no call back into the dying main window
}

// The folder goes first, then the rest is cut at ".exe" even in the middle:
// "/opt/a.exe.b/Verdolux.exe.old" gives "Verdolux", where cutting first would stop inside the
// folder name. The match is case-sensitive, so "VERDOLUX.EXE" stays whole.
TEST(ProgramName, CutBeforeExeOtherwiseWhole)
{
    EXPECT_EQ(programName("/usr/bin/verdolux"), "verdolux");
    EXPECT_EQ(programName("C:/x/Verdolux.exe"), "Verdolux");
    EXPECT_EQ(programName("/opt/a.exe.b/Verdolux.exe.old"), "Verdolux");
    EXPECT_EQ(programName("/opt/VERDOLUX.EXE"), "VERDOLUX.EXE");
    EXPECT_EQ(programName("verdolux"), "verdolux");
}

TEST(PictureName, OnlyPlainNames)
{
    for (const char* good : {"Verdolux-VL100", "VL 100_b.2"})
        EXPECT_TRUE(isPictureName(good)) << good;
    // Two dots in a row are refused even inside a name, while the single dot in "VL 100_b.2"
    // passes. Empty names, both kinds of slash, line ends and bytes beyond ASCII are refused too.
    for (const char* bad : {"", "..", "a..b", "../etc/x", "a/b", "x\\y", "name\n", "caf\xe9"})
        EXPECT_FALSE(isPictureName(bad)) << bad;
}

} // namespace
