// The nitrogen calibration table as a record stores it: read, written and read again.
#include "FuzzSupport.h"
#include "records/Kontable.h"

#include <cstring>

using namespace verdolux;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ko::TMStream input;
    vlfuzz::fill(input, data, size);
    TNTable table;
    try {
        table.read(input);
    } catch (const ko::Exception&) {
    }
    ko::TMStream saved;
    table.write(saved);
    saved.seek(0, 0);
    TNTable again;
    again.read(saved); // what was written must read back
    ko::TMStream savedAgain;
    again.write(savedAgain);
    if (saved.size() != savedAgain.size() || std::memcmp(saved.data, savedAgain.data, saved.size()) != 0)
        __builtin_trap();
    return 0;
}
