// verdolux-devsim: plays the device on a pseudo-terminal and prints the path to point Config/Port at.
#include "tools/devsim/DemoImage.h"
#include "tools/devsim/Simulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Also the answer to an option that is unknown, lacks its value or has a number that number()
// refuses; main then returns 2.
void usage()
{
    std::fprintf(stderr,
                 "usage: verdolux-devsim [--baud N] [--image FILE | --demo] [--identity TEXT] [--version TEXT]\n"
                 "                       [--memsize N] [--busy] [--boot] [--run-ms N]\n"
                 "Prints the pty path, then each command it receives; ends on Ctrl-C.\n");
}

// commands may carry any bytes after their letters
std::string printable(const std::string& text)
{
    // The loop variable is unsigned so that bytes from 0x80 up compare as large values and print
    // as two hex digits. A carriage return after an A comes out as A\x0D.
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Writes out only on success. strtol stops at the first character it cannot use, so 115k leaves
// end on the k and is refused. A number too big for long comes back as LONG_MAX, which the ceiling
// of 1 << 30 stops before the cast to int.
bool number(const char* text, int& out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v <= 0 || v > 1 << 30)
        return false;
    out = int(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using verdolux::devsim::Config;
    using verdolux::devsim::Received;
    Config config;
    std::string image;
    int runMs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if ((a == "--baud" && hasValue && number(argv[i + 1], config.baud)) ||
            (a == "--memsize" && hasValue && number(argv[i + 1], config.memorySize)) ||
            (a == "--run-ms" && hasValue && number(argv[i + 1], runMs)))
            ++i; // past the option's number
        else if (a == "--image" && hasValue)
            image = argv[++i];
        else if (a == "--demo")
            config.image = verdolux::devsim::demoImage();
        else if (a == "--identity" && hasValue)
            config.identity = argv[++i];
        else if (a == "--version" && hasValue)
            config.version = argv[++i];
        else if (a == "--busy")
            config.busy = true;
        else if (a == "--boot")
            config.bootMode = true;
        else {
            usage();
            return 2;
        }
    }
    config.onReceived = [](const Received& r) { std::fprintf(stderr, "received %s\n", printable(r.command).c_str()); };

    // sigwait needs both signals blocked, and threads inherit the mask of the thread that starts
    // them, so no thread started later takes the signal with its default action.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // before the simulator's thread starts

    verdolux::devsim::Simulator sim(config);
    if (!image.empty() && !sim.loadImage(image)) {
        std::fprintf(stderr, "cannot read %s\n", image.c_str());
        return 1;
    }
    if (runMs > 0) {
        verdolux::devsim::OnlineConfig online = verdolux::devsim::demoOnline();
        online.runTime = std::chrono::milliseconds(runMs);
        sim.online().configure(online);
    }
    std::printf("%s\n", sim.path().c_str());
    // Into a pipe stdout is fully buffered, and main waits from here on: without the flush a
    // reading program would not get the path.
    std::fflush(stdout);
    int signal = 0;
    // Returning after the signal destroys sim, which the signal's default action would skip.
    sigwait(&signals, &signal);
    return 0;
}
