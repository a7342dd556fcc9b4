/*
 * Drives the main window's device commands against a simulated device and compares what the user
 * would see (messages, tabs, panels) with what the device received and still holds. A command runs
 * to its end inside the click, so answers and file choices are queued in `prompts` beforehand and
 * faults are injected into the simulator first. Whatever has to happen in the middle of a command
 * comes from a simulator hook or from a timer fired by the event loop that the command keeps
 * serving. The fixture sets up the globals `Data` and `fmGeneral`, which have to be in place
 * before the window is built and cleared after it is gone.
 */
#include "app/AppFixture.h"
#include "app/Wsdata.h"
#include "app/Wsgeneral.h"
#include "app/Wsmain.h"
#include "app/Wsverdoluxform16.h"

#include "device/LinkFixture.h"
#include "device/Onlineform.h"
#include "device/Wsdevice.h"
#include "document/Kovlrecord.h"
#include "library/IniRegistry.h"
#include "library/Kofactory.h"
#include "library/Kolog.h"
#include "library/Kosync.h"
#include "platform/PortLister.h"

#include "ui/StringGrid.h"
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using namespace verdolux;
using verdolux::devsim::Config;
using verdolux::devsim::Simulator;
using vltest::ImageBuilder;

namespace {

// The tests rely on the size and content of this image: it takes 20 bytes, the number the erase
// messages quote as in use, and opens as two datasets, so merging it into a document made from the
// same image gives four.
ImageBuilder twoMeasurements()
{
    ImageBuilder b;
    b.time(2024, 5, 1, 10, 0, 0).ft(100, 10).time(2024, 5, 1, 10, 5, 0).fo(50, 5);
    return b;
}

// Builds the program's parts by hand in place of its start-up code. The window is not attached to
// the device here: tests that look at enabled commands or status panels call attachDevice()
// themselves, after connecting.
class DeviceCommands : public app::test::AppTest {
protected:
    // The order matters: factory, log and synchronization come first, then the settings form and
    // `Data`, then the device module, and the window last.
    DeviceCommands()
    {
        ko::initFactory();
        try {
            registerRecordClasses();
        } catch (const ko::Exception&) {
            // someone else holds the factory with the classes in it
        }
        ko::logOpen((home / "app.log").c_str());
        ko::initSynchronize();
        general = std::make_unique<TfmGeneral>();
        fmGeneral = general.get();
        // Off by default, so that a download opens its own document; the test about merging ticks
        // it.
        general->cbAddToOpened->setChecked(false);
        Data = new TData(nullptr, home.path());
        // The port lister gets an empty list, so the module is offered no port of the machine the
        // tests run on. The simulator is brought in later by connect().
        module = std::make_unique<TDevice>(nullptr,
                                           std::make_unique<ko::platform::FixedPortLister>(std::vector<std::string>{}),
                                           settingsFile(), linktest::fastTimings());
        module->port()->setTimeouts(linktest::fastPort());
        // Asked at the time of the call, not copied now, so a test can tick "Memory Erase" after
        // the fixture has been built.
        module->isMemoryErase = [this] { return general->isMemoryErase(); };
        window = std::make_unique<TfmMain>();
    }
    // Takes things down against the order of construction: the window first, then the module, then
    // `Data`. The global pointers are set to null so that the next test cannot meet an object of
    // this one.
    ~DeviceCommands() override
    {
        window.reset();
        module.reset();
        delete Data;
        Data = nullptr;
        fmGeneral = nullptr;
        ko::doneFactory();
        ko::doneSynchronize();
        ko::logClose();
    }

    void connect(Simulator& sim) { linktest::connect(*module, sim, settingsFile()); }

    // the commands the simulator received so far that start with `command`
    static int count(const Simulator& sim, const std::string& command)
    {
        int n = 0;
        // rfind() with position 0 looks only at the start of the string, so this is a prefix test:
        // "ME" also matches a command that carries arguments after it. The bool adds 1 or 0 to the
        // sum.
        for (const auto& r : sim.received())
            n += r.command.rfind(command, 0) == 0;
        return n;
    }
    // the presence monitor runs again: it asks the device soon after the command
    static bool monitorRuns(Simulator& sim)
    {
        // Forgets what the device received before, otherwise the finished command itself would
        // count as a sign of the monitor. A count() made after this call therefore starts from
        // nothing, so checks on the command have to come earlier.
        sim.clearReceived();
        // serving the request queue meanwhile: a report waiting to be run holds the monitor's next check
        return linktest::serveUntil([&] { return !sim.received().empty(); });
    }
    // Asks the main window to close once the running operation serves the event loop (and `when` holds)
    // and notes what the window looked like right after.
    struct CloseRequest {
        // Most defaults are the opposite of what the tests expect during an operation: hidden,
        // Load enabled, no gauge, idle. If the timer never fires, the checks fail instead of
        // passing on untouched values.
        bool asked = false, stillVisible = false, loadEnabled = true, gaugeVisible = false;
        size_t messagesThen = 0;
        TDevice::TState stateThen = TDevice::kIdle;
        std::string panel3;
        // Belongs to the request, so it stops with it: the slot holds a reference to the request
        // and must not run after the request has gone out of scope.
        QTimer poll;
    };
    // Has to be called before the command, which does not return until it has ended. The window is
    // attached and shown first, because the request notes its visibility and the state of its
    // commands.
    void closeDuringTheOperation(
        CloseRequest& request, std::function<bool()> when = [] { return true; })
    {
        window->attachDevice();
        window->show();
        QObject::connect(&request.poll, &QTimer::timeout, window.get(), [this, &request, when] {
            if (!when())
                return;
            // A timer with interval 0 fires again on every pass of the event loop, so without
            // stopping it first the exit would be asked for repeatedly.
            request.poll.stop();
            request.asked = true;
            window->meExit->trigger();
            // From here on the values are read while the operation is still running further down
            // the call stack; by the time the click returns to the test they have changed.
            request.stillVisible = window->isVisible();
            request.messagesThen = prompts.messages.size();
            request.stateThen = module->state();
            request.loadEnabled = window->meLoad->isEnabled();
            request.gaugeVisible = window->gauge->isVisible();
            request.panel3 = window->panels[2]->text().toStdString();
        });
        request.poll.start(0);
    }

    int tabs() const { return window->PageControl->count(); }
    std::string workFile(const std::string& name) const { return vltest::readFile(home / ("state/Verdolux/" + name)); }
    std::vector<std::string> texts() const { return prompts.texts(); }

    // Declared before the module and the window, so it is destroyed after them: the module's erase
    // callback reads this form.
    std::unique_ptr<TfmGeneral> general;
    std::unique_ptr<TDevice> module;
    std::unique_ptr<TfmMain> window;
};

} // namespace

// The same menu command is given a readable dump and then a damaged one. The second must leave the
// first document alone: still one tab, and exactly one message.
TEST_F(DeviceCommands, DebugFileOpensTheDumpAsAnUntitledDocument)
{
    ImageBuilder image = twoMeasurements();
    std::ofstream(home / "dump.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    prompts.files = {home / "dump.bin"};
    window->meDebugFileClick();
    ASSERT_EQ(tabs(), 1);
    EXPECT_EQ(window->PageControl->tabText(0), "Untitled - 1");
    auto* form = dynamic_cast<TVerdoluxForm16*>(window->PageControl->widget(0));
    ASSERT_NE(form, nullptr);
    ui::StringGrid* grid = form->grid();
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->text(0, 2), "2");
    EXPECT_EQ(grid->text(1, 1), "10:00:00  1.5.2024");
    EXPECT_TRUE(form->isModified()) << "a dump is not saved yet";
    EXPECT_TRUE(prompts.messages.empty());

    // Added to the same image, this makes the whole dump unreadable: the two good measurements are
    // not opened on their own.
    image.id(0xEE);
    std::ofstream(home / "bad.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    prompts.files = {home / "bad.bin"};
    window->meDebugFileClick();
    EXPECT_EQ(tabs(), 1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Data in device are corrupted"}));
}

// Erasing is allowed only once the measurements are in a document, so the number of tabs is taken
// at the moment the device receives the erase command.
TEST_F(DeviceCommands, DownloadOpensTheDocumentBeforeTheMemoryIsErased)
{
    ImageBuilder image = twoMeasurements();
    Config config;
    config.image = image.bytes;
    // -1 tells a missing erase from an early one: no "ME" at all leaves -1, an "ME" before the
    // document opened gives 0, and only the right order gives 1.
    std::atomic<int> tabsAtErase{-1};
    config.onReceived = [&](const verdolux::devsim::Received& r) {
        if (r.command == "ME")
            tabsAtErase = window->PageControl->count();
    };
    Simulator sim(config);
    connect(sim);
    general->cbMemoryErase->setChecked(true);

    window->btDownloadClick();
    ASSERT_EQ(tabs(), 1);
    EXPECT_EQ(window->PageControl->tabText(0), "Untitled - 1");
    EXPECT_EQ(tabsAtErase, 1);
    EXPECT_TRUE(sim.image().empty());
    // The raw copy is compared with the image built by the test, because the simulator's own
    // memory is empty by now.
    EXPECT_EQ(workFile("output.bin"), std::string(image.bytes.begin(), image.bytes.end()));
    EXPECT_EQ(module->state(), TDevice::kIdle);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(DeviceCommands, ADownloadThatCannotBeReadOpensNothingAndErasesNothing)
{
    ImageBuilder image = twoMeasurements();
    image.id(0xEE);
    Config config;
    config.image = image.bytes;
    Simulator sim(config);
    connect(sim);
    // Ticked on purpose: the memory must survive because the download could not be read, not
    // because erasing was switched off.
    general->cbMemoryErase->setChecked(true);

    window->btDownloadClick();
    EXPECT_EQ(tabs(), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Data in device are corrupted"}));
    // The raw bytes are saved even though no document could be made from them, so the download is
    // kept both in the file and on the device.
    EXPECT_EQ(workFile("output.bin"), std::string(image.bytes.begin(), image.bytes.end()));
    EXPECT_EQ(sim.image().size(), image.bytes.size());
    EXPECT_EQ(module->state(), TDevice::kIdle);
}

TEST_F(DeviceCommands, FirmwareFromAFileAfterTheTwoWarnings)
{
    Simulator sim;
    connect(sim);
    // 600 bytes are no whole number of 256-byte pages: two full pages and 88 bytes of a third, so
    // the upload also has to deal with a partly filled last page.
    std::vector<unsigned char> firmware(600);
    // The values wrap at 256: index 0 gives 5, index 1 gives 18, and index 20 gives 265, stored as
    // 9.
    for (size_t i = 0; i < firmware.size(); ++i)
        firmware[i] = static_cast<unsigned char>(i * 13 + 5);
    const std::string file = home / "VL000001.bxn";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(firmware.data()), std::streamsize(firmware.size()));

    // Two answers for three messages: they belong to the two warnings, while the message about the
    // result needs none from the test.
    prompts.answers = {ui::Answer::Ok, ui::Answer::Ok};
    prompts.files = {file};
    window->meUpdateFirmwareClick();
    ASSERT_EQ(prompts.messages.size(), 3u);
    EXPECT_EQ(prompts.messages[0].text, "Incorect use of this function may cause malfunction of the device.\n"
                                        "                         Proceed with caution.");
    EXPECT_EQ(prompts.messages[1].text, "All data will be lost");
    EXPECT_EQ(prompts.messages[2].text, "Programming completed successfully.");
    EXPECT_TRUE(prompts.messages[2].stayOnTop);
    // The folder of the chosen file is remembered in the settings, for the next time the dialog
    // opens.
    EXPECT_EQ(ko::platform::IniRegistry().readString("Config", "BxnPath", ""), home.path());
    // Only the end of the upload is checked, not kIdle: the device is searched for again
    // afterwards, and that may already have changed the state.
    EXPECT_NE(module->state(), TDevice::kUploading);
}

// The two ways out behave differently. Without a file the connection stays as it was; a Cancel at
// the second warning leads to a new search for the device, but in neither case is anything
// programmed.
TEST_F(DeviceCommands, CancellingTheFirmwareQuestionsProgramsNothing)
{
    Simulator sim;
    connect(sim);
    const std::string file = home / "VL000001.bxn";
    std::ofstream(file) << "x";

    // No file is queued, which the file dialog reports as cancelled, so the second warning is not
    // reached and one answer is enough.
    prompts.answers = {ui::Answer::Ok};
    window->meUpdateFirmwareClick(); // the file dialog cancelled
    EXPECT_EQ(module->deviceName(), "Verdolux-VL100") << "still connected";
    EXPECT_EQ(module->state(), TDevice::kIdle);
    // With the monitor quiet and the list cleared, a "WH" found below can only come from the
    // search that follows the second Cancel.
    module->stopMonitor();
    sim.clearReceived();

    prompts.answers = {ui::Answer::Ok, ui::Answer::Cancel};
    prompts.files = {file};
    window->meUpdateFirmwareClick();
    EXPECT_EQ(prompts.messages.back().text, "All data will be lost");
    bool asked = false; // the new search asks who is there
    ko::TEvent never;
    // The event is never set, so each round only lets a short time pass while the search runs. The
    // loop ends at the first "WH", or gives up after 600 rounds.
    for (int i = 0; i < 600 && !asked; ++i) {
        for (const auto& r : sim.received())
            asked = asked || r.command == "WH";
        ko::waitForHandle(&never, 5, nullptr);
    }
    EXPECT_TRUE(asked);
    for (const auto& r : sim.received())
        EXPECT_NE(r.command, "RB") << "no restart into the boot loader";
}

TEST_F(DeviceCommands, OnlineControlOpensAndThenClosesTheWindow)
{
    // Stands in for the real online windows and counts its living instances, so the test can tell
    // a deleted window from one that was merely hidden or forgotten.
    struct Window : QWidget, TOnlineForm {
        explicit Window(int* count) : alive(count) { ++*alive; }
        ~Window() override { --*alive; }
        int* alive;
    };
    int alive = 0;
    auto maker = [&](TOnlinePort*) -> TOnlineForm* { return new Window(&alive); };
    // The same maker fills both places, so the counting window is created whichever of the two is
    // used.
    setOnlineFormMakers(maker, maker);
    Simulator sim;
    connect(sim);

    window->meOnlineControlClick();
    ASSERT_NE(window->onlineForm, nullptr);
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(dynamic_cast<QWidget*>(window->onlineForm)->isVisible());
    // The second click on the same command closes the window. The maker handed out a bare pointer,
    // so the count falling to 0 shows that the main window deleted it.
    window->meOnlineControlClick();
    EXPECT_EQ(window->onlineForm, nullptr);
    EXPECT_EQ(alive, 0);
    // The makers are global and refer to the local counter, so they must be taken out before the
    // counter disappears.
    setOnlineFormMakers(nullptr, nullptr);
}

TEST_F(DeviceCommands, EraseMemoryAsksFirstAndTellsWhatWentWrong)
{
    using verdolux::devsim::Fault;
    // One row for each way the erase can go. The fault replaces the simulator's normal handling of
    // "ME", so in the faulty rows the memory stays full; that is why the message after a silence
    // still reports 20 bytes.
    struct Case {
        const char* name;
        ui::Answer answer;          // to the question
        std::optional<Fault> fault; // of the "ME" answer
        const char* outcome;        // the message after the question; null: none
    };
    const Case cases[] = {
        {"No keeps the measurements", ui::Answer::No, std::nullopt, nullptr},
        {"Yes erases", ui::Answer::Yes, std::nullopt, nullptr},
        {"ER", ui::Answer::Yes, Fault::reply("ER"),
         "The device memory was not erased: the device reported an error while erasing."},
        {"EW", ui::Answer::Yes, Fault::reply("EW"), "The device memory was not erased: the device refused the erase."},
        {"silence", ui::Answer::Yes, Fault::silence(),
         "The device did not confirm the erase, so the memory may have been erased. The device now reports 20 of "
         "65536 bytes in use."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        ImageBuilder image = twoMeasurements();
        Config config;
        config.image = image.bytes;
        Simulator sim(config);
        connect(sim);
        // Injected after connecting and before the erase, so the fault meets the "ME" of this
        // command.
        if (c.fault)
            sim.inject("ME", *c.fault);
        window->attachDevice();
        ASSERT_TRUE(window->meErase->isEnabled());

        prompts.answers = {c.answer};
        window->meErase->trigger();
        ASSERT_FALSE(prompts.messages.empty());
        const auto& question = prompts.messages[0];
        EXPECT_EQ(question.text,
                  "Erase all measurements on the device? " + std::to_string(image.bytes.size()) + " bytes are in use.");
        EXPECT_EQ(question.kind, ui::MsgKind::Confirmation);
        EXPECT_EQ(question.buttons, ui::Buttons::YesNoDefaultNo);
        // Three results follow from the row: No sends nothing and keeps the memory, Yes without a
        // fault sends one "ME" and empties it, and Yes with a fault sends one "ME" and leaves the
        // memory as it was. One "ME" also means that a failed erase is not tried again.
        const bool asked = c.answer == ui::Answer::Yes;
        EXPECT_EQ(count(sim, "ME"), asked ? 1 : 0);
        EXPECT_EQ(sim.image().empty(), asked && !c.fault);
        std::vector<std::string> expected{question.text};
        if (c.outcome)
            expected.push_back(c.outcome);
        EXPECT_EQ(texts(), expected);
        // Without an outcome the last message is the question itself, hence Confirmation; a failed
        // erase ends with a Warning.
        EXPECT_EQ(prompts.messages.back().kind, c.outcome ? ui::MsgKind::Warning : ui::MsgKind::Confirmation);
        EXPECT_EQ(module->state(), TDevice::kIdle);
        // Checked only after Yes, and after the "ME" count above, because monitorRuns() clears the
        // received commands.
        if (asked) {
            EXPECT_TRUE(monitorRuns(sim)) << "started again after the erase (the test had stopped it)";
        }
        // The simulator ends with this round, so the monitor must not go on asking it.
        module->stopMonitor();
    }
}

// The version is checked before the memory is touched: neither a read ("MR") nor an erase ("ME")
// reaches the device, and no raw copy is written. Afterwards the window has to be as usable as
// before the attempt.
TEST_F(DeviceCommands, AnUnsupportedDataFormatDownloadsAndErasesNothing)
{
    general->cbMemoryErase->setChecked(true);
    for (const char* version : {"1.3.1.7", "1.3.0.9"}) {
        SCOPED_TRACE(version);
        prompts.messages.clear();
        ImageBuilder image = twoMeasurements();
        Config config;
        config.image = image.bytes;
        config.version = version;
        Simulator sim(config);
        connect(sim);
        window->attachDevice();
        ASSERT_TRUE(window->meDownload->isEnabled());

        window->meDownload->trigger();
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, std::string("Unsupported device version: ") + version);
        EXPECT_EQ(prompts.messages[0].kind, ui::MsgKind::Error);
        EXPECT_EQ(tabs(), 0);
        EXPECT_EQ(count(sim, "MR"), 0);
        EXPECT_EQ(count(sim, "ME"), 0);
        EXPECT_EQ(sim.image().size(), image.bytes.size());
        EXPECT_FALSE(std::filesystem::exists(home / "state/Verdolux/output.bin"));
        // idle again, the monitor running, the commands back
        EXPECT_EQ(module->state(), TDevice::kIdle);
        EXPECT_TRUE(window->meDownload->isEnabled() && window->meLoad->isEnabled());
        EXPECT_EQ(window->panels[2]->text().toStdString(), std::to_string(image.bytes.size()) + " of 65536 Bytes used");
        EXPECT_TRUE(monitorRuns(sim));
        module->stopMonitor();
    }
}

// Covers where the downloaded datasets go when "Add to opened" is ticked, and that the memory is
// erased only if the raw copy could be written. A failed copy still opens the document.
TEST_F(DeviceCommands, DownloadWithAddToOpenedOrWithoutItsRawCopy)
{
    struct Case {
        const char* name;
        bool documentOpen; // a document is open before the download
        bool blockRawCopy; // output.bin cannot be written
        int datasets;      // in the active document afterwards
        bool erased;
    };
    const Case cases[] = {
        {"no document open: a new one", false, false, 2, true},
        {"merged into the open document", true, false, 4, true},
        {"the raw copy fails: opened, not erased", false, true, 2, false},
    };
    general->cbMemoryErase->setChecked(true);
    general->cbAddToOpened->setChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With "Add to opened" ticked, a document left from the round before would take in this
        // round's download and spoil the count.
        window->closeDocuments();
        prompts.messages.clear();
        // remove_all() because the path may be a file from an earlier download or the directory
        // that blocks it.
        std::filesystem::remove_all(home / "state/Verdolux/output.bin");
        // A directory under the name of the raw copy makes writing the file fail.
        if (c.blockRawCopy)
            std::filesystem::create_directories(home / "state/Verdolux/output.bin");
        if (c.documentOpen) {
            ImageBuilder first = twoMeasurements();
            std::ofstream(home / "dump.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(first.bytes.data()), std::streamsize(first.bytes.size()));
            prompts.files = {home / "dump.bin"};
            window->meDebugFileClick();
            ASSERT_EQ(tabs(), 1);
            // The new caption marks the tab, so the check below can tell a merge into this
            // document from a fresh one that merely took its place.
            window->PageControl->setTabText(0, "mine");
        }
        ImageBuilder image = twoMeasurements();
        Config config;
        config.image = image.bytes;
        Simulator sim(config);
        connect(sim);

        window->btDownloadClick();
        if (c.blockRawCopy) {
            EXPECT_EQ(texts(), (std::vector<std::string>{"The device memory was not erased: the raw copy of the "
                                                         "download could not be saved."}));
        } else {
            EXPECT_TRUE(prompts.messages.empty());
        }
        ASSERT_EQ(tabs(), 1);
        const QString caption = window->PageControl->tabText(0);
        // Only the beginning of an untitled caption is compared, since the number after it depends
        // on the documents opened in earlier rounds.
        EXPECT_TRUE(c.documentOpen ? caption == "mine" : caption.startsWith("Untitled - ")) << caption.toStdString();
        auto* form = dynamic_cast<TVerdoluxForm16*>(window->PageControl->widget(0));
        ASSERT_NE(form, nullptr);
        // Merging adds up: two datasets from the dump and two from the download make four. A new
        // document holds the two of the download.
        EXPECT_EQ(form->datasetList().size(), size_t(c.datasets));
        EXPECT_EQ(sim.image().empty(), c.erased);
        EXPECT_EQ(count(sim, "ME"), c.erased ? 1 : 0);
        EXPECT_EQ(module->state(), TDevice::kIdle);
    }
    std::filesystem::remove_all(home / "state/Verdolux/output.bin");
}

// Both failures come after the two warnings have been confirmed, so there are three messages
// either way. A missing file is reported with the text of the failed open, a refused page with the
// general one.
TEST_F(DeviceCommands, AFailedFirmwareUploadDisconnectsAndSearchesAgain)
{
    struct Case {
        const char* name;
        bool fileMissing;
        const char* last; // the last message
        bool stayOnTop;
    };
    const std::string file = home / "VL000001.bxn";
    const Case cases[] = {
        {"the device refuses a page", false, "Programming failed.", true},
        {"the file is gone", true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        // The round before left the file in place, and the second row needs it to be missing.
        std::filesystem::remove(file);
        if (!c.fileMissing)
            std::ofstream(file, std::ios::binary) << std::string(600, '\x5A');
        Simulator sim;
        connect(sim);
        // With -1 the refusal does not wear off after some number of pages; it lasts until
        // clearFaults().
        sim.inject("PW", verdolux::devsim::Fault::reply("ER"), -1);

        prompts.answers = {ui::Answer::Ok, ui::Answer::Ok};
        prompts.files = {file};
        window->meUpdateFirmwareClick();
        ASSERT_EQ(prompts.messages.size(), 3u);
        // This text contains the path in the throwaway home, so it cannot stand in the table; a
        // null `last` selects it.
        const std::string last = c.last ? c.last : "TFStream::open -> Cannot open file '" + file + "'";
        EXPECT_EQ(prompts.messages[2].text, last);
        EXPECT_EQ(prompts.messages[2].kind, ui::MsgKind::Error);
        EXPECT_EQ(prompts.messages[2].stayOnTop, c.stayOnTop);
        EXPECT_NE(module->state(), TDevice::kUploading);
        EXPECT_TRUE(linktest::serveUntil([&] { return count(sim, "WH") > 0; })) << "searched for anew";
        sim.clearFaults();
        module->stopMonitor();
    }
}

// An exit during a download is postponed, not refused: the window stays until the download has
// ended and only then asks about the new document.
TEST_F(DeviceCommands, ClosingDuringADownloadWaitsForItsEndThenAsksAboutTheDocument)
{
    ImageBuilder image = twoMeasurements();
    Config config;
    config.image = image.bytes;
    Simulator sim(config);
    connect(sim);
    CloseRequest request;
    closeDuringTheOperation(request);
    // There is one answer because the only question is the one that follows the download. It is
    // queued now, as the click below does not return before the question has been dealt with.
    prompts.answers = {ui::Answer::No}; // to the save question of the downloaded document

    window->btDownloadClick();
    ASSERT_TRUE(request.asked);
    EXPECT_TRUE(request.stillVisible);
    // No question yet at the moment of the exit: the document it would be about does not exist so
    // far.
    EXPECT_EQ(request.messagesThen, 0u);
    EXPECT_EQ(request.stateThen, TDevice::kDownloading);
    EXPECT_EQ(request.panel3, "Download data");
    EXPECT_TRUE(request.gaugeVisible);
    EXPECT_FALSE(request.loadEnabled) << "only Exit and About while the device works";
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Save data \"Untitled - 1\"");
    EXPECT_EQ(prompts.messages[0].buttons, ui::Buttons::YesNoCancelNoToAll);
    EXPECT_FALSE(window->isVisible()) << "closed once the download had ended";
    EXPECT_EQ(tabs(), 1) << "the document goes with the application, not with the window";
    EXPECT_EQ(module->state(), TDevice::kIdle);
}

// A close during a download whose device stopped answering ends its waits after a moment; the user who
// then keeps the window (the save question cancelled) finds the device answering again.
TEST_F(DeviceCommands, AClosedWindowCutsAStuckDownloadAndAKeptOneWaitsAgain)
{
    ImageBuilder image = twoMeasurements();
    Config config;
    config.image = image.bytes;
    Simulator sim(config);
    connect(sim);
    std::ofstream(home / "dump.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    prompts.files = {home / "dump.bin"};
    // The stuck download brings no document of its own, so without this one the close would have
    // nothing to ask and the window could not be kept.
    window->meDebugFileClick(); // a modified document: the close asks
    ASSERT_EQ(tabs(), 1);
    module->stopMonitor();
    // The device stays silent to every attempt at reading its memory, so repeating the request
    // cannot rescue the download.
    sim.inject("MR", verdolux::devsim::Fault::silence(), -1);
    CloseRequest request;
    closeDuringTheOperation(request);
    prompts.answers = {ui::Answer::Cancel}; // the save question; the outcome's box answers itself
    // The bound shows that the waits were cut short: the download must give up within 5 s of the
    // click although no block ever arrives.
    const auto start = std::chrono::steady_clock::now();
    window->btDownloadClick();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(request.asked);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Download stopped because the program is closing. Nothing was erased.",
                                                 "Save data \"Untitled - 1\""}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(count(sim, "ME"), 0);

    // Second half: the request to end was withdrawn by the Cancel, so a download from the
    // recovered device must run with its normal waits. Its document joins the dump, which makes
    // two tabs.
    sim.clearFaults();
    module->stopMonitor();
    prompts.messages.clear();
    window->btDownloadClick();
    EXPECT_EQ(tabs(), 2) << "the device was waited for again";
}

TEST_F(DeviceCommands, ClosingDuringAFirmwareUploadWaitsForItsEndAndCanBeCancelled)
{
    Simulator sim;
    connect(sim);
    // Gives the window a modified document. A firmware upload creates none, so without it the
    // postponed close would ask nothing and could not be cancelled.
    ImageBuilder dump = twoMeasurements();
    std::ofstream(home / "dump.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(dump.bytes.data()), std::streamsize(dump.bytes.size()));
    prompts.files = {home / "dump.bin"};
    window->meDebugFileClick();
    ASSERT_EQ(tabs(), 1);
    const std::string file = home / "VL000001.bxn";
    std::ofstream(file, std::ios::binary) << std::string(600, '\x5A');
    CloseRequest request;
    // Waits for the first "PW", as an exit on the first pass of the event loop could fall into the
    // warnings, before any page was written.
    closeDuringTheOperation(request, [&] { return count(sim, "PW") > 0; }); // once programming has begun

    prompts.answers = {ui::Answer::Ok, ui::Answer::Ok,
                       ui::Answer::Cancel}; // the two warnings, the save question; the result answers itself
    prompts.files = {file};
    window->meUpdateFirmwareClick();
    ASSERT_TRUE(request.asked);
    EXPECT_TRUE(request.stillVisible);
    EXPECT_EQ(request.messagesThen, 2u) << "only the two warnings";
    EXPECT_EQ(request.stateThen, TDevice::kUploading);
    EXPECT_EQ(request.panel3, "Uploading program");
    EXPECT_TRUE(request.gaugeVisible);
    EXPECT_FALSE(request.loadEnabled);
    // The order is the point: two warnings, the result of the upload, and only then the save
    // question of the postponed close.
    ASSERT_EQ(prompts.messages.size(), 4u);
    EXPECT_EQ(prompts.messages[2].text, "Programming completed successfully.");
    EXPECT_EQ(prompts.messages[3].text, "Save data \"Untitled - 1\"");
    EXPECT_TRUE(window->isVisible()) << "Cancel keeps the program running";
    EXPECT_EQ(tabs(), 1);

    // the postponed close was used up: a later close asks at once and closes
    prompts.answers = {ui::Answer::No};
    window->meExit->trigger();
    // Just one more message than before, the save question, which shows that the earlier exit is
    // not carried out a second time.
    EXPECT_EQ(prompts.messages.size(), 5u);
    EXPECT_FALSE(window->isVisible());
}

// The erase after a download is told as it went, and the question to save the document tells the same: a
// memory erased, or one that may have been, leaves the document as the only copy.
TEST_F(DeviceCommands, TheSaveQuestionTellsWhatTheEraseAfterTheDownloadDid)
{
    using verdolux::devsim::Fault;
    struct Case {
        const char* name;
        std::optional<Fault> fault; // of the "ME" answer
        const char* outcome;        // the erase's message; null: none
        const char* note;           // what the save question adds
    };
    // The note depends on what is known about the device: certainly erased, possibly erased, or
    // still holding the data. In the last case nothing is added and the plain question remains.
    const Case cases[] = {
        {"erased", std::nullopt, nullptr, "? The device memory was erased: this document holds its only copy."},
        {"no status", Fault::silence(),
         "The device did not confirm the erase, so the memory may have been erased. The device now reports 20 of "
         "65536 bytes in use.",
         "? The device memory may have been erased: this document may hold the only copy of its measurements."},
        {"ER", Fault::reply("ER"), "The device memory was not erased: the device reported an error while erasing.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        config.image = twoMeasurements().bytes;
        Simulator sim(config);
        connect(sim);
        if (c.fault)
            sim.inject("ME", *c.fault);
        general->cbMemoryErase->setChecked(true);
        window->attachDevice();
        window->show();
        prompts.messages.clear();
        prompts.answers = {ui::Answer::Cancel}; // to the save question
        // The message about the erase appears before the save question, so its Ok has to stand in
        // front of the Cancel in the queue.
        if (c.outcome)
            prompts.answers.push_front(ui::Answer::Ok);
        window->btDownloadClick();
        ASSERT_EQ(tabs(), 1);
        // Closed only after the download has returned, so the save question is asked with the
        // result of the erase already known.
        window->close();
        std::vector<std::string> expected;
        if (c.outcome)
            expected.push_back(c.outcome);
        // The note follows the closing quote directly. The caption is read from the tab because
        // the number in it grows from round to round.
        expected.push_back("Save data \"" + window->PageControl->tabText(0).toStdString() + "\"" + c.note);
        EXPECT_EQ(texts(), expected);
        EXPECT_EQ(tabs(), 1) << "kept by Cancel";
        // The Cancel kept the document; left open, it would make the next round count two tabs.
        window->closeDocuments();
        module->stopMonitor();
    }
}

// A download whose used memory could not be read asks the device for it again first; when it still does
// not come, the download says so, never that the memory holds nothing.
TEST_F(DeviceCommands, ADownloadWithoutTheUsedMemoryReadsItAgainFirst)
{
    // The count of misses decides who meets the silence. With 1 it is used up by the refresh below
    // and the download gets its answer; with 2 the download's own question goes unanswered too.
    struct Case {
        const char* name;
        int misses;          // "ML" answers missed: the one before the download, and the download's own
        const char* message; // null: the download opens its document
    };
    const Case cases[] = {
        {"answered again", 1, nullptr},
        {"missed again", 2, "Download failed: the device did not report its used memory. Nothing was erased."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        config.image = twoMeasurements().bytes;
        Simulator sim(config);
        connect(sim);
        sim.inject("ML", verdolux::devsim::Fault::silence(), c.misses);
        // Uses up the first silence, so that the window is attached to a device whose used memory
        // is unknown, as the panel then says.
        module->device()->refresh();
        window->attachDevice();
        EXPECT_EQ(window->panels[2]->text().toStdString(), "Used memory could not be read");
        window->closeDocuments();
        prompts.messages.clear();
        window->btDownloadClick();
        EXPECT_EQ(texts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(tabs(), c.message ? 0 : 1);
        // Without the used memory there is no length to read, so no "MR" may be sent; with it, the
        // memory has to be read.
        EXPECT_EQ(count(sim, "MR") > 0, !c.message);
        EXPECT_EQ(sim.image(), config.image);
        module->stopMonitor();
    }
}

// A firmware upload that an end request finds goes on to its end; the device is looked for again only
// once the user has kept the program.
TEST_F(DeviceCommands, AFirmwareUploadAtAnEndRequestSearchesOnlyForAKeptProgram)
{
    const std::string file = home / "VL000001.bxn";
    std::ofstream(file, std::ios::binary) << std::string(600, '\x5A');
    ImageBuilder dump = twoMeasurements();
    std::ofstream(home / "dump.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(dump.bytes.data()), std::streamsize(dump.bytes.size()));
    // Both rounds upload the same file and ask to exit in the middle; they differ only in the
    // answer to the save question.
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "closed");
        Simulator sim;
        connect(sim);
        window->closeDocuments();
        prompts.files = {home / "dump.bin"};
        window->meDebugFileClick(); // modified: the close asks
        ASSERT_EQ(tabs(), 1);
        CloseRequest request;
        closeDuringTheOperation(request, [&] { return count(sim, "PW") > 0; });
        // the two warnings, the save question; the result answers itself
        prompts.answers = {ui::Answer::Ok, ui::Answer::Ok, kept ? ui::Answer::Cancel : ui::Answer::No};
        prompts.files = {file};
        window->meUpdateFirmwareClick();
        ASSERT_TRUE(request.asked);
        // The 600 bytes fill two pages of 256 and part of a third; the simulator holds whole
        // pages, so 768 bytes show that the exit did not cut the upload short.
        EXPECT_EQ(sim.firmware().size(), 3 * 256u) << "programmed whole";
        EXPECT_EQ(texts()[2], "Programming completed successfully.");
        EXPECT_EQ(window->isVisible(), kept);
        // Works on a copy, so commands that arrive during the checks can neither disturb the
        // iterators nor change the result.
        const auto commands = sim.received();
        // Searches from the end for the last restart command, "RN". Being a reverse iterator, it
        // equals rbegin() exactly when no command came after the restart.
        const auto restart = std::find_if(commands.rbegin(), commands.rend(),
                                          [](const verdolux::devsim::Received& r) { return r.command == "RN"; });
        ASSERT_NE(restart, commands.rend());
        if (kept) {
            EXPECT_TRUE(linktest::serveUntil([&] { return module->deviceName() == "Verdolux-VL100"; }))
                << "searched for anew";
            module->stopMonitor();
        } else {
            // The log entry shows that the search was left out by decision; a quiet device alone
            // could also mean that the search had not started yet.
            EXPECT_NE(vltest::readFile(home / "app.log").find("no search after the firmware upload"),
                      std::string::npos);
            EXPECT_EQ(restart, commands.rbegin()) << "nothing after the restart: " << commands.back().command;
            EXPECT_EQ(module->deviceName(), "");
        }
    }
}
