#include "device/Onlineform.h"

#include "device/Kolayout.h"
#include "device/Kovldevice.h"
#include "library/Kolog.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>

namespace verdolux {

void TOnlinePort::waitInput(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (inQueue() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- stream

TSerialStream::TSerialStream(TOnlinePort* port, int byteTimeoutMs) : port_(port), byteTimeoutMs_(byteTimeoutMs) {}

int TSerialStream::available() { return port_->inQueue(); }

char TSerialStream::getChar()
{
    for (int waited = 0; available() == 0; waited += kStepMs) {
        if (waited >= byteTimeoutMs_)
            ko::logError("TSerialStream::getChar -> no byte within %d ms", byteTimeoutMs_);
        port_->waitInput(kStepMs);
        ko::logPrint("size %d\n", available());
    }
    char c = 0;
    if (port_->read(&c, 1) != 1)
        return 0;
    return c;
}

void TSerialStream::lock() { port_->lock(); }

void TSerialStream::unlock() { port_->unlock(); }

void TSerialStream::sendDI()
{
    ko::logPrint("DI\n");
    port_->purge();
    port_->write("DI", 3);
}

void TSerialStream::sendGP()
{
    ko::logPrint("GP\n");
    port_->purge();
    port_->write("GP", 3);
}

std::string TSerialStream::getString()
{
    std::string text;
    for (char c = getChar(); c != 0; c = getChar()) {
        if (int(text.size()) == kTextLimit)
            ko::logError("TSerialStream::getString -> text longer than %d bytes", kTextLimit);
        text += c;
    }
    return text;
}

void TSerialStream::drain()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(byteTimeoutMs_);
    char buffer[256];
    for (int quiet = 0; quiet < kQuietMs && std::chrono::steady_clock::now() < end;) {
        int n = available();
        if (n < 0)
            return;
        if (n == 0) {
            port_->waitInput(kStepMs);
            quiet += kStepMs;
        } else if (port_->read(buffer, n < int(sizeof buffer) ? n : int(sizeof buffer)) < 0) {
            return;
        } else {
            quiet = 0;
        }
    }
}

void TSerialStream::sendCommand(const std::string& bytes)
{
    if (!port_->isOpen())
        return;
    lock();
    port_->purge();
    port_->write(bytes.data(), int(bytes.size()));
    unlock();
}

// ---- replies

namespace {

// One reply read through the stream, its size and record count kept within bounds.
class Reply {
public:
    explicit Reply(TSerialStream& stream) : stream_(stream) {}

    int byte()
    {
        count(1);
        return std::uint8_t(stream_.getChar());
    }
    // two bytes, big-endian
    int word()
    {
        int high = byte();
        return high * 256 + byte();
    }
    std::string code()
    {
        std::string c(1, char(byte()));
        c += char(byte());
        return c;
    }
    std::string text()
    {
        std::string t = stream_.getString();
        count(int(t.size()) + 1);
        return t;
    }
    void nextRecord()
    {
        if (++records_ > kRecordLimit)
            ko::logError("online reply -> more than %d records", kRecordLimit);
    }

private:
    void count(int n)
    {
        bytes_ += n;
        if (bytes_ > kReplyLimit)
            ko::logError("online reply -> longer than %d bytes", kReplyLimit);
    }

    TSerialStream& stream_;
    int bytes_ = 0;
    int records_ = 0;
};

SClock readClock(Reply& r, const DateTime& now)
{
    r.byte();
    r.byte();
    DateTime t;
    t.year = r.byte();
    t.month = r.byte();
    t.day = r.byte();
    t.hour = r.byte();
    t.minute = r.byte();
    t.second = r.byte();
    if (t.year > 99 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 59)
        return {now};
    t.year += 2000;
    ko::platform::encodeDateTime(t); // a day the month does not have (31 April) raises
    return {t};
}

} // namespace

void readDI(TSerialStream& stream, TOnlineSink& sink, const DateTime& now)
{
    Reply r(stream);
    for (int type = r.byte(); type != 0; type = r.byte()) {
        r.nextRecord();
        r.byte();
        switch (type) {
        case 1: {
            SSwitch s;
            s.state = r.byte();
            s.code = r.code();
            s.caption = r.text();
            s.text1 = r.text();
            s.text0 = r.text();
            sink.addSwitch(s);
            break;
        }
        case 2: {
            SValue v;
            v.value = r.word();
            v.code = r.code();
            v.caption = r.text();
            v.unit = r.text();
            v.minimum = r.word();
            v.maximum = r.word();
            sink.addValue(v);
            break;
        }
        case 3:
            sink.addClock(readClock(r, now));
            break;
        case 4: {
            SChoice c;
            c.selected = r.byte();
            c.code = r.code();
            c.caption = r.text();
            for (int n = r.byte(); n > 0; --n)
                c.items.push_back(r.text());
            sink.addChoice(c);
            break;
        }
        default:
            break; // an unknown record has no payload
        }
    }
}

void readGP(TSerialStream& stream, TOnlineSink& sink)
{
    Reply r(stream);
    for (int letter = r.byte(); letter != 0; letter = r.byte()) {
        r.nextRecord();
        SProtocol p;
        p.letter = char(letter);
        p.name = r.text();
        sink.addProtocol(p);
    }
}

void queryDevice(TOnlinePort* port, TOnlineSink& sink, const DateTime& now, int byteTimeoutMs)
{
    if (port == nullptr || !port->isOpen())
        return;
    TSerialStream stream(port, byteTimeoutMs);
    stream.lock();
    struct Unlock {
        TSerialStream& stream;
        ~Unlock() { stream.unlock(); }
    } unlock{stream};
    ko::logPrint("UpdateControls....\n");
    stream.sendDI();
    try {
        readDI(stream, sink, now);
    } catch (const std::exception&) {
        ko::logPrint("Error in DI\n");
        stream.drain();
    }
    // the purge of sendGP drops whatever the DI reply left unread
    stream.sendGP();
    try {
        readGP(stream, sink);
    } catch (const std::exception&) {
        ko::logPrint("Error in GP\n");
        stream.drain();
    }
    ko::logPrint("UpdateControl...Finish\n");
}

// ---- commands

namespace {

std::string zeroEnded(std::string bytes)
{
    bytes += '\0';
    return bytes;
}

void appendTwoDigits(std::string& out, int v)
{
    v = (v % 100 + 100) % 100;
    out += char('0' + v / 10);
    out += char('0' + v % 10);
}

} // namespace

std::string valueCommand(const std::string& code, const std::string& digits) { return zeroEnded("DS" + code + digits); }

std::optional<std::string> selectionCommand(const std::string& code, int index)
{
    if (index < 0)
        return std::nullopt;
    // all the digits: an index of 10 or more would otherwise send only its first one
    return valueCommand(code, ko::intToString(index));
}

std::string clockCommand(const DateTime& t)
{
    std::string out = "DSTM";
    for (int field : {t.year, t.month, t.day, t.hour, t.minute, t.second})
        appendTwoDigits(out, field);
    return zeroEnded(out);
}

std::string runCommand(char letter) { return zeroEnded(std::string("RP") + letter); }

void runFixedProtocol(TOnlinePort* port, int index, const std::function<void(int state)>& setState,
                      const std::function<void(int ms)>& wait)
{
    const std::string command = runCommand(char('0' + index));
    if (port) {
        port->lock();
        port->write(command.data(), int(command.size()));
        port->unlock();
    }
    if (setState)
        setState(5);
    wait(kFixedRunMs);
    if (setState)
        setState(2);
}

// ---- value controls and clock display

int mirrored(int minimum, int maximum, int v) { return maximum + minimum - v; }

int clampTo(int v, int minimum, int maximum) { return v > maximum ? maximum : v < minimum ? minimum : v; }

bool usesUpDown(const SValue& v) { return v.maximum - v.minimum <= 20; }

int tickFrequency(const SValue& v) { return (v.maximum - v.minimum) / 10; }

std::string valueLabel(const SValue& v)
{
    std::string label = ko::intToString(v.minimum) + " - " + ko::intToString(v.maximum);
    if (!v.unit.empty())
        label += " [" + v.unit + "]";
    return label;
}

std::string digitsOnly(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

int editNumber(const std::string& text, int minimum, int maximum)
{
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range)
        return text[0] == '-' ? minimum : maximum;
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw ko::ConvertError("'" + ko::escapeBytes(text) + "' is not a valid integer value");
    return v > maximum ? maximum : v < minimum ? minimum : int(v);
}

DateTime nextSecond(const DateTime& t) { return ko::platform::decodeDateTime(ko::platform::encodeDateTime(t) + 1); }

// ---- arrangement

namespace {

void fold(const TSizes& controls, int& w, int& h)
{
    w = h = 0;
    for (auto [cw, ch] : controls) {
        w = TLayout::maxWidth(w, cw);
        h = TLayout::maxHeight(h, ch);
    }
}

TCell nextCell(TLayout& layout, int kind, int w, int h, int n)
{
    TCell c{0, 0, w, h};
    layout.place(kind, w, h, n, c.left, c.top);
    return c;
}

} // namespace

TArrangement arrangeControls(int kind, const TSizes& controls)
{
    TArrangement a;
    TLayout layout;
    int w, h;
    fold(controls, w, h);
    const int n = int(controls.size());
    layout.windowSize(kind, w, h, n, a.boxWidth, a.boxHeight);
    for (int i = 0; i < n; ++i)
        a.cells.push_back(nextCell(layout, kind, w, h, n));
    return a;
}

TArrangement arrangeValues(const TSizes& valueBoxes, int choices)
{
    TArrangement a;
    TLayout layout;
    int w = 90, h = 145;
    if (!valueBoxes.empty())
        fold(valueBoxes, w, h);
    const int n = int(valueBoxes.size()) + choices;
    for (std::size_t i = 0; i < valueBoxes.size(); ++i)
        a.cells.push_back(nextCell(layout, 0, w, h, n));
    layout.windowSize(0, w, h, n, a.boxWidth, a.boxHeight);
    for (int i = 0; i < choices; ++i)
        a.cells.push_back(nextCell(layout, 0, w, h, n));
    return a;
}

// ---- docking

std::optional<std::pair<int, int>> dockPlace(int mode, const TScreenRect& main, int width, int height)
{
    const int left = main.left + main.width - width;
    if (mode == 1)
        return std::make_pair(left, main.top + main.height - height);
    if (mode == 2)
        return std::make_pair(left, main.top + 20);
    return std::nullopt;
}

int dockModeAfterMove(int mode, int top, int height, int mainTop, int mainClientHeight)
{
    const int c = top + height / 2;
    const int m = mainTop + mainClientHeight / 2;
    if (mode == 1 && c < m)
        return 2;
    if (mode == 2 && c > m)
        return 1;
    return mode;
}

// ---- the windows

namespace {

struct Makers {
    TOnlineFormMaker firmware11, firmware12;
};

Makers& makers()
{
    static Makers m;
    return m;
}

} // namespace

void setOnlineFormMakers(TOnlineFormMaker firmware11, TOnlineFormMaker firmware12)
{
    makers() = {std::move(firmware11), std::move(firmware12)};
}

TOnlineForm* makeOnlineForm(int firmware, std::unique_ptr<TOnlinePort> port)
{
    const TOnlineFormMaker& make = firmware == 11 ? makers().firmware11 : makers().firmware12;
    if (firmware < 11 || !make)
        return nullptr;
    return make(std::move(port));
}

TOnlineForm* TVerdolux::createOnlineForm()
{
    return makeOnlineForm(firmwareVersion(version), std::make_unique<TSerialPort>(port));
}

} // namespace verdolux
