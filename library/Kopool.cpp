#include "library/Kopool.h"

#include <mutex>
#include <new>
#include <vector>

namespace ko {

namespace {

constexpr std::size_t kGrain = 16; // every block a multiple of it, so aligned as new aligns
constexpr std::size_t kClasses = kSmallObjectLimit / kGrain;
constexpr std::size_t kSlab = std::size_t{1} << 20;
// A thread's list of a class keeps at most two batches; past that one batch goes to the depot, and an
// empty list takes one from there before the thread carves.
constexpr std::size_t kBatch = 256;

std::size_t classOf(std::size_t size) { return (size + kGrain - 1) / kGrain - 1; }

// A free block. The first block of a batch in the depot also links the next batch of its class.
struct Block {
    Block* next;
    Block* nextBatch;
};
static_assert(sizeof(Block) <= kGrain);

// The unused rest of a slab in the depot, described in its own first bytes.
struct Rest {
    Rest* next;
    std::size_t size;
};

// What the threads hand on to each other: batches of free blocks and rests of slabs. The mutex is taken
// once a batch or a slab, not once a block.
struct Depot {
    std::mutex mutex;
    Block* batches[kClasses] = {};
    Rest* rests = nullptr;    // each at least kSmallObjectLimit bytes
    std::vector<char*> slabs; // every slab, so that they stay reachable (a leak checker would report them)
};

// never destroyed: objects may outlive the statics; made by the first allocation, before any free
Depot& depot()
{
    static auto* d = new Depot;
    return *d;
}

enum class State : unsigned char { fresh, live, ended };

// One thread's lists and the rest of the slab it carves from.
struct Lists {
    Block* free[kClasses] = {};
    std::size_t count[kClasses] = {};
    char* next = nullptr;
    std::size_t left = 0;
    State state = State::fresh; // live once the thread's end is hooked, ended after it
};

thread_local Lists lists;

std::size_t length(const Block* batch)
{
    std::size_t n = 0;
    for (; batch; batch = batch->next)
        ++n;
    return n;
}

// The depot's mutex held.
void pushBatch(Depot& d, std::size_t c, Block* batch)
{
    batch->nextBatch = d.batches[c];
    d.batches[c] = batch;
}

// A rest too small for every class is one block of the class its size fits exactly (sizes are multiples
// of kGrain). The depot's mutex held.
void pushRest(Depot& d, char* at, std::size_t size)
{
    if (size >= kSmallObjectLimit) {
        d.rests = new (at) Rest{d.rests, size};
    } else if (size > 0) {
        auto* block = new (at) Block{nullptr, nullptr};
        pushBatch(d, classOf(size), block);
    }
}

// The thread's lists and slab rest go to the depot; blocks freed after this, by the destructors of other
// objects of the thread, go there one by one.
void handOver() noexcept
{
    Depot& d = depot();
    std::lock_guard<std::mutex> lock(d.mutex);
    for (std::size_t c = 0; c < kClasses; ++c)
        if (lists.free[c])
            pushBatch(d, c, lists.free[c]);
    pushRest(d, lists.next, lists.left);
    lists = Lists{};
    lists.state = State::ended;
}

struct ThreadEnd {
    ThreadEnd() = default;
    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;
    ~ThreadEnd() { handOver(); }
};

void hookThreadEnd()
{
    static thread_local ThreadEnd end;
    lists.state = State::live;
}

// The list of class c is empty and the slab rest too small: a batch from the depot, else a slab rest from
// there, else a new slab.
void refill(std::size_t c)
{
    if (lists.state == State::fresh)
        hookThreadEnd();
    Depot& d = depot();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (Block* batch = d.batches[c]) {
        d.batches[c] = batch->nextBatch;
        lists.free[c] = batch;
        lists.count[c] = length(batch);
        return;
    }
    pushRest(d, lists.next, lists.left);
    lists.next = nullptr;
    lists.left = 0;
    if (Rest* rest = d.rests) {
        d.rests = rest->next;
        lists.next = reinterpret_cast<char*>(rest);
        lists.left = rest->size;
        return;
    }
    auto* slab = static_cast<char*>(::operator new(kSlab));
    try {
        d.slabs.push_back(slab);
    } catch (...) {
        ::operator delete(slab);
        throw;
    }
    lists.next = slab;
    lists.left = kSlab;
}

// A free on a thread whose end is not hooked yet, or has passed, or whose list of the class is full.
void spill(Block* block, std::size_t c) noexcept
{
    if (lists.state == State::fresh)
        hookThreadEnd();
    Depot& d = depot();
    if (lists.state == State::ended) {
        block->next = nullptr;
        std::lock_guard<std::mutex> lock(d.mutex);
        pushBatch(d, c, block);
        return;
    }
    block->next = lists.free[c];
    lists.free[c] = block;
    if (++lists.count[c] <= 2 * kBatch)
        return;
    Block* batch = lists.free[c];
    Block* last = batch;
    for (std::size_t i = 1; i < kBatch; ++i)
        last = last->next;
    lists.free[c] = last->next;
    last->next = nullptr;
    lists.count[c] -= kBatch;
    std::lock_guard<std::mutex> lock(d.mutex);
    pushBatch(d, c, batch);
}

} // namespace

void* smallAllocate(std::size_t size)
{
    if (size == 0 || size > kSmallObjectLimit)
        return ::operator new(size);
    const std::size_t c = classOf(size);
    const std::size_t bytes = (c + 1) * kGrain;
    if (!lists.free[c] && lists.left < bytes)
        refill(c);
    if (Block* block = lists.free[c]) {
        lists.free[c] = block->next;
        --lists.count[c];
        return block;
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
    auto* b = static_cast<Block*>(block);
    if (lists.state != State::live || lists.count[c] == 2 * kBatch) {
        spill(b, c);
        return;
    }
    b->next = lists.free[c];
    lists.free[c] = b;
    ++lists.count[c];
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
