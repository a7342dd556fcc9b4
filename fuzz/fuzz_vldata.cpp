// A memory image walked with every closure assigned; the closures read what they are given.
#include "FuzzSupport.h"
#include "records/Kovldata.h"

#include <cstdlib>
#include <cstring>

using namespace verdolux;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // libFuzzer calls this once, before the first input, so the folder is set up by the time an
    // image is parsed.
    vlfuzz::useTemporaryWorkFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is copied into a vector of exactly its size, so parsing never works on the
    // fuzzer's own buffer.
    TVlData image(std::vector<std::uint8_t>(data, data + size));

    // Volatile makes each addition an observable effect, so the compiler has to keep the reads
    // that feed it. With a plain variable those reads could be dropped, and a bad pointer or
    // length would go unnoticed.
    volatile unsigned long sink = 0;
    TVlDataEvent e;
    e.onBegin = [&] { sink = sink + 1; };
    e.onTime = [&](const TVerdoTime* t) { sink = sink + *t; };
    e.onFo = [&](int a, int b) { sink = sink + a + b; };
    e.onFt = [&](int a, int b) { sink = sink + a + b; };
    e.onQY = [&](int a, int b, int c, int d) { sink = sink + a + b + c + d; };
    e.onProtocol = [&](TProtocol* p) {
        sink = sink + static_cast<unsigned long>(p->name.size());
        for (unsigned char byte : p->program)
            sink = sink + byte;
    };
    // Reads the whole block, so a length that runs past the data shows up here. A count of zero or
    // less reads nothing.
    e.onData = [&](int id, const unsigned char* b, int n) {
        sink = sink + id;
        for (int i = 0; i < n; ++i)
            sink = sink + b[i];
    };
    e.onPRI = [&](int a, int b) { sink = sink + a + b; };
    e.onNDVI = [&](int a, int b) { sink = sink + a + b; };
    e.on4Led = [&](int a, int b, int c, int d) { sink = sink + a + b + c + d; };
    e.onOD = [&](int id, int a, int b, int c) { sink = sink + id + a + b + c; };
    e.onN = [&](int id, int v) { sink = sink + id + v; };
    // The comparison is false for NaN alone. The float itself is not added, since converting a
    // negative or huge one to unsigned long is undefined.
    e.onFloat = [&](int id, float v) { sink = sink + id + (v == v ? 1 : 0); };
    e.onPAR = [&](int id, int a, int b, int c) { sink = sink + id + a + b + c; };
    e.onALAI = [&](int id, int a, int b, int c, int d) { sink = sink + id + a + b + c + d; };
    e.onBWI = [&](int a, int b, int c, int d) { sink = sink + a + b + c + d; };
    e.onGPS = [&](const TCoordinate* lon, const TCoordinate* lat) {
        sink = sink + static_cast<unsigned long>(lon->toString().size() + lat->toString().size());
    };
    e.onLight = [&](unsigned char type, std::uint16_t w, unsigned char pct, int intensity) {
        sink = sink + type + w + pct + intensity;
    };
    e.onEnd = [&] { sink = sink + 1; };
    try {
        // A ko::Exception is an accepted end for a malformed image. Anything else escapes and
        // counts as a finding.
        image.parseData(e);
    } catch (const ko::Exception&) {
    }
    return 0;
}
