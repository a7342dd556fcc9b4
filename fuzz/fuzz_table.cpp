// The "CT" table of a firmware-1.3 device: the input is the device's answer. What was read must store in
// a document and read back equal.
#include "device/Kovldevice.h"
#include "fuzz/FuzzSupport.h"

using namespace verdolux;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vlfuzz::useTemporaryWorkFolder();
    vlfuzz::noDeviceWaits();
    return 0;
}

namespace {

std::string stored(TNTable& table)
{
    ko::TMStream s;
    table.write(s);
    return std::string(s.data, std::size_t(s.size()));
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
    const std::string saved = stored(device.nTable);
    ko::TMStream file;
    vlfuzz::fill(file, reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
    TNTable again;
    again.read(file); // an exception here escapes and is a finding
    if (stored(again) != saved)
        __builtin_trap();
    return 0;
}
