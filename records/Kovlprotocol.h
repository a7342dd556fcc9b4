// Measuring-protocol programs as the device stores them, and the walker over their commands.
#pragma once

#include "library/Kopersist.h"

#include <string>
#include <vector>

namespace verdolux {

// The command bytes of a program, named after the parser's log lines. Each command with a 2 has a
// second code that the program format treats like the first; the simple commands take no parameters.
enum class TProtocolCommand : unsigned char {
    setLedA = 3,
    setLedB = 4,
    setLedAs = 5,
    simple6 = 6,
    simple7 = 7,
    simple8 = 8,
    ftAs = 9,
    qyAs = 10,
    delay = 12,
    dmaMeasureAs = 13,
    simple14 = 14,
    simple15 = 15,
    dmaMeasureAs2 = 16,
    ftAs2 = 17,
    qyAs2 = 18,
    setLedAs2 = 19,
    simple255 = 255,
};

class TProtocol : public ko::TPersist {
public:
    TProtocol() = default;
    // A program of `size` zero bytes for the caller to fill.
    TProtocol(const std::string& name, int size);
    // A copy of `size` program bytes.
    TProtocol(const std::string& name, const unsigned char* bytes, int size);

    // raises "TProtocol::assign -> expected TProtocol got %s" for another class
    void assign(ko::TPersist& source) override;

    // Whether both programs run the same commands with the same delays and sampling runs. The sizes
    // are not compared here.
    bool compare(const TProtocol& other) const;

    // the number of program bytes
    int size() const { return static_cast<int>(program.size()); }

    std::vector<unsigned char> program;
    std::string name;
};

class TProtocolParser : public virtual ko::TBase {
public:
    explicit TProtocolParser(const TProtocol* aProtocol) : protocol(aProtocol) {}
    ~TProtocolParser() override = default;

    // The next command (0..255) with its parameters set, or -1 at the end of the program. An unknown
    // command, or one whose parameters run past the end, raises "TProtocolParser::next() -> unknown CMD %d".
    int next();

    const TProtocol* protocol; // not owned
    int offset = 0;
    int param[6] = {0, 0, 0, 0, 0, 0};
};

} // namespace verdolux
