#include "records/Kovlprotocol.h"

#include "library/Kolog.h"

#include <algorithm>
#include <new>

namespace verdolux {

namespace {

std::vector<unsigned char> allocateProgram(int size)
{
    if (size < 0)
        ko::logError("TProtocol::TProtocol -> invalid size %d", size);
    try {
        return std::vector<unsigned char>(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ko::logError("TProtocol::TProtocol -> out of memory for %d bytes", size);
    }
}

// Parameter bytes that follow each command byte; -1 marks a command outside the table.
int parameterCount(int command)
{
    switch (command) {
    case 3:
    case 4: return 1;
    case 5:
    case 19:
    case 9:
    case 17: return 2;
    case 10:
    case 18: return 4;
    case 12: return 3;
    case 13:
    case 16: return 8;
    case 6:
    case 7:
    case 8:
    case 14:
    case 15:
    case 255: return 0;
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
        switch (command) {
        case -1: return true;
        case 12:
            if (mine.param[0] != theirs.param[0])
                return false;
            break;
        case 13:
        case 16:
            for (int i = 0; i < 4; ++i)
                if (mine.param[i] != theirs.param[i])
                    return false;
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 14:
        case 15:
        case 17:
        case 18:
        case 19:
        case 255: break;
        default: ko::logError("TProtocol::compare() -> unknown CMD %d", command);
        }
    }
}

int TProtocolParser::next()
{
    if (offset >= protocol->size())
        return -1;
    const unsigned char* p = protocol->program.data();
    int command = p[offset];
    ko::logPrint("cmd: %d offs: %d\n", command, offset);
    ++offset;
    int count = parameterCount(command);
    if (count < 0 || count > protocol->size() - offset)
        ko::logError("TProtocolParser::next() -> unknown CMD %d", command);
    const unsigned char* b = p + offset;
    offset += count;
    switch (command) {
    case 3:
        param[0] = b[0];
        ko::logPrint("ACTION_SET_LED_A  %d\n", param[0]);
        break;
    case 4:
        param[1] = b[0];
        ko::logPrint("ACTION_SET_LED_B  %d\n", param[1]);
        break;
    case 5:
    case 19:
        param[0] = b[0];
        param[1] = b[1];
        ko::logPrint("ACTION_SET_LED_AS  A: %d B: %d\n", param[0], param[1]);
        break;
    case 9:
    case 17:
        param[0] = b[0];
        param[1] = b[1];
        ko::logPrint("ACTION_FT_AS  A: %d B: %d\n", param[0], param[1]);
        break;
    case 10:
    case 18:
        for (int i = 0; i < 4; ++i)
            param[i] = b[i];
        ko::logPrint("ACTION_QY_AS\n");
        break;
    case 12:
        param[0] = (b[0] * 256 + b[1]) * b[2];
        ko::logPrint("ACTION_DELAY\n");
        break;
    case 13:
    case 16:
        param[0] = b[0];
        param[1] = b[1];
        param[2] = b[2] * 256 + b[3];
        param[3] = b[4] * 256 + b[5];
        param[4] = b[6];
        param[5] = b[7];
        ko::logPrint("ACTION_DMA_MEASURE_AS\n");
        break;
    default: ko::logPrint("Simple command -> no parameters\n"); break;
    }
    return command;
}

} // namespace verdolux
