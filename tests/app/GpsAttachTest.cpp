/*
 * Runs the command that looks for a GPS file on the configured roots, reads it and gives its
 * positions to the measurements of the active document. The fixture builds the roots as folders of
 * the temporary home, names them in the settings and opens documents with known measurement times.
 * Tests then start the command and compare the messages it shows, the track and the modified
 * state. The search order, the time limit between a fix and a measurement, repeated attaches,
 * unreadable files and the menu item each have their own test, and the last one checks that events
 * are still handled during a long read.
 */
#include "app/AppFixture.h"
#include "app/Wsdataform.h"
#include "app/Wsmain.h"
#include "app/Wsverdoluxform16.h"
#include "app/legacy/Wsverdoluxform10.h"

#include "document/Kovlrecord.h"
#include "library/IniRegistry.h"
#include "library/Kofactory.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "records/Kogps.h"
#include "support/Files.h"
#include "tools/devsim/ImageBuilder.h"
#include "ui/Guard.h"

#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

using namespace verdolux;
using vltest::ImageBuilder;

namespace {

// one EverMore logger record (49 deg 50 min N) and the end mark
const std::string kLogger = std::string("\x4A\xA9\x50\x14"
                                        "\x19\x32\x85\x0E"
                                        "\x00\x00\x32\x31"
                                        "\x00\x00\x00\x00",
                                        16) +
                            std::string("\xFF\xFF\xFF\xFF", 4);

// a GPX track of `points` fixes at 48 deg N, a minute apart
std::string gpx(int points)
{
    std::string text = "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg>\n";
    // The index is written as the last digit of the minute, so at most ten points give valid
    // times. The first fix is at 10:00:00, the very time of openDocument's measurement.
    for (int i = 0; i < points; ++i)
        text += "<trkpt lat=\"48.5\" lon=\"17.25\"><time>2024-05-01T10:0" + std::to_string(i) + ":00Z</time></trkpt>\n";
    return text + "</trkseg></trk></gpx>\n";
}

// A document window of a kind that keeps no GPS track.
class NoGpsForm : public TDataForm {
public:
    // Every override does nothing or answers with nothing; what matters is only that the active
    // tab is a TDataForm without a track.
    bool isModified() override { return false; }
    void saveToFile(const std::string&) override {}
    void exportData() override {}
    void exportJSON(ko::TStream&) override {}
    bool addData(TVlData*) override { return false; }
    TVlData* getData() override { return nullptr; }
};

// Sets up the factory, the log and the main window in that order and takes them down in reverse.
// Documents added to the window belong to it from then on.
class AttachGps : public app::test::AppTest {
protected:
    AttachGps()
    {
        ko::initFactory();
        try {
            registerRecordClasses();
        } catch (const ko::Exception&) {
            // someone else holds the factory with the classes in it
        }
        ko::logOpen((home / "app.log").c_str());
        window = std::make_unique<TfmMain>();
    }
    ~AttachGps() override
    {
        // Reset by hand because members are destroyed only after this body; the window would
        // otherwise outlive the log and the factory.
        window.reset();
        ko::logClose();
        ko::doneFactory();
    }

    // files of the GPS roots, each root a folder of the temporary home
    void put(const std::string& file, const std::string& bytes)
    {
        const std::string path = home / file;
        // The parent folders are made on the way, so a case can name a deep path such as
        // Garmin/GPX/Current without preparing it.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary and closes at the end of the statement, so the bytes can be
        // read as soon as this returns.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void useRoots(const std::vector<std::string>& roots)
    {
        // Each root is followed by a semicolon, the last one too: r2 and r1 become
        // "<home>/r2;<home>/r1;". The window exists already when this is written, so the tests
        // depend on the setting being read when the search runs.
        std::string setting;
        for (const auto& r : roots) {
            std::filesystem::create_directories(home / r);
            setting += home / r + ";";
        }
        ko::platform::IniRegistry().writeString("Config", "GPSRoots", setting);
    }
    // Opens a document with a single measurement at 10:00:00 on 1 May 2024. The pointer returned
    // is for looking only and must not be used once the documents are closed.
    TVerdoluxForm16* openDocument()
    {
        ImageBuilder b;
        b.time(2024, 5, 1, 10, 0, 0).ft(1, 2);
        ko::Ref<TVlData> record(new TVerdoluxRecord16(b.bytes, nullptr));
        auto* form = new TVerdoluxForm16(nullptr, record.get());
        window->addDocument(form);
        return form;
    }
    // the one message of the command
    ui::test::ScriptedPrompts::Message outcome()
    {
        // The expectation does not stop the test, so an empty message is returned rather than
        // taking the last of an empty list.
        EXPECT_EQ(prompts.messages.size(), 1u);
        return prompts.messages.empty() ? ui::test::ScriptedPrompts::Message{} : prompts.messages.back();
    }
    std::string log()
    {
        // Closed first so that everything logged so far is in the file, then opened again for the
        // window and for the close in the destructor.
        ko::logClose();
        std::string text = vltest::readFile(home / "app.log");
        ko::logOpen((home / "app.log").c_str());
        return text;
    }

    // As a member it is set before the constructor body makes the window, and it is restored only
    // after the window is gone.
    ko::test::ScopedEnv user{"USER", "vltest-nobody"}; // no media of a real user take part
    std::unique_ptr<TfmMain> window;
};

TEST_F(AttachGps, PlacesAreTriedRootByRootInTheirOrder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string found; // below the home folder
    };
    // The root decides before the kind of file does: r1 with only a GPX file wins over r2 with
    // gpslog.dat. Within one root gpslog.dat comes first, then an EVR file, then the GPX file, and
    // upper or lower case makes no difference. In the folder case, putting gpslog.dat/x turns
    // gpslog.dat itself into a directory.
    const Case cases[] = {
        {"the first root's GPX beats a later root's gpslog.dat",
         {{"r1/Garmin/GPX/Current/Current.gpx", gpx(2)}, {"r2/gpslog.dat", kLogger}},
         "r1/Garmin/GPX/Current/Current.gpx"},
        {"gpslog.dat beats an EVR file", {{"r1/a.evr", gpx(1)}, {"r1/GPSLOG.DAT", kLogger}}, "r1/GPSLOG.DAT"},
        {"the first EVR file in name order, hidden ones too",
         {{"r1/b.EVR", gpx(1)}, {"r1/.a.evr", gpx(1)}},
         "r1/.a.evr"},
        {"an EVR file beats the GPX file",
         {{"r1/garmin/gpx/current/CURRENT.GPX", gpx(1)}, {"r2/x.evr", gpx(1)}, {"r1/x.evr", gpx(1)}},
         "r1/x.evr"},
        {"folders do not count as files",
         {{"r1/gpslog.dat/x", ""}, {"r2/Garmin/GPX/Current/Current.gpx", gpx(1)}},
         "r2/Garmin/GPX/Current/Current.gpx"},
        {"nothing on any root", {{"r1/Garmin/GPX/Current.gpx", gpx(1)}, {"r2/gpslog.txt", kLogger}}, ""},
    };
    for (const auto& c : cases) {
        // Both roots are emptied, or a file left by an earlier case could win the search.
        std::filesystem::remove_all(home / "r1");
        std::filesystem::remove_all(home / "r2");
        useRoots({"r2", "r1"}); // listed in path order
        for (const auto& [file, bytes] : c.files)
            put(file, bytes);
        EXPECT_EQ(window->findGPSFile(), c.found.empty() ? "" : home / c.found) << c.name;
    }
    // The last case finds nothing, so the search has to go through r2 as well and log it.
    EXPECT_NE(log().find("find file with gps information " + home / "r2\n"), std::string::npos);
}

TEST_F(AttachGps, OutcomeMessages)
{
    struct Case {
        const char* name;
        std::string gpslog; // null: no file
        bool document;
        bool withTrack;
        ui::MsgKind kind;
        const char* text;
        // Counts points joining the track, not measurements placed. The logger's fix lies near no
        // measurement, yet its point is added and the message is still an error.
        size_t pointsAdded;
    };
    // All the contents are stored as gpslog.dat, so the GPX cases also show that the format is
    // told by content and not by name. In the first case the fixes at 10:00 and 10:01 both join
    // the track, but there is one measurement to place, hence "1 of 1" with two points.
    const Case cases[] = {
        {"added", gpx(2), true, true, ui::MsgKind::Information, "GPS information added to 1 of 1 measurements", 2},
        {"no fix near the measurement", kLogger, true, true, ui::MsgKind::Error,
         "No GPS fix lies within 60 seconds of a measurement", 1},
        {"no active tab", kLogger, false, true, ui::MsgKind::Error, "Can not find ActivePage", 0},
        {"no file", "", true, true, ui::MsgKind::Error, "Can not find file with GPS information", 0},
        {"unrecognised file", "abc", true, true, ui::MsgKind::Error, "Can not find file with GPS information", 0},
        {"empty track", "<?xml version=\"1.0\"?><gpx/>", true, true, ui::MsgKind::Information,
         "GPS file with information is Empty", 0},
        {"only fixes of years no packed time holds",
         "<?xml version=\"1.0\"?><gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"><time>1999-05-01T10:00:00Z</time>"
         "</trkpt></trkseg></trk></gpx>",
         true, true, ui::MsgKind::Information, "GPS file with information is Empty", 0},
        {"document without a track", kLogger, true, false, ui::MsgKind::Error, "Can not find GPS section", 0},
    };
    for (const auto& c : cases) {
        window->closeDocuments();
        // Cleared after the closing, so that anything asked while closing the previous case's
        // changed document is not counted as the command's message.
        prompts.messages.clear();
        std::filesystem::remove_all(home / "card");
        useRoots({"card"});
        // An empty string leaves the root without a file; the folder itself is still there.
        if (!c.gpslog.empty())
            put("card/gpslog.dat", c.gpslog);
        TVerdoluxForm16* form = nullptr;
        if (c.document && c.withTrack)
            form = openDocument();
        else if (c.document)
            window->addDocument(new NoGpsForm);
        // Taken before the command, so the check measures growth and does not assume that a new
        // document's track is empty.
        const size_t before = form ? form->gpsTrack()->points.size() : 0;

        window->meAttachGPSFileClick();
        auto shown = outcome();
        EXPECT_EQ(shown.kind, c.kind) << c.name;
        EXPECT_EQ(shown.text, c.text) << c.name;
        EXPECT_EQ(shown.buttons, ui::Buttons::Ok) << c.name;
        // Stays null both without a document and with one that keeps no track; in those cases the
        // message is all there is to check.
        if (form) {
            EXPECT_EQ(form->gpsTrack()->points.size() - before, c.pointsAdded) << c.name;
            // The document counts as changed exactly when points were added, even if the message
            // was an error.
            EXPECT_EQ(form->isModified(), c.pointsAdded > 0) << c.name;
        }
    }
}

// The message counts the measurements that got a position from this file, of all of them.
TEST_F(AttachGps, TheMessageCountsTheMeasurementsThatGotAPosition)
{
    struct Case {
        const char* name;
        // The limit is exclusive. 10:00:59 and 10:04:01 are each 59 seconds from a measurement and
        // place it, while 10:58:00 is two minutes from 11:00:00 and does not, giving 2 of 3. In
        // the next case 10:01:00 and 10:06:00 are exactly 60 seconds away and place nothing.
        std::vector<std::string> fixes; // times of day on 1 May 2024, one GPX file per attach
        // With two attaches the first one places the measurements and the second tells what is
        // left. Fixes at 10:00 and 10:05 leave 11:00 without a position, so the message speaks
        // only of measurements near a fix; with 11:00 covered too it speaks of every measurement.
        int attaches;
        ui::MsgKind kind; // of the last attach's message
        const char* text;
    };
    // measurements at 10:00:00, 10:05:00 and 11:00:00
    const Case cases[] = {
        {"two of three within a minute",
         {"10:00:59", "10:04:01", "10:58:00"},
         1,
         ui::MsgKind::Information,
         "GPS information added to 2 of 3 measurements"},
        {"every fix a minute or more away",
         {"10:01:00", "10:06:00", "11:01:30"},
         1,
         ui::MsgKind::Error,
         "No GPS fix lies within 60 seconds of a measurement"},
        {"the same file again places nothing new",
         {"10:00:00", "10:05:00"},
         2,
         ui::MsgKind::Information,
         "Every measurement near a fix of this GPS file has its position already"},
        {"every measurement placed already",
         {"10:00:00", "10:05:00", "11:00:00"},
         2,
         ui::MsgKind::Information,
         "Every measurement has GPS information already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->closeDocuments();
        useRoots({"card"});
        std::string text = "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg>\n";
        for (const std::string& t : c.fixes)
            text += "<trkpt lat=\"48.5\" lon=\"17.25\"><time>2024-05-01T" + t + "Z</time></trkpt>\n";
        put("card/Garmin/GPX/Current/Current.gpx", text + "</trkseg></trk></gpx>\n");
        ImageBuilder b;
        b.time(2024, 5, 1, 10, 0, 0).ft(1, 2).time(2024, 5, 1, 10, 5, 0).ft(3, 4).time(2024, 5, 1, 11, 0, 0).ft(5, 6);
        ko::Ref<TVlData> record(new TVerdoluxRecord16(b.bytes, nullptr));
        window->addDocument(new TVerdoluxForm16(nullptr, record.get()));
        for (int i = 0; i < c.attaches; ++i) {
            // Cleared before each attach, so that outcome() finds only the message of the last
            // one.
            prompts.messages.clear();
            window->meAttachGPSFileClick();
        }
        EXPECT_EQ(outcome().kind, c.kind);
        EXPECT_EQ(outcome().text, c.text);
    }
}

// Attached again, a file adds nothing: the measurements near its fixes have their positions from it
// already. That is told as information, in both document windows with a track; a file whose fixes lie
// near no measurement stays an error.
TEST_F(AttachGps, ASecondAttachSaysThePositionsAreThereAlready)
{
    using Message = std::pair<ui::MsgKind, std::string>;
    // Expected on both attaches: the first places nothing, so the second has no position to report
    // as already there.
    const Message noFix{ui::MsgKind::Error, "No GPS fix lies within 60 seconds of a measurement"};
    struct Case {
        const char* name;
        std::vector<int> minutes; // of the fixes, from 10:00 on 1 May 2024
        Message first, second;
    };
    // measurements at 10:00, 10:10 ... 10:40
    const Case cases[] = {
        {"fixes on four of five measurements",
         {0, 10, 20, 30},
         {ui::MsgKind::Information, "GPS information added to 4 of 5 measurements"},
         {ui::MsgKind::Information, "Every measurement near a fix of this GPS file has its position already"}},
        {"fixes near none", {5, 15, 60}, noFix, noFix},
    };
    // the window of the current generation and the older one, each on a record it takes
    const std::function<TDataForm*(const ImageBuilder&)> forms[] = {
        [](const ImageBuilder& image) {
            ko::Ref<TVlData> record(new TVerdoluxRecord16(image.bytes, nullptr));
            return new TVerdoluxForm16(nullptr, record.get());
        },
        [](const ImageBuilder& image) {
            // Held as its own class and not as TVlData like the one above, because the older
            // window is given this record type.
            ko::Ref<TVerdoluxRecord15> record(new TVerdoluxRecord15(image.bytes, nullptr));
            return new TVerdoluxForm10a(nullptr, record.get());
        },
    };
    ImageBuilder b;
    // Runs over 0, 10, 20, 30 and 40, which makes the five measurements the messages count.
    for (int m = 0; m < 50; m += 10)
        b.time(2024, 5, 1, 10, m, 0).ft(1, 2);
    for (const Case& c : cases) {
        std::string text = "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg>\n";
        // Minutes past the hour carry over: 60 becomes 10 + 60 / 60 = 11 and 60 % 60 = 0, so
        // 11:00. That is 20 minutes after the last measurement, and the fixes at 5 and 15 are five
        // minutes from their nearest ones.
        for (int m : c.minutes)
            text += ko::strFormat("<trkpt lat=\"48.5\" lon=\"17.25\"><time>2024-05-01T%02d:%02d:00Z</time></trkpt>\n",
                                  10 + m / 60, m % 60);
        for (std::size_t f = 0; f < std::size(forms); ++f) {
            SCOPED_TRACE(std::string(c.name) + (f ? ", older window" : ""));
            window->closeDocuments();
            useRoots({"card"});
            put("card/Garmin/GPX/Current/Current.gpx", text + "</trkseg></trk></gpx>\n");
            // Each window kind starts with a new document, so no position from the previous round
            // can turn its first attach into a repeat.
            window->addDocument(forms[f](b));
            // Both attaches go to the same document with nothing reset between them but the
            // messages.
            for (const Message& expected : {c.first, c.second}) {
                prompts.messages.clear();
                window->meAttachGPSFileClick();
                EXPECT_EQ(outcome().kind, expected.first);
                EXPECT_EQ(outcome().text, expected.second);
            }
        }
    }
}

TEST_F(AttachGps, AFileThatCannotBeOpenedShowsTheOutcomeThenTheError)
{
    // Nothing has made the folder yet, so the open must fail. Called directly, loadGPSFile lets
    // the exception through to its caller.
    const std::string missing = home / "card/gone.dat";
    try {
        window->loadGPSFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const ko::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "TFStream::open -> Cannot open file '" + missing + "'");
    }

    // Permission bits do not hold root back, so the rest could not provoke the error. The part
    // above has already run by then.
    if (::geteuid() == 0)
        GTEST_SKIP() << "every file can be opened by root";
    useRoots({"card"});
    put("card/gpslog.dat", kLogger);
    ::chmod((home / "card/gpslog.dat").c_str(), 0);
    openDocument();
    // The command first shows its own outcome, then the exception goes on to the guard, which
    // shows it as the second message and returns false. The order of the two messages is part of
    // what is checked.
    EXPECT_FALSE(ui::guard([&] { window->meAttachGPSFileClick(); })) << "the error reaches the slot's guard";
    // Stops the test on any other count, since both entries are read by index below.
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].kind, ui::MsgKind::Error);
    EXPECT_EQ(prompts.messages[0].text, "Can not find file with GPS information");
    EXPECT_EQ(prompts.messages[1].kind, ui::MsgKind::Error);
    EXPECT_EQ(prompts.messages[1].text, "TFStream::open -> Cannot open file '" + home / "card/gpslog.dat" + "'");
}

TEST_F(AttachGps, TheMenuItemRunsTheCommand)
{
    // The root is left empty, so the message at the end can come only from the command having run
    // and found no file.
    useRoots({"card"});
    window->refresh(TDeviceStatus{});
    EXPECT_FALSE(window->meAttachGPSFile->isEnabled()) << "no tab";
    openDocument();
    // The item's state is worked out in refresh, so it has to be called again after the tab is
    // added. The check after it stops the test because triggering a disabled action does nothing.
    window->refresh(TDeviceStatus{});
    ASSERT_TRUE(window->meAttachGPSFile->isEnabled());
    window->meAttachGPSFile->trigger();
    EXPECT_EQ(outcome().text, "Can not find file with GPS information");
}

} // namespace

// A large logger file is read while the window keeps being served.
TEST_F(AttachGps, TheWindowIsServedWhileTheFileIsRead)
{
    useRoots({"card"});
    std::string text = "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg>\n";
    // One fix per second from 00:00:00; the last, number 19999, is at 05:33:19. That is hours
    // before the document's measurement at 10:00, so a complete read must end in the message about
    // no near fix.
    for (int i = 0; i < 20000; ++i)
        text += ko::strFormat("<trkpt lat=\"48.5\" lon=\"17.25\"><time>2024-05-01T%02d:%02d:%02dZ</time></trkpt>\n",
                              i / 3600 % 24, i / 60 % 60, i % 60);
    put("card/Garmin/GPX/Current/Current.gpx", text + "</trkseg></trk></gpx>\n");
    openDocument();
    int served = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++served; });
    // An interval of zero fires whenever the event loop gets a turn. The click below returns only
    // when the command is done and nothing else here runs the loop, so every tick counted comes
    // from events handled inside the command.
    ticker.start(0);
    window->meAttachGPSFileClick();
    ticker.stop();
    EXPECT_EQ(outcome().text, "No GPS fix lies within 60 seconds of a measurement"); // the fixes end before 6:00
    EXPECT_GT(served, 0);
}
