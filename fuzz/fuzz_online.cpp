// Online control: the input is what the device sends to "DI" (its items) and then to "GP" (its
// protocols), read over the serial port as the online window reads them. Every record handed on is
// within the reply bounds, and the window's rules take its values.
#include "FuzzSupport.h"
#include "app/online/Onlinelogic.h"
#include "library/Komath.h"

using namespace verdolux;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vlfuzz::useTemporaryWorkFolder();
    return 0;
}

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void checkText(const std::string& text) { check(int(text.size()) <= kTextLimit); }

class Sink final : public TOnlineSink {
public:
    void addSwitch(const SSwitch& s) override
    {
        count();
        for (const std::string* t : {&s.code, &s.caption, &s.text1, &s.text0})
            checkText(*t);
        selectionCommand(s.code, s.state);
    }
    void addValue(const SValue& v) override
    {
        count();
        checkText(v.caption);
        checkText(v.unit);
        valueLabel(v);
        usesUpDown(v);
        tickFrequency(v);
        const int position = mirrored(v.minimum, v.maximum, clampTo(v.value, v.minimum, v.maximum));
        valueCommand(v.code, digitsOnly(ko::intToString(mirrored(v.minimum, v.maximum, position))));
    }
    void addClock(const SClock& c) override
    {
        count();
        ko::platform::encodeDateTime(c.time); // a clock handed on is a real date
        clockCommand(nextSecond(c.time));
    }
    void addChoice(const SChoice& c) override
    {
        count();
        checkText(c.caption);
        check(c.items.size() <= 255);
        for (const std::string& item : c.items)
            checkText(item);
        selectionCommand(c.code, c.selected);
    }
    void addProtocol(const SProtocol& p) override
    {
        count();
        checkText(p.name);
        runCommand(p.letter);
    }

private:
    // two replies of at most kRecordLimit records each
    void count() { check(++records_ <= 2 * kRecordLimit); }

    int records_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TSerial serial(std::make_unique<vlfuzz::AnswerLine>(data, size));
    serial.open("fuzz", vlfuzz::kLineSettings);
    Sink sink;
    DateTime now;
    now.year = 2026;
    // no byte waiting is a time-out at once
    queryDevice(&serial, sink, now, 0);
    return 0;
}
