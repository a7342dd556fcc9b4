// A document file opened as the program opens it: the object file, the conversion to the newest record
// generation, then the datasets built and computed as the document window builds them. The
// converted record is saved and loaded again (the two saves must be equal). A small catalogue knows the
// seeds' protocols, so that their formulas run. What an input allocates at its peak must stay within a
// bound proportional to its size.
#include "FuzzSupport.h"
#include "document/Kovlrecord.h"
#include "document/koLuxParse.h"
#include "formula/Koformulalist.h"
#include "library/Kofactory.h"
#include "library/Kolog.h"

#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// gcc's sanitizer runtimes have the allocator interface but ship no header for it
extern "C" {
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace verdolux;

namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string bytesOf(const std::vector<unsigned char>& program) { return std::string(program.begin(), program.end()); }

// Formulas over the curve "F" and the names the dataset's other items give, with the group kinds the
// catalogue uses.
const char* const kQyFormulas =
    "<NUMERIX><G type='none'><FORMULA var='Fo' term='F{1}'/><FORMULA var='Fm' term='max(F)'/>"
    "<FORMULA var='Fv' term='Fm-Fo'/><FORMULA var='Fv/Fm' term='Fv/Fm' accuracy='3'/></G>"
    "<G type='none'><EXIST name='Fv'/><FORMULA var='QY' term='1-Fo/Fm' visible='false'/></G></NUMERIX>";
const char* const kRunFormulas =
    "<NUMERIX><G type='none'><FORMULA var='Fo' term='F{21}' accuracy='0'/><FORMULA var='Fm' term='max(F)'/>"
    "<FORMULA var='Area' term='integral(F, 1, 5000)'/><FORMULA var='Mean' term='average(F, 1, 5000)'/>"
    "<FORMULA var='F1' term='F{100 us}'/><FORMULA var='Top' term='maxi(F, 1, 400)'/>"
    "<FORMULA var='Ratio' term='Fm/F1' accuracy='2'/></G>"
    "<G type='index'><EXIST name='F%d'/><FORMULA var='R%d' term='F%d/Fm' accuracy='1'/></G>"
    "<G type='none'><NOEXIST name='Area'/><FORMULA var='Never' term='1/0'/></G></NUMERIX>";

void loadCatalogue(const std::filesystem::path& base)
{
    std::filesystem::create_directories(base / "config");
    std::filesystem::create_directories(base / "protocols");
    writeFile(base / "protocols/qy.pbin", bytesOf(vlfuzz::kQyProgram));
    writeFile(base / "protocols/qy.xml", kQyFormulas);
    writeFile(base / "protocols/run.pbin", bytesOf(vlfuzz::kRunProgram));
    writeFile(base / "protocols/run.xml", kRunFormulas);
    writeFile(base / "config/protocols.xml",
              "<?xml version='1.0'?><PROTOCOLS><P numerix='qy.xml' binary='qy.pbin' name='QY'/>"
              "<P numerix='run.xml' binary='run.pbin' name='Run'/></PROTOCOLS>");
    TFormulaList::instance()->load((base / "config/protocols.xml").c_str());
}

// The bytes an input may hold allocated at once. A dense document takes about 55 bytes for each byte
// of its file: a reference dataset for every five bytes of the image, kept by the record of an older
// generation and again by its conversion, then by the saved copy loaded back; the round trip's two
// memory streams grow by 64 KiB steps.
constexpr long long kBytesPerInputByte = 128;
constexpr long long kFixedBytes = 512 * 1024;

// Bytes allocated and not yet freed since the count started, and their peak.
std::atomic<bool> counting{false};
std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void onAllocation(const volatile void*, std::size_t size)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    const long long now = live.fetch_add(static_cast<long long>(size), std::memory_order_relaxed) + size;
    long long high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void* p)
{
    if (p && counting.load(std::memory_order_relaxed))
        live.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(p))),
                       std::memory_order_relaxed);
}

// Counts what one input allocates; past the bound, a finding.
class AllocationBound {
public:
    explicit AllocationBound(std::size_t size) : limit_(kBytesPerInputByte * static_cast<long long>(size) + kFixedBytes)
    {
        live = 0;
        peak = 0;
        counting = true;
    }
    ~AllocationBound()
    {
        counting = false;
        if (peak <= limit_)
            return;
        std::fprintf(stderr, "an input took %lld bytes at its peak, more than its bound of %lld\n", peak.load(),
                     limit_);
        __builtin_trap();
    }
    AllocationBound(const AllocationBound&) = delete;
    AllocationBound& operator=(const AllocationBound&) = delete;

private:
    long long limit_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree);
    const std::string folder = vlfuzz::useTemporaryWorkFolder();
    ko::initFactory();
    registerRecordClasses();
    if (!folder.empty())
        loadCatalogue(folder);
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
    const AllocationBound bound(size);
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

    try {
        TLuxParse parse(*record, 0, [](TLuxDataset*, const std::vector<int>& times, const std::vector<int>& values) {
            if (times.size() != values.size())
                __builtin_trap();
        });
        parse.run(*record);
    } catch (const ko::Exception&) {
        // a record the window cannot show: it reports the reason and opens nothing
    }
    return 0;
}
