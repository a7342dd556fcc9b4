// A device found on the port: the input is what it sends, in order, to the identification ("WH") and
// version ("VE") exchanges as the discovery reads them, then to the device object of its family ("MS",
// "ML" and, on firmware 1.3, the "CT" table) and to a later "ML".
#include "FuzzSupport.h"
#include "device/Kovldevice.h"
#include "library/Komath.h"

using namespace verdolux;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vlfuzz::useTemporaryWorkFolder();
    vlfuzz::noDeviceWaits();
    return 0;
}

namespace {

std::string exchange(TSerial& port, const char* command, ko::TEvent& stop)
{
    port.purge();
    if (port.write(command, 2) != 2)
        return {};
    return readTextAnswer(port, 0, 0, stop).text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TSerial port(std::make_unique<vlfuzz::AnswerLine>(data, size));
    port.open("fuzz", vlfuzz::kLineSettings);
    ko::TEvent stop;
    const std::string identity = exchange(port, "WH", stop);
    if (identity.empty())
        return 0;
    const std::string version = exchange(port, "VE", stop);
    // the family table holds "Verdolux" only; any other family is no device
    const bool known = ko::getField(identity.c_str(), 1, "-") == "Verdolux";
    ko::Ref<TVlDevice> device(known ? new TVerdolux(&port, identity, version) : new TVlDevice(&port, identity));
    device->identity = identity;
    device->version = version;
    for (TFeature feature :
         {TFeature::download, TFeature::firmware, TFeature::erase, TFeature::online, TFeature::nTable})
        device->supports(feature);
    device->refresh();
    if (device->memSize() < 0 || device->memLast() < 0 || device->nTable.entries().size() > 255)
        __builtin_trap();
    return 0;
}
