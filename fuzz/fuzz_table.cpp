// The "CT" table of a firmware-1.3 device: the input is the device's answer. What was read must store in
// a document and read back equal.
#include "FuzzSupport.h"
#include "device/Kovldevice.h"

#include <cstring>

using namespace verdolux;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vlfuzz::useTemporaryWorkFolder();
    vlfuzz::noDeviceWaits();
    return 0;
}

namespace {

// The table as a document stores it, in a stream kept from one execution to the next (a new one would
// take a fresh 64 KiB buffer each time, most of an execution's work).
ko::TMStream& stored(TNTable& table, ko::TMStream& s)
{
    s.seek(0, 0);
    s.setSize(0);
    table.write(s);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TSerial port(std::make_unique<vlfuzz::AnswerLine>(data, size, "CT"));
    port.open("fuzz", vlfuzz::kLineSettings);
    // a 1.2 firmware asks for no table on its own: "MS" and "ML" get no answer
    TVerdolux device(&port, "Verdolux-VL100", "1.2.1.6");
    device.readTable();
    if (device.nTable.entries().size() > 255)
        __builtin_trap();
    static ko::TMStream saved, savedAgain;
    stored(device.nTable, saved).seek(0, 0);
    TNTable again;
    again.read(saved); // an exception here escapes and is a finding
    stored(again, savedAgain);
    if (saved.size() != savedAgain.size() || std::memcmp(saved.data, savedAgain.data, saved.size()) != 0)
        __builtin_trap();
    return 0;
}
