/*
 * Tests the firmware update over HTTPS, from the single transfer up to the menu command of the
 * main window. downloadUpdate fills a buffer through an Http client and returns the length, where
 * 0 stands for a transfer that failed or was rejected. The command asks for consent, fetches the
 * image and then its SHA-256 digest, asks again and programs the device. Its tests run the main
 * window against a local test server and a simulated device, and judge by the messages shown, the
 * requests the server saw and what reached the simulator.
 */
#include "app/AppFixture.h"
#include "app/Http.h"
#include "app/HttpsServer.h"
#include "app/Wsgeneral.h"
#include "app/Wsmain.h"
#include "app/Wsupdate.h"

#include "device/LinkFixture.h"
#include "device/Wsdevice.h"
#include "library/IniRegistry.h"
#include "library/Kolog.h"
#include "library/Kostream.h"
#include "library/Kosync.h"
#include "platform/PortLister.h"

#include <QAction>
#include <QPushButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace verdolux;
using app::test::certificates;
using app::test::sha256Hex;
using app::test::TestServer;
using verdolux::devsim::Simulator;

namespace {

constexpr const char* kCaution = "Incorect use of this function may cause malfunction of the device.\n"
                                 "                         Proceed with caution.";
constexpr const char* kFailed = "Download firmware from Halvorn server failed";
constexpr const char* kCancelled = "Download firmware from Halvorn server cancelled. Nothing was programmed.";

// A repeatable pattern: byte i is i * seed + 5, cut to eight bits, so seed 13 begins 5, 18, 31.
// The first byte is 5 whatever the seed, so no image made here starts like an HTML page.
std::string bytes(int n, int seed = 13)
{
    std::string b(size_t(n), '\0');
    for (int i = 0; i < n; ++i)
        b[size_t(i)] = char(i * seed + 5);
    return b;
}

// A port on which nobody listens.
int closedPort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port makes bind choose a free one, and getsockname reads back which. The socket
    // is closed without a listen, so a connection to that port is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

// Hands the receiver the pieces given, then ends as told.
class ScriptedHttp : public Http {
public:
    ScriptedHttp(std::vector<std::string> pieces, Result end) : pieces_(std::move(pieces)), end_(end) {}
    Result get(const std::string&, const Receiver& receive) override
    {
        for (const auto& piece : pieces_)
            if (!receive(piece.data(), piece.size()))
                return Result::Stopped;
        return end_;
    }

private:
    std::vector<std::string> pieces_;
    Result end_;
};

class Download : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(certificates().ok) << "openssl could not make the test certificates"; }

    int download(const std::string& url, bool* overflow = nullptr)
    {
        return downloadUpdate(http, url, buffer, overflow);
    }
    std::string url(const TestServer& server) const { return "https://" + server.host() + "/update/emergency.bin"; }
    std::string received(int n) const { return std::string(buffer.data, size_t(std::max(n, 0))); }

    ko::test::ScopedEnv noProxy{"no_proxy", "127.0.0.1"};
    CurlHttp http{{"test_app", certificates().cert("local")}};
    ko::TMStream buffer{kUpdateBufferSize};
};

} // namespace

TEST_F(Download, AnswersOfTheServer)
{
    const std::string big = bytes(70000);
    struct Case {
        const char* name;
        TestServer::Reply reply;
        int result;
        bool overflow;
    };
    // An HTML page, an empty body and the 404 and 301 answers all count as 0. A body longer than
    // the buffer is cut to 65536 bytes and flagged, while one of exactly 65536 is not. The check
    // for a page looks across pieces: "<!" followed by "DOCTYPE html>" is rejected, but "<!"
    // followed by "X" is kept as 3 bytes.
    const Case cases[] = {
        {"an image", {{bytes(600)}}, 600, false},
        {"an image in pieces", {{bytes(300), bytes(300).substr(0, 100)}}, 400, false},
        {"as large as the buffer", {{bytes(65536)}}, 65536, false},
        {"longer than the buffer", {{big}}, 65536, true},
        {"an HTML page", {{"<!DOCTYPE html><p>maintenance</p>"}}, 0, false},
        {"an HTML page starting in a short piece", {{"<!", "DOCTYPE html>"}}, 0, false},
        {"not an HTML page", {{"<!", "X"}}, 3, false},
        {"nothing", {{""}}, 0, false},
        {"missing", {{"gone"}, "404 Not Found"}, 0, false},
        {"moved", {{"see there"}, "301 Moved Permanently"}, 0, false},
    };
    TestServer server("local");
    for (const auto& c : cases) {
        server.set("/update/emergency.bin", c.reply);
        std::memset(buffer.data, 0, size_t(buffer.size()));
        // Starts as the opposite of what is expected, so the check fails unless downloadUpdate
        // sets the flag in both directions.
        bool overflow = !c.overflow;
        const int n = download(url(server), &overflow);
        EXPECT_EQ(n, c.result) << c.name;
        EXPECT_EQ(overflow, c.overflow) << c.name;
        std::string sent;
        for (const auto& piece : c.reply.pieces)
            sent += piece;
        if (c.result > 0) {
            EXPECT_EQ(received(n), sent.substr(0, size_t(n))) << c.name;
        }
    }
    EXPECT_EQ(server.userAgent(), "test_app");
    EXPECT_EQ(buffer.size(), kUpdateBufferSize) << "the buffer's size is the caller's to set";
}

TEST_F(Download, UnverifiedOrUnreachableServersGiveNothing)
{
    TestServer other("other"); // a certificate for another name
    other.set("/update/emergency.bin", {{bytes(600)}});
    EXPECT_EQ(download(url(other)), 0) << "the certificate's name is not the host's";
    CurlHttp trustsOther({"test_app", certificates().cert("other")});
    EXPECT_EQ(downloadUpdate(trustsOther, url(other), buffer), 0) << "trusted, but for another name";

    TestServer local("local");
    local.set("/update/emergency.bin", {{bytes(600)}});
    CurlHttp systemStore({"test_app", ""});
    EXPECT_EQ(downloadUpdate(systemStore, url(local), buffer), 0) << "not signed by a known authority";

    EXPECT_EQ(download("https://127.0.0.1:" + std::to_string(closedPort()) + "/update/emergency.bin"), 0);

    TestServer plain({}, false);
    plain.set("/update/emergency.bin", {{bytes(600)}});
    EXPECT_EQ(download("http://" + plain.host() + "/update/emergency.bin"), 0);
    EXPECT_EQ(plain.connections(), 0) << "plain HTTP is refused before connecting";
}

TEST_F(Download, AStalledServerTimesOut)
{
    TestServer server("local");
    server.set("/update/emergency.bin", {{""}, "200 OK", true});
    CurlHttp impatient({"test_app", certificates().cert("local"), 15, 1});
    EXPECT_EQ(downloadUpdate(impatient, url(server), buffer), 0);
}

// A server that trickles (a byte every 50 ms, never a stall) meets the overall limit; a cancel from
// another thread ends a stalled transfer at once, and every later one before it connects.
TEST_F(Download, TheOverallLimitAndACancelEndSlowServers)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    TestServer server("local");
    TestServer::Reply trickle;
    trickle.pieces.assign(400, "x"); // 20 s
    server.set("/update/emergency.bin", trickle);
    // The added last value is the overall limit. The 30 before it, for a silent server, cannot end
    // this transfer, because a byte arrives every 50 ms; without the overall limit the 400 pieces
    // would run for 20 s, far past the 5 s allowed below.
    CurlHttp limited({"test_app", certificates().cert("local"), 15, 30, 1});
    auto start = Clock::now();
    EXPECT_EQ(downloadUpdate(limited, url(server), buffer), 0);
    EXPECT_LT(Clock::now() - start, 5s);

    server.set("/update/emergency.bin", {{""}, "200 OK", true});
    // cancelled once the transfer is under way: the server has its connection
    const int before = server.connections();
    std::atomic<Clock::time_point> cancelledAt{Clock::time_point::max()};
    std::thread canceller([&] {
        while (server.connections() == before)
            std::this_thread::sleep_for(1ms);
        cancelledAt = Clock::now();
        http.cancel();
    });
    // Called directly, because downloadUpdate returns only a length and could not tell a cancel
    // from another failure.
    EXPECT_EQ(http.get(url(server), [](const char*, std::size_t) { return true; }), Http::Result::Cancelled);
    const auto took = Clock::now() - cancelledAt.load();
    canceller.join();
    // the wait for the network looks at the cancel every second of its own: one it did not wake for would
    // come back only then
    EXPECT_LT(took, 1000ms) << "the cancel did not end the wait for the network";
    EXPECT_TRUE(http.cancelled());
    const int connections = server.connections();
    EXPECT_EQ(downloadUpdate(http, url(server), buffer), 0);
    EXPECT_EQ(server.connections(), connections);
}

TEST(DownloadPieces, ShortPiecesAndNoClient)
{
    struct Case {
        std::vector<std::string> pieces;
        Http::Result end;
        int result;
    };
    // The start of a page is recognised even when it comes one character at a time, but a body
    // that ends after "<!" is kept as 2 bytes. Failed throws away the 3 bytes already received,
    // and a missing client gives -1, which sets it apart from the 0 of a failed download.
    const Case cases[] = {
        {{"<", "!", "DOCTYPE"}, Http::Result::Done, 0},
        {{"<!"}, Http::Result::Done, 2},
        {{"ab", "c"}, Http::Result::Done, 3},
        {{"abc"}, Http::Result::Failed, 0},
        {{}, Http::Result::NoHandle, -1},
    };
    for (const auto& c : cases) {
        ScriptedHttp http(c.pieces, c.end);
        ko::TMStream buffer(kUpdateBufferSize);
        EXPECT_EQ(downloadUpdate(http, "https://h/update/emergency.bin", buffer), c.result) << c.pieces.size();
    }
}

// A host name or address may carry a port, and an IPv6 address stands in brackets. A scheme, path,
// query, user name or space makes the result an empty URL.
TEST(UpdateURL, OnlyHostNames)
{
    EXPECT_EQ(updateURL("update.example.com", "/p"), "https://update.example.com/p");
    EXPECT_EQ(updateURL("127.0.0.1:8443", "/p"), "https://127.0.0.1:8443/p");
    EXPECT_EQ(updateURL("[::1]:8443", "/p"), "https://[::1]:8443/p");
    for (const char* refused :
         {"", "http://update.example.com", "https://update.example.com", "host/evil", "a b", "host?x", "user@host"})
        EXPECT_EQ(updateURL(refused, "/p"), "") << refused;
}

namespace {

// Runs the update command of a complete main window, with the simulator as its device and a
// TestServer as the update host. A test connects the device, names the server in the settings,
// publishes an image and then clicks.
class ServerUpdate : public app::test::AppTest {
protected:
    ServerUpdate()
    {
        ko::logOpen((home / "app.log").c_str());
        ko::initSynchronize();
        general = std::make_unique<TfmGeneral>();
        // A global that merely points at the dialog; general owns it. The destructor clears it
        // before the dialog goes, so it is not left dangling.
        fmGeneral = general.get();
        module = std::make_unique<TDevice>(nullptr,
                                           std::make_unique<ko::platform::FixedPortLister>(std::vector<std::string>{}),
                                           settingsFile(), linktest::fastTimings());
        module->port()->setTimeouts(linktest::fastPort());
        window = std::make_unique<TfmMain>();
    }
    // Taken down in the reverse order of building: the window and the module go first, while
    // fmGeneral, the synchronisation and the log are still in place.
    ~ServerUpdate() override
    {
        window.reset();
        module.reset();
        fmGeneral = nullptr;
        ko::doneSynchronize();
        ko::logClose();
    }

    void SetUp() override { ASSERT_TRUE(certificates().ok); }

    void connect() { linktest::connect(*module, sim, settingsFile()); }
    ko::platform::IniRegistry settings() const
    {
        return ko::platform::IniRegistry(ko::platform::IniRegistry::kKey, settingsFile());
    }
    // The window already exists when a test calls this, so the command has to read both values as
    // it runs, not at the start of the program.
    void useServer(const std::string& host)
    {
        settings().writeString("Config", "UpdateHost", host);
        settings().writeString("Config", "UpdateCAFile", certificates().cert("local"));
    }
    void publish(const std::string& image, const std::string& digest)
    {
        server.set("/update/emergency.bin", {{image}});
        server.set("/update/emergency.bin.sha256", {{digest}});
    }
    std::vector<std::string> texts() const { return prompts.texts(); }
    bool received(const std::string& command) const
    {
        for (const auto& r : sim.received())
            if (r.command == command)
                return true;
        return false;
    }

    ko::test::ScopedEnv noProxy{"no_proxy", "127.0.0.1"};
    TestServer server{"local"};
    Simulator sim;
    std::unique_ptr<TfmGeneral> general;
    std::unique_ptr<TDevice> module;
    std::unique_ptr<TfmMain> window;
};

} // namespace

TEST_F(ServerUpdate, TheVerifiedImageIsProgrammed)
{
    connect();
    useServer(server.host());
    const std::string image = bytes(600, 7);
    // The form that sha256sum writes, with the file name after the digest, which the command must
    // ignore.
    publish(image, sha256Hex(image) + "  emergency.bin\n");
    // No answers are scripted, so both questions get the prompts' default, which lets the command
    // go on. The call returns only when the command has ended.
    window->UpdateFirmvareviaHalvornserverClick();
    EXPECT_EQ(texts(),
              (std::vector<std::string>{kCaution, "All data will be lost", "Programming completed successfully."}));
    EXPECT_TRUE(prompts.messages.back().stayOnTop);
    const auto written = sim.firmware();
    // 600 bytes fill two pages of 256 and 88 bytes of a third, and whole pages are written: 3 *
    // 256 = 768.
    ASSERT_EQ(written.size(), 768u) << "three pages";
    EXPECT_EQ(std::string(written.begin(), written.begin() + 600), image);
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"GET /update/emergency.bin", "GET /update/emergency.bin.sha256"}));
    EXPECT_NE(module->state(), TDevice::kUploading);
}

TEST_F(ServerUpdate, CancelRestartsTheMonitorAndProgramsNothing)
{
    connect();
    useServer(server.host());
    const std::string image = bytes(300);
    publish(image, sha256Hex(image));

    prompts.answers = {ui::Answer::Cancel};
    window->UpdateFirmvareviaHalvornserverClick();
    EXPECT_EQ(texts(), std::vector<std::string>{kCaution});
    EXPECT_TRUE(server.requests().empty()) << "nothing fetched";

    // The second question comes only after the image has been fetched and its digest checked, so
    // this cancel drops an image that was ready to be programmed.
    prompts.answers = {ui::Answer::Ok, ui::Answer::Cancel};
    window->UpdateFirmvareviaHalvornserverClick();
    EXPECT_EQ(prompts.messages.back().text, "All data will be lost");
    bool asked = false; // the presence monitor asks who is there
    // Nobody sets this event, so each wait runs out its 5 ms and the 600 turns give the monitor
    // about 3 s to ask.
    ko::TEvent never;
    for (int i = 0; i < 600 && !asked; ++i) {
        asked = received("WH");
        ko::waitForHandle(&never, 5, nullptr);
    }
    EXPECT_TRUE(asked);
    EXPECT_FALSE(received("RB")) << "no restart into the boot loader";
    EXPECT_EQ(module->deviceName(), "Verdolux-VL100") << "still connected";
}

TEST_F(ServerUpdate, EveryFailureLeavesTheDeviceUntouched)
{
    connect();
    const std::string image = bytes(600);
    const std::string big = bytes(70000);
    struct Case {
        const char* name;
        std::string host;
        std::string image;
        std::string digest;
    };
    // The HTML page and the empty image come with digests that match, so the digest check alone
    // would let them through. The digest of the overlong image is that of its first 65536 bytes,
    // just what the buffer keeps, so only the overflow flag gives it away. The malformed digest
    // has the full 64 characters, but its last one is not a hex digit.
    const Case cases[] = {
        {"no update host", "", image, sha256Hex(image)},
        {"plain HTTP", "http://" + server.host(), image, sha256Hex(image)},
        {"a wrong digest", server.host(), image, sha256Hex(image + "x")},
        {"a malformed digest", server.host(), image, sha256Hex(image).substr(0, 63) + "g"},
        {"a short digest", server.host(), image, sha256Hex(image).substr(0, 40)},
        {"an HTML page", server.host(), "<!DOCTYPE html><p>gone</p>", sha256Hex("<!DOCTYPE html><p>gone</p>")},
        {"an image longer than the buffer", server.host(), big, sha256Hex(big.substr(0, 65536))},
        {"an empty image", server.host(), "", sha256Hex("")},
        {"a refused connection", "127.0.0.1:" + std::to_string(closedPort()), image, sha256Hex(image)},
    };
    for (const auto& c : cases) {
        prompts.messages.clear();
        useServer(c.host);
        publish(c.image, c.digest);
        window->UpdateFirmvareviaHalvornserverClick();
        // The question about losing all data is absent: it comes only after a verified image. Each
        // case ends in the same text, whatever went wrong.
        EXPECT_EQ(texts(), (std::vector<std::string>{kCaution, kFailed})) << c.name;
        EXPECT_EQ(prompts.messages.back().kind, ui::MsgKind::Warning) << c.name;
        EXPECT_EQ(prompts.messages.back().buttons, ui::Buttons::Ok) << c.name;
    }
    server.set("/update/emergency.bin", {{image}});
    server.set("/update/emergency.bin.sha256", {{"nothing"}, "404 Not Found"});
    prompts.messages.clear();
    window->UpdateFirmvareviaHalvornserverClick();
    EXPECT_EQ(texts(), (std::vector<std::string>{kCaution, kFailed})) << "no digest";

    EXPECT_TRUE(sim.received().empty()) << "not a word to the device";
    EXPECT_EQ(module->state(), TDevice::kIdle);
}

// The image comes slowly (pieces 50 ms apart): the Cancel beside the gauge, or a close of the window, ends
// the download at once; the user is told that nothing was programmed, and a close happens at the command's
// end.
TEST_F(ServerUpdate, ClosingDuringTheDownloadWaitsForTheCommandsEnd)
{
    connect();
    useServer(server.host());
    const std::string image = bytes(600, 3);
    std::vector<std::string> pieces;
    // Steps of 6 cut the 600 bytes into 100 pieces, which at 50 ms each take 5 s. The timer at 100
    // ms therefore fires well within the download, and a return in under 2 s shows that the
    // transfer was cut short.
    for (std::size_t at = 0; at < image.size(); at += 6)
        pieces.push_back(image.substr(at, 6)); // 5 s
    server.set("/update/emergency.bin", {pieces});
    server.set("/update/emergency.bin.sha256", {{sha256Hex(image)}});
    window->show();
    // The cancel comes first, because the close leaves the window hidden.
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "cancelled");
        prompts.messages.clear();
        bool asked = false, visibleThen = false, cancelShown = false;
        std::size_t messagesThen = 0;
        // Set before the click, which returns only at the command's end, so this runs in time only
        // if the command keeps the event loop going while it downloads.
        QTimer::singleShot(100, window.get(), [&] {
            asked = true;
            cancelShown = window->btCancelDownload->isVisible();
            if (close)
                window->meExit->trigger();
            else
                window->btCancelDownload->click();
            visibleThen = window->isVisible();
            messagesThen = prompts.messages.size();
        });
        const auto start = std::chrono::steady_clock::now();
        window->UpdateFirmvareviaHalvornserverClick();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        ASSERT_TRUE(asked) << "the event loop ran during the download";
        EXPECT_TRUE(cancelShown);
        EXPECT_TRUE(visibleThen);
        EXPECT_EQ(messagesThen, 1u) << "only the caution";
        EXPECT_EQ(texts(), (std::vector<std::string>{kCaution, kCancelled}));
        EXPECT_FALSE(window->btCancelDownload->isVisible());
        EXPECT_EQ(window->isVisible(), !close) << "closed once the command had ended";
    }
    EXPECT_TRUE(sim.firmware().empty());
    EXPECT_FALSE(received("RB")) << "no restart into the boot loader";
    EXPECT_EQ(module->state(), TDevice::kIdle);
}
