// A measuring-protocol program walked command by command, then compared with its copy.
#include "FuzzSupport.h"
#include "records/Kovlprotocol.h"

using namespace verdolux;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TProtocol protocol("fuzz", data, static_cast<int>(size));
    try {
        TProtocolParser walker(&protocol);
        while (walker.next() >= 0) {
        }
        TProtocol copy(protocol);
        if (!protocol.compare(copy))
            __builtin_trap(); // a program equals its copy
    } catch (const ko::Exception&) {
    }
    return 0;
}
