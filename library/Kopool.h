// Memory for the small objects a document holds by the million: its datasets, their items and their
// descriptions. The global heap spends a header and a search on each; here a block of the object's size
// class is carved in order from a slab of 1 MiB, and a freed block waits on its thread's list for the
// next object of its class. A list past a few hundred blocks, and a thread's lists and slab rest when it
// ends, go to a depot that every thread draws from before it carves a new slab: blocks a job made and
// the GUI thread freed serve the next job. Slabs stay with the process, so a closed document's memory
// serves the next one; objects larger than kSmallObjectLimit go to the global heap.
#pragma once

#include <cstddef>

namespace ko {

constexpr std::size_t kSmallObjectLimit = 128;

// TSmallObject's choice: the blocks below, except under the address and thread sanitizers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSmallObjectsPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSmallObjectsPooled = false;
#else
constexpr bool kSmallObjectsPooled = true;
#endif
#else
constexpr bool kSmallObjectsPooled = true;
#endif

// A block of at least size bytes, aligned for any object; raises std::bad_alloc as new does.
void* smallAllocate(std::size_t size);
// Takes back a block of smallAllocate with the same size, from any thread: it joins this thread's list,
// or the depot.
void smallFree(void* block, std::size_t size) noexcept;

// A class whose objects, its subclasses' too, take their memory from smallAllocate. Under the address
// and thread sanitizers they keep the global heap, whose checks (use after free, leaks) then see them.
class TSmallObject {
public:
    // only the sized delete: a class with an unsized one too would be freed through that
    static void* operator new(std::size_t size); // NOLINT(misc-new-delete-overloads)
    static void operator delete(void* block, std::size_t size) noexcept;
};

// The allocator of containers that hold a few elements and live by the million, such as a dataset's list
// of items; blocks as TSmallObject takes them.
template <class T> class TSmallAllocator {
public:
    using value_type = T;

    TSmallAllocator() = default;
    template <class U> explicit TSmallAllocator(const TSmallAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        const std::size_t size = n * kElement; // n is at most max_size(), checked by the container
        return static_cast<T*>(TSmallObject::operator new(size));
    }
    void deallocate(T* block, std::size_t n) noexcept
    {
        const std::size_t size = n * kElement;
        TSmallObject::operator delete(block, size);
    }
    friend bool operator==(const TSmallAllocator&, const TSmallAllocator&) { return true; }

private:
    // an element may well be a pointer
    static constexpr std::size_t kElement = sizeof(T); // NOLINT(bugprone-sizeof-expression)
};

} // namespace ko
