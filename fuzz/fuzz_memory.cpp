// A download: the input is what the device sends to "MS", "ML" and then to each "MR" block request
// (256-byte chunks, each followed by its checksum byte). A download that succeeds holds exactly the
// used memory "ML" named (bytes that make no record raise); progress stays within 0 to 100 and never
// goes back.
#include "FuzzSupport.h"
#include "device/Kovldevice.h"

using namespace verdolux;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vlfuzz::useTemporaryWorkFolder();
    vlfuzz::noDeviceWaits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TSerial port(std::make_unique<vlfuzz::AnswerLine>(data, size));
    port.open("fuzz", vlfuzz::kLineSettings);
    TVerdolux device(&port, "Verdolux-VL100", "1.2.1.6");
    int last = 0;
    ko::Ref<TVlData> record;
    try {
        record = ko::Ref<TVlData>(device.download([&last](int percent) {
            if (percent < last || percent > 100)
                __builtin_trap();
            last = percent;
        }));
    } catch (const ko::Exception&) {
        return 0; // bytes that make no record: the caller reports it
    }
    if (record && record->length() != device.memLast())
        __builtin_trap();
    return 0;
}
