// A document file loaded as the program loads it: the object file, then the conversion to the newest
// record generation. The converted record is saved and loaded again.
#include "device/Kovlrecord.h"
#include "fuzz/FuzzSupport.h"
#include "library/Kofactory.h"

#include <cstdlib>
#include <cstring>

using namespace verdolux;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vlfuzz::useTemporaryWorkFolder();
    ko::initFactory();
    registerRecordClasses();
    return 0;
}

namespace {

ko::Ref<TVerdoluxRecord16> toNewest(ko::TBase& loaded)
{
    if (auto* newest = dynamic_cast<TVerdoluxRecord16*>(&loaded)) {
        newest->addRef();
        return ko::Ref<TVerdoluxRecord16>(newest);
    }
    auto* older = loaded.as<TVlData>();
    ko::Ref<TVerdoluxRecord16> converted(new TVerdoluxRecord16);
    converted->append(*older);
    converted->modified = older->modified;
    return converted;
}

void save(TVerdoluxRecord16& record, ko::TMStream& file)
{
    ko::writeClassName(file, record);
    record.write(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ko::TMStream file;
    vlfuzz::fill(file, data, size);
    ko::Ref<TVerdoluxRecord16> record;
    try {
        ko::Ref<ko::TBase> loaded(ko::TStream::loadObject(file));
        record = toNewest(*loaded);
    } catch (const ko::Exception&) {
        return 0;
    }
    // what was saved must load back as it was: an exception here escapes and is a finding
    ko::TMStream saved;
    save(*record, saved);
    saved.seek(0, 0);
    ko::Ref<ko::TBase> again(ko::TStream::loadObject(saved));
    ko::TMStream savedAgain;
    save(*again->as<TVerdoluxRecord16>(), savedAgain);
    if (saved.size() != savedAgain.size() || std::memcmp(saved.data, savedAgain.data, saved.size()) != 0)
        __builtin_trap();
    return 0;
}
