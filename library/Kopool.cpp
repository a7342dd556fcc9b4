#include "library/Kopool.h"

#include <mutex>
#include <new>
#include <vector>

namespace ko {

namespace {

constexpr std::size_t kGrain = 16; // every block a multiple of it, so aligned as new aligns
constexpr std::size_t kClasses = kSmallObjectLimit / kGrain;
constexpr std::size_t kSlab = std::size_t{1} << 20;

std::size_t classOf(std::size_t size) { return (size + kGrain - 1) / kGrain - 1; }

// One thread's lists. A thread that ends leaves its free blocks unused, not lost: the slabs stay listed.
struct Lists {
    void* free[kClasses] = {}; // each free block holds the next one of its class
    char* next = nullptr;      // the rest of the newest slab
    std::size_t left = 0;
};

thread_local Lists lists;

// Every slab, so that they stay reachable (a leak checker would report the rest of a slab otherwise).
char* newSlab()
{
    static std::mutex mutex;
    static auto* slabs = new std::vector<char*>(); // never destroyed: objects may outlive the statics
    auto* slab = static_cast<char*>(::operator new(kSlab));
    std::lock_guard<std::mutex> lock(mutex);
    try {
        slabs->push_back(slab);
    } catch (...) {
        ::operator delete(slab);
        throw;
    }
    return slab;
}

} // namespace

void* smallAllocate(std::size_t size)
{
    if (size == 0 || size > kSmallObjectLimit)
        return ::operator new(size);
    const std::size_t c = classOf(size);
    if (void* block = lists.free[c]) {
        lists.free[c] = *static_cast<void**>(block);
        return block;
    }
    const std::size_t bytes = (c + 1) * kGrain;
    if (lists.left < bytes) {
        lists.next = newSlab();
        lists.left = kSlab;
    }
    void* block = lists.next;
    lists.next += bytes;
    lists.left -= bytes;
    return block;
}

void smallFree(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    if (size == 0 || size > kSmallObjectLimit) {
        ::operator delete(block);
        return;
    }
    const std::size_t c = classOf(size);
    *static_cast<void**>(block) = lists.free[c];
    lists.free[c] = block;
}

void* TSmallObject::operator new(std::size_t size) // NOLINT(misc-new-delete-overloads)
{
    return kSmallObjectsPooled ? smallAllocate(size) : ::operator new(size);
}

void TSmallObject::operator delete(void* block, std::size_t size) noexcept
{
    if (kSmallObjectsPooled)
        smallFree(block, size);
    else
        ::operator delete(block);
}

} // namespace ko
