/*
 * Drives ko::logOpen, logPrint, logError and logClose against real files and compares what ends up
 * on disk. The open log is state of the whole process, so the Kolog fixture closes it after each
 * test and gives each test its own temporary folder. Tests about abrupt ends or signals fork a
 * child that does the logging, and the parent reads the file afterwards. Most of them send
 * numbered lines through logLineByLine and compare the file's end, or its text behind the header,
 * with what was sent.
 */
#include "library/Kolog.h"
#include "library/Kofileinfo.h"
#include "support/Errors.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Kolog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so it needs this writable string, which afterwards
        // holds the real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "kolog-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a test with its log still open; closing here keeps that log
        // out of the next test.
        ko::logClose();
        std::filesystem::remove_all(dir);
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    // Runs body in a child process that then ends by SIGKILL, as an abrupt end of the program would.
    static void inKilledChild(const std::function<void()>& body)
    {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // SIGKILL cannot be caught and runs no destructors or buffer flushes, so only what
            // logging had already handed to the kernel survives. It also keeps the child from
            // returning into the test runner and running the remaining tests a second time.
            body();
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child that ended in any other way, for instance by crashing inside body, fails here,
        // before its file is judged.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }

    // lines of about 100 bytes, numbered, up to the given total
    static std::string lines(size_t total, const char* tag)
    {
        std::string text;
        // The size is tested before a line is added, so the result ends with a whole line and may
        // pass total: lines(300, "killed") makes four lines of 95 bytes, 380 in all.
        for (int k = 0; text.size() < total; ++k)
            text += std::string(tag) + " line " + std::to_string(k) + ' ' + std::string(80, 'x') + '\n';
        return text;
    }

    std::filesystem::path dir;
};

TEST_F(Kolog, HeaderLinesMessagesAndTerminator)
{
    std::string log = path("logfile.log");
    std::ofstream(log) << "old content";
    ASSERT_EQ(ko::logOpen(log.c_str()), 1);
    ko::logPrint("plain %d", 1);
    ko::logPrint(" and more\n");
    // logError both writes the formatted message to the log and raises it as an exception. The log
    // adds the newline, as the layout below shows.
    EXPECT_EQ(errorOf([] { ko::logError("TFStream::open -> Cannot open file '%s'", "/x/y.dat"); }),
              "TFStream::open -> Cannot open file '/x/y.dat'");
    EXPECT_EQ(ko::logClose(), 0);
    EXPECT_EQ(ko::logClose(), 0); // a second close writes nothing

    std::string text = vltest::readFile(log);
    // The version is pasted into a regular expression, so its dots are escaped there to match only
    // dots.
    std::string version = ko::TFileInfo().getValue("FileVersion");
    std::regex layout("LogFile created: (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n"
                      "Program: test_library    Version: " +
                      std::regex_replace(version, std::regex("\\."), "\\.") +
                      "\n"
                      "plain 1 and more\n"
                      "TFStream::open -> Cannot open file '/x/y.dat'\n"
                      "LogFile terminated");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST_F(Kolog, MessagesAreCutAtTheLimit)
{
    std::string log = path("long.log");
    ASSERT_EQ(ko::logOpen(log.c_str()), 1);
    std::string message = errorOf([] { ko::logError("%s", std::string(5000, 'm').c_str()); });
    ko::logClose();
    EXPECT_EQ(message, std::string(4096, 'm'));
    std::string text = vltest::readFile(log);
    // The newline on both sides shows that the cut message still stands on a line of its own.
    EXPECT_NE(text.find('\n' + std::string(4096, 'm') + "\nLogFile terminated"), std::string::npos);
    EXPECT_EQ(text.find(std::string(4097, 'm')), std::string::npos);
}

TEST_F(Kolog, ReopenClosesTheOldFile)
{
    ASSERT_EQ(ko::logOpen(path("first.log").c_str()), 1);
    // Opening without closing first is allowed: it switches to the new file and leaves the first
    // one without a terminator line.
    ASSERT_EQ(ko::logOpen(path("second.log").c_str()), 1);
    ko::logPrint("to the second\n");
    ko::logClose();
    std::string first = vltest::readFile(dir / "first.log");
    std::string second = vltest::readFile(dir / "second.log");
    EXPECT_EQ(first.find("to the second"), std::string::npos);
    EXPECT_EQ(first.find("LogFile terminated"), std::string::npos);
    EXPECT_NE(second.find("Program: "), std::string::npos);
    EXPECT_EQ(std::filesystem::status(dir / "second.log").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(second.find("to the second\nLogFile terminated"), std::string::npos);
}

// one logPrint per line of the text
void logLineByLine(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        // Each line of text must end in a newline. Without one, find returns npos, end wraps to 0
        // and the loop starts over from the beginning.
        size_t end = text.find('\n', at) + 1;
        // Passing the line as an argument to %s keeps a percent sign in it from being read as a
        // format.
        ko::logPrint("%s", text.substr(at, end - at).c_str());
        at = end;
    }
}

// What a child logged before it was killed: the text after the two header lines, up to the zero bytes
// that may follow the last line.
std::string afterHeader(const std::string& file)
{
    // The inner find reaches the end of the first header line and the outer one the end of the
    // second, so start is the first byte after both.
    size_t start = file.find('\n', file.find('\n') + 1) + 1;
    // The logged text holds no zero bytes itself, so the last nonzero byte ends it. For a file of
    // zeros only, npos + 1 gives 0.
    size_t end = file.find_last_not_of('\0') + 1;
    return start <= end ? file.substr(start, end - start) : std::string();
}

TEST_F(Kolog, AKilledProcessLeavesEveryLineItLogged)
{
    // a few lines, and more than the space reserved at a time
    for (size_t total : {size_t{300}, size_t{3} << 20}) {
        // Both rounds use the same name, so the second opens over a log that was never closed.
        std::string log = path("killed.log");
        std::string text = lines(total, "killed");
        inKilledChild([&] {
            ko::logOpen(log.c_str());
            logLineByLine(text);
        });
        std::string file = vltest::readFile(log);
        ASSERT_EQ(file.rfind("LogFile created: ", 0), 0u);
        // Exact equality: a lost or torn last line fails, and so would a terminator, which a
        // killed process cannot have written.
        EXPECT_EQ(afterHeader(file), text) << total;
    }
}

TEST_F(Kolog, WhenSpaceCannotBeReservedEveryLineIsWritten)
{
    // a file size limit makes the reservation fail like a full disk: at once, or after a few chunks
    for (rlim_t limit : {rlim_t{8} << 10, rlim_t{1536} << 10}) {
        std::string log = path("limited.log");
        // Stopping 4096 bytes below the limit leaves room for the header and for the last line's
        // overshoot. The text itself therefore fits, and only reserving space beyond it can fail.
        std::string text = lines(static_cast<size_t>(limit) - 4096, "limited");
        inKilledChild([&] {
            // By default SIGXFSZ ends the process when it passes the limit. Ignored, the failing
            // call returns an error that the log can react to.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &r);
            // The limit is already in force here, and being set in the child it does not touch the
            // test process.
            ko::logOpen(log.c_str());
            logLineByLine(text);
        });
        std::string file = vltest::readFile(log);
        EXPECT_EQ(file.find('\0'), std::string::npos) << limit; // no reserved rest left behind
        EXPECT_EQ(afterHeader(file), text) << limit;
    }
}

TEST_F(Kolog, LinesFromSeveralThreadsStayWhole)
{
    std::string log = path("threads.log");
    ASSERT_EQ(ko::logOpen(log.c_str()), 1);
    constexpr int kThreads = 4;
    constexpr int kLines = 3000; // about 2.4 MB: the threads meet at the ends of reserved chunks
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < kLines; ++k)
                ko::logPrint("thread %d line %d %s\n", t, k, std::string(180, char('a' + t)).c_str());
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_EQ(ko::logClose(), 0);
    std::string file = vltest::readFile(log);
    // From here on 18 is the length of "LogFile terminated", cut off so that only thread lines are
    // left to parse.
    ASSERT_TRUE(file.ends_with("\nLogFile terminated"));
    std::istringstream body(afterHeader(file.substr(0, file.size() - 18)));
    // The line number expected next from each thread. Threads may interleave freely, but the lines
    // of one thread must keep their order.
    std::vector<int> next(kThreads, 0);
    for (std::string line; std::getline(body, line);) {
        int t = -1, k = -1, used = 0;
        // %n stores how many characters were read and is not counted in the result, hence 2. The
        // blank before it skips the separator, so used points at the filler.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %n", &t, &k, &used), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(k, next[static_cast<size_t>(t)]++);
        EXPECT_EQ(line.substr(static_cast<size_t>(used)), std::string(180, char('a' + t)));
    }
    // Catches lines missing at the end of a thread's sequence, which the comparison inside the
    // loop cannot notice.
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(Kolog, WithoutALogNothingIsWrittenButErrorsStillRaise)
{
    EXPECT_EQ(ko::logOpen(path("missing/folder/logfile.log").c_str()), 0);
    EXPECT_EQ(ko::logOpen(nullptr), 0);
    ko::logPrint("nowhere %s\n", "at all");
    // The exception carries the formatted message even though there is no file to write it to.
    EXPECT_EQ(errorOf([] { ko::logError("still %d", 42); }), "still 42");
    EXPECT_EQ(ko::logClose(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(Kolog, AFileThatShrinksUnderTheLogKeepsTakingLines)
{
    // emptied by the user, or cut by anything else, while lines are mapped ahead of its new end
    for (off_t cutTo : {off_t{0}, off_t{100}}) {
        std::string log = path("shrunk.log");
        ASSERT_EQ(ko::logOpen(log.c_str()), 1);
        logLineByLine(lines(40 << 10, "before"));
        ASSERT_EQ(::truncate(log.c_str(), cutTo), 0);
        std::string after = lines(3 << 20, "after");
        logLineByLine(after);
        ASSERT_EQ(ko::logClose(), 0);
        std::string file = vltest::readFile(log);
        EXPECT_EQ(file.find('\0'), std::string::npos) << cutTo;
        EXPECT_TRUE(file.ends_with(after + "LogFile terminated")) << cutTo;
        // The spare 100 bytes allow for about one extra line. If the 40 KB logged before the cut
        // came back, the size would go far beyond this bound.
        EXPECT_LE(file.size(), size_t(cutTo) + after.size() + 18 + 100) << cutTo;
    }
}

// The log's text up to the zero bytes of the space it reserved ahead.
size_t loggedLength(const std::string& log)
{
    // The log is still open when this reads it, so zeros of reserved space can follow the text.
    const std::string file = vltest::readFile(log);
    return file.find_last_not_of('\0') + 1;
}

TEST_F(Kolog, EveryLineWrittenAfterACutIsInTheFile)
{
    // a short log, whose cut at 100 falls in the page being written, and a longer one
    const struct {
        const char* what;
        size_t before; // bytes logged before the cut
        long cutTo;    // below 0: that far before the end of what was logged, in the same page
    } cases[] = {
        {"short, at 0", 500, 0},     {"short, at 100", 500, 100},     {"short, in the page", 500, -30},
        {"long, at 0", 10 << 10, 0}, {"long, at 100", 10 << 10, 100}, {"long, in the page", 10 << 10, -30},
    };
    for (const auto& c : cases) {
        std::string log = path("cut.log");
        ASSERT_EQ(ko::logOpen(log.c_str()), 1);
        logLineByLine(lines(c.before, "before"));
        const off_t length = static_cast<off_t>(loggedLength(log));
        const off_t cutTo = c.cutTo >= 0 ? c.cutTo : length + c.cutTo;
        // For a fixed cut both sides are the same expression, so this tests only the negative
        // ones: the cut must fall in the 4096-byte page holding the last logged byte. With a
        // length of 5000 the cut is at 4970, and 4970 / 4096 and 4999 / 4096 are both 1.
        ASSERT_EQ(cutTo / 4096, c.cutTo >= 0 ? cutTo / 4096 : (length - 1) / 4096) << c.what;
        ASSERT_EQ(::truncate(log.c_str(), cutTo), 0);
        const std::string after = lines(4000, "after"); // 40 lines, about a page
        logLineByLine(after);
        ASSERT_EQ(ko::logClose(), 0);
        const std::string file = vltest::readFile(log);
        EXPECT_EQ(file.find('\0'), std::string::npos) << c.what;
        const bool kept = file.ends_with(after + "LogFile terminated");
        EXPECT_TRUE(kept) << c.what << "\n" << file;
        // Meaningful only when the file ends as expected. In a shorter file the subtraction would
        // wrap, so the check below tests kept before it uses start as an index.
        const size_t start = file.size() - after.size() - 18;
        // A cut can leave half a line behind. The byte before the new text must then be a newline,
        // so that the first new line is not glued to the remnant; start is 0 when nothing precedes
        // it.
        EXPECT_TRUE(!kept || start == 0 || file[start - 1] == '\n') << c.what << ": the first line whole\n" << file;
    }
}

// What the child of SigbusFromOutside ran into: each SIGBUS sent, and any fault (which ends it).
std::atomic<int> busSignalsSent{0};
void countBusSignal(int, siginfo_t* info, void*)
{
    // A positive si_code marks a signal raised by the kernel for a real fault, while kill sends
    // one with SI_USER, which is 0. Returning from a real fault would run the faulting access
    // again, so the child ends with its own code.
    if (info->si_code > 0)
        ::_exit(4);
    ++busSignalsSent;
}

TEST_F(Kolog, ASigbusSentFromOutsideDoesWhatItWouldWithoutTheLog)
{
    enum class Before { byDefault, ignored, handled };
    for (Before before : {Before::byDefault, Before::ignored, Before::handled}) {
        const std::string log = path("bus.log");
        const std::string after = lines(4000, "after");
        // ready carries bytes from the child to the parent and go the other way. Together they fix
        // the order: log open, signal sent, file cut.
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // SIGBUS dumps core by default, and the child that is meant to die of it should leave
            // no core file.
            rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // The disposition is set before logOpen, so that the log finds it in place and has to
            // respect it for signals that are not its own faults.
            struct sigaction action = {};
            sigemptyset(&action.sa_mask);
            if (before == Before::handled) {
                action.sa_sigaction = &countBusSignal;
                action.sa_flags = SA_SIGINFO;
            } else {
                action.sa_handler = before == Before::ignored ? SIG_IGN : SIG_DFL;
            }
            ::sigaction(SIGBUS, &action, nullptr);
            ko::logOpen(log.c_str());
            logLineByLine(lines(10 << 10, "before"));
            char byte = 'r';
            // Tells the parent that the log is open. A signal sent earlier would meet the plain
            // disposition and prove nothing about the log.
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(2);
            // the signal comes before the byte that follows it
            pollfd wait{go[0], POLLIN, 0};
            // A handled signal interrupts poll with EINTR, so the wait is repeated. The 20 second
            // timeout ends the child if the parent never answers.
            int polled = 0;
            while ((polled = ::poll(&wait, 1, 20000)) < 0 && errno == EINTR) {
            }
            if (polled != 1 || ::read(go[0], &byte, 1) != 1)
                ::_exit(2);
            // the log still catches the fault of a cut under its mapping
            if (::write(ready[1], &byte, 1) != 1 || ::truncate(log.c_str(), 0) != 0)
                ::_exit(2);
            logLineByLine(after);
            ko::logClose();
            ::_exit(busSignalsSent == (before == Before::handled ? 1 : 0) ? 0 : 3);
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        // The signal has to go out before the byte on go, because the child takes that byte as
        // proof that the signal has been delivered.
        ASSERT_EQ(::kill(pid, SIGBUS), 0);
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(ready[1]);
        // With the parent's copy of the write end closed, this read returns 0 instead of blocking
        // when the child died before its second byte. A byte the child did write stays readable
        // after its exit.
        const bool ranOn = ::read(ready[0], &byte, 1) == 1;
        for (int fd : {ready[0], go[0], go[1]})
            ::close(fd);
        if (before == Before::byDefault) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) << status;
            EXPECT_FALSE(ranOn) << "ended by the signal, not by the cut after it";
        } else {
            // The child's exit code tells what went wrong: 2 for a failed pipe, poll or truncate
            // step, 3 for a wrong number of counted signals, 4 for a fault that reached
            // countBusSignal.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << int(before) << ": " << status;
            EXPECT_TRUE(vltest::readFile(log).ends_with(after + "LogFile terminated")) << int(before);
        }
    }
}

TEST_F(Kolog, ThePreviousLogIsKeptWithoutItsReservedRest)
{
    std::string log = path("logfile.log");
    std::string text = lines(5000, "crashed");
    inKilledChild([&] {
        ko::logOpen(log.c_str());
        logLineByLine(text);
    });
    ASSERT_NE(vltest::readFile(log).find('\0'), std::string::npos); // the reserved rest a kill leaves
    // Opening over an existing log moves that one to the same name with .1 added and trims its
    // zeros.
    ASSERT_EQ(ko::logOpen(log.c_str()), 1);
    ko::logPrint("second run\n");
    ASSERT_EQ(ko::logClose(), 0);
    std::string previous = vltest::readFile(log + ".1");
    // This check is needed on its own, as afterHeader drops trailing zeros and would hide them
    // from the comparison below.
    EXPECT_EQ(previous.find('\0'), std::string::npos);
    EXPECT_EQ(afterHeader(previous), text);
    EXPECT_TRUE(vltest::readFile(log).ends_with("second run\nLogFile terminated"));
    EXPECT_EQ(std::filesystem::status(log + ".1").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Kolog, AnythingButARegularFileAtTheNameIsLeftAlone)
{
    std::string fifo = path("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = path("folder.log");
    std::filesystem::create_directory(folder);
    std::string link = path("link.log");
    std::ofstream(path("target")) << "target";
    std::filesystem::create_symlink(path("target"), link);
    for (const std::string& name : {fifo, folder, link}) {
        // Opening a FIFO for writing normally waits for a reader, so a blocking open would hang
        // the test here.
        EXPECT_EQ(ko::logOpen(name.c_str()), 0) << name; // and does not block
        ko::logPrint("nowhere\n");
        EXPECT_FALSE(std::filesystem::exists(name + ".1")) << name;
    }
    // Following the link would have replaced or extended the target's content.
    EXPECT_EQ(vltest::readFile(path("target")), "target");
}

TEST_F(Kolog, LinesFromOtherThreadsWhileTheLogClosesAndOpens)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &stop] {
            while (!stop)
                ko::logPrint("worker %d %s\n", t, std::string(100, 'w').c_str());
        });
    // the lines that find no open log go to the standard output
    std::FILE* saved = stdout;
    stdout = std::fopen("/dev/null", "w");
    // Alternating two names makes each round open a different file than the one just closed, with
    // workers printing throughout. The last round is k = 199, so odd.log holds the final session.
    for (int k = 0; k < 200; ++k) {
        ASSERT_EQ(ko::logOpen(path(k % 2 ? "odd.log" : "even.log").c_str()), 1);
        EXPECT_EQ(ko::logClose(), 0);
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
    // Only after the joins, because a worker may still be printing to this stream until it ends.
    std::fclose(stdout);
    stdout = saved;
    // every line whole: the header, the workers' lines, and the terminator last
    std::string file = vltest::readFile(dir / "odd.log");
    ASSERT_TRUE(file.ends_with("\nLogFile terminated"));
    std::istringstream body(file.substr(0, file.size() - 18));
    // A torn or mixed line matches none of the three forms, since the worker form demands exactly
    // 100 letters.
    const std::regex line("LogFile created: .*|Program: .*|worker [0-3] w{100}");
    int headers = 0;
    for (std::string text; std::getline(body, text);) {
        EXPECT_TRUE(std::regex_match(text, line)) << text;
        headers += text.starts_with("LogFile created: ");
    }
    // A second header would mean that an earlier session's text was still in the file.
    EXPECT_EQ(headers, 1);
}

// logged, and printed as printf would, into expected
template <class... Args> void logAndPrint(std::string& expected, const char* format, Args... args)
{
    ko::logPrint(format, args...);
    // snprintf serves as the reference. The buffer is larger than the longest line tested, 1500
    // letters and a newline, so the expected text is not cut.
    std::vector<char> text(4096);
    std::snprintf(text.data(), text.size(), format, args...);
    expected += text.data();
}

TEST_F(Kolog, LinesReadAsPrintfWritesThem)
{
    std::string log = path("formats.log");
    ASSERT_EQ(ko::logOpen(log.c_str()), 1);
    std::string expected;
    logAndPrint(expected, "ID_TIME %d\n", 0);
    logAndPrint(expected, "%d %d %d\n", INT_MIN, INT_MAX, -7);
    logAndPrint(expected, "%s %d|%s|\n", "ID_TIME", 12, "");
    logAndPrint(expected, "100%% of %s%%\n", "it");
    logAndPrint(expected, "%5d|%-4s|%x|%u|%.2f|%c|%ld\n", 42, "ab", 255, 7U, 2.5, 'z', -3L);
    logAndPrint(expected, "%s\n", std::string(1500, 'l').c_str());          // longer than a line's buffer
    logAndPrint(expected, "%s%d\n", std::string(1020, 'm').c_str(), 12345); // the number crosses its end
    ko::logClose();
    // The last formatted line ends in a newline, so the terminator follows directly.
    EXPECT_EQ(afterHeader(vltest::readFile(log)), expected + "LogFile terminated");
}

} // namespace
