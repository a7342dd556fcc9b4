/*
 * Holds measuring programs as raw bytes and walks their commands. A parser keeps an offset into a
 * program it does not own; each call to next takes one command byte, learns from a table how many
 * parameter bytes follow, decodes them into param and moves on. Comparing two programs runs a
 * parser over each in step, so it can raise on a malformed program just as the parser does.
 */
#include "records/Kovlprotocol.h"

#include "library/Kobytes.h"
#include "library/Kolog.h"

#include <algorithm>
#include <new>

namespace verdolux {

namespace {

std::vector<unsigned char> allocateProgram(int size)
{
    // Tested before the cast, which would turn -1 into a huge unsigned size.
    if (size < 0)
        ko::logError("TProtocol::TProtocol -> invalid size %d", size);
    try {
        return std::vector<unsigned char>(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ko::logError("TProtocol::TProtocol -> out of memory for %d bytes", size);
    }
}

// Parameter bytes that follow each command byte; -1 marks a command outside the table.
int parameterCount(TProtocolCommand command)
{
    using enum TProtocolCommand;
    switch (command) {
    case setLedA:
    case setLedB: return 1;
    case setLedAs:
    case setLedAs2:
    case ftAs:
    case ftAs2: return 2;
    case qyAs:
    case qyAs2: return 4;
    case delay: return 3;
    case dmaMeasureAs:
    case dmaMeasureAs2: return 8;
    case simple6:
    case simple7:
    case simple8:
    case simple14:
    case simple15:
    case simple255: return 0;
    default: return -1;
    }
}

} // namespace

TProtocol::TProtocol(const std::string& aName, int aSize) : program(allocateProgram(aSize)), name(aName) {}

TProtocol::TProtocol(const std::string& aName, const unsigned char* bytes, int aSize)
    : program(allocateProgram(aSize)), name(aName)
{
    std::copy_n(bytes, program.size(), program.begin());
}

void TProtocol::assign(ko::TPersist& source)
{
    auto* other = dynamic_cast<TProtocol*>(&source);
    if (!other)
        ko::logError("TProtocol::assign -> expected TProtocol got %s", source.className().c_str());
    *this = *other;
}

bool TProtocol::compare(const TProtocol& other) const
{
    TProtocolParser mine(this);
    TProtocolParser theirs(&other);
    for (;;) {
        int command = mine.next();
        if (command != theirs.next())
            return false;
        // Both parsers ended together, as the commands are equal here; a program that ends sooner
        // fails the test above with -1 against a command.
        if (command < 0)
            return true;
        using enum TProtocolCommand;
        switch (TProtocolCommand(command)) {
        case delay:
            // The product of value and factor is compared, so 100 times 2 equals 200 times 1.
            if (mine.param[0] != theirs.param[0])
                return false;
            break;
        case dmaMeasureAs:
        case dmaMeasureAs2:
            // Only the first four of the six decoded parameters count here.
            for (int i = 0; i < 4; ++i)
                if (mine.param[i] != theirs.param[i])
                    return false;
            break;
        // For these commands the code alone counts; programs that differ only in their parameter
        // bytes compare as equal.
        case setLedA:
        case setLedB:
        case setLedAs:
        case setLedAs2:
        case ftAs:
        case ftAs2:
        case qyAs:
        case qyAs2:
        case simple6:
        case simple7:
        case simple8:
        case simple14:
        case simple15:
        case simple255: break;
        // next raises on a command outside its table, so this is reached only when a command is
        // added there and not here.
        default: ko::logError("TProtocol::compare() -> unknown CMD %d", command);
        }
    }
}

int TProtocolParser::next()
{
    if (offset >= protocol->size())
        return -1;
    const unsigned char* p = protocol->program.data();
    // Read as unsigned, so the byte 255 stays a command and is not mistaken for the -1 at the end.
    int command = p[offset];
    ko::logPrint("cmd: %d offs: %d\n", command, offset);
    ++offset;
    int count = parameterCount(TProtocolCommand(command));
    // The mark -1 and a parameter run longer than the bytes left are both caught before a
    // parameter is read.
    if (count < 0 || count > protocol->size() - offset)
        ko::logError("TProtocolParser::next() -> unknown CMD %d", command);
    ko::TByteReader b(p + offset, count);
    offset += count;
    using enum TProtocolCommand;
    switch (TProtocolCommand(command)) {
    case setLedA:
        param[0] = int(b.u8());
        ko::logPrint("ACTION_SET_LED_A  %d\n", param[0]);
        break;
    case setLedB:
        // Goes to slot 1 and leaves slot 0 as an earlier command set it; param is not cleared
        // between commands.
        param[1] = int(b.u8());
        ko::logPrint("ACTION_SET_LED_B  %d\n", param[1]);
        break;
    case setLedAs:
    case setLedAs2:
        param[0] = int(b.u8());
        param[1] = int(b.u8());
        ko::logPrint("ACTION_SET_LED_AS  A: %d B: %d\n", param[0], param[1]);
        break;
    case ftAs:
    case ftAs2:
        param[0] = int(b.u8());
        param[1] = int(b.u8());
        ko::logPrint("ACTION_FT_AS  A: %d B: %d\n", param[0], param[1]);
        break;
    case qyAs:
    case qyAs2:
        for (int i = 0; i < 4; ++i)
            param[i] = int(b.u8());
        ko::logPrint("ACTION_QY_AS\n");
        break;
    case delay: {
        int value = b.u16be(); // read before the factor byte that follows it
        // The bytes 0 100 5 give 500; the largest product, 65535 times 255, still fits an int.
        param[0] = value * int(b.u8());
        ko::logPrint("ACTION_DELAY\n");
        break;
    }
    case dmaMeasureAs:
    case dmaMeasureAs2:
        param[0] = int(b.u8());
        param[1] = int(b.u8());
        param[2] = b.u16be();
        param[3] = b.u16be();
        param[4] = int(b.u8());
        param[5] = int(b.u8());
        ko::logPrint("ACTION_DMA_MEASURE_AS\n");
        break;
    default: ko::logPrint("Simple command -> no parameters\n"); break;
    }
    return command;
}

} // namespace verdolux
