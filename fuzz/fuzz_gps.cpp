// A GPS logger's file imported into an empty track (fixed UTC offset), then the track stored and read.
#include "FuzzSupport.h"
#include "records/Kogps.h"

using namespace verdolux;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ko::TMStream input;
    vlfuzz::fill(input, data, size);
    TGPSData track;
    track.localOffset = [](std::int64_t) { return 2 * 3600; };
    try {
        track.importFile(input);
    } catch (const ko::Exception&) {
    }
    ko::TMStream saved;
    track.write(saved);
    saved.seek(0, 0);
    TGPSData again;
    again.read(saved);
    if (again.points.size() != track.points.size())
        __builtin_trap(); // a stored track reads back whole
    return 0;
}
