#include "library/Kopool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t) == 0; }

// Blocks of every small size, enough of one size to need many slabs: aligned, and none overlapping
// another (each is filled with its own number and still holds it when all are made).
TEST(SmallObjects, BlocksAreAlignedAndApart)
{
    struct Block {
        unsigned char* at;
        std::size_t size;
    };
    std::vector<Block> blocks;
    for (std::size_t size = 1; size <= ko::kSmallObjectLimit; ++size)
        blocks.push_back({static_cast<unsigned char*>(ko::smallAllocate(size)), size});
    for (int k = 0; k < 60000; ++k) // 48 bytes each: about three slabs
        blocks.push_back({static_cast<unsigned char*>(ko::smallAllocate(40)), 40});
    blocks.push_back(
        {static_cast<unsigned char*>(ko::smallAllocate(ko::kSmallObjectLimit + 1)), ko::kSmallObjectLimit + 1});
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_TRUE(aligned(blocks[i].at)) << blocks[i].size;
        std::memset(blocks[i].at, static_cast<int>(i % 251), blocks[i].size);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::vector<unsigned char> expected(blocks[i].size, static_cast<unsigned char>(i % 251));
        ASSERT_EQ(std::memcmp(blocks[i].at, expected.data(), blocks[i].size), 0) << "block " << i;
    }
    for (const Block& b : blocks)
        ko::smallFree(b.at, b.size);
}

// A freed block serves the next object of its size class, also when another thread made it; one of
// another class does not.
TEST(SmallObjects, FreedBlocksServeTheirSizeClass)
{
    void* a = ko::smallAllocate(24);
    ko::smallFree(a, 24);
    EXPECT_EQ(ko::smallAllocate(32), a) << "24 and 32 bytes share a class";
    void* other = ko::smallAllocate(33);
    EXPECT_NE(other, a);
    ko::smallFree(a, 32);
    ko::smallFree(other, 33);

    void* made = nullptr;
    std::thread([&made] { made = ko::smallAllocate(64); }).join();
    ko::smallFree(made, 64);
    EXPECT_EQ(ko::smallAllocate(64), made);
    ko::smallFree(made, 64);
}

// An object deleted through its base class returns its block with its own size.
TEST(SmallObjects, ADerivedObjectIsFreedWithItsOwnSize)
{
    struct Base : ko::TSmallObject {
        virtual ~Base() = default;
    };
    struct Derived : Base {
        explicit Derived(std::vector<int>& destroyed) : sizes(destroyed) {}
        ~Derived() override { sizes.push_back(static_cast<int>(sizeof(*this))); }
        std::vector<int>& sizes;
        char payload[80] = {};
    };
    std::vector<int> destroyed;
    std::unique_ptr<Base> first = std::make_unique<Derived>(destroyed);
    const auto block = reinterpret_cast<std::uintptr_t>(first.get()); // an address: freed below
    first.reset();
    EXPECT_EQ(destroyed, std::vector<int>{static_cast<int>(sizeof(Derived))});
    auto* again = new Derived(destroyed);
    if (ko::kSmallObjectsPooled) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again), block);
    }
    delete again;
}

} // namespace

namespace {

// Blocks one thread made and another freed serve the next thread once both have ended, and so does the
// rest of the slab a thread leaves. The sizes are of classes no other test here frees on a thread.
TEST(SmallObjects, BlocksOfEndedThreadsServeTheNextThread)
{
    constexpr std::size_t kSize = 112;
    std::vector<void*> made(5000); // far more than a thread's list keeps
    std::thread([&made] {
        for (void*& block : made)
            block = ko::smallAllocate(kSize);
    }).join();
    std::thread([&made] {
        for (void* block : made)
            ko::smallFree(block, kSize);
    }).join();
    std::vector<void*> next(made.size());
    std::thread([&next] {
        for (void*& block : next)
            block = ko::smallAllocate(kSize);
    }).join();
    std::sort(made.begin(), made.end());
    std::sort(next.begin(), next.end());
    EXPECT_EQ(next, made);
    for (void* block : next)
        ko::smallFree(block, kSize);

    char* first = nullptr;
    std::thread([&first] { first = static_cast<char*>(ko::smallAllocate(ko::kSmallObjectLimit)); }).join();
    void* after = nullptr;
    std::thread([&after] { after = ko::smallAllocate(ko::kSmallObjectLimit); }).join();
    EXPECT_EQ(after, first + ko::kSmallObjectLimit);
    ko::smallFree(first, ko::kSmallObjectLimit);
    ko::smallFree(after, ko::kSmallObjectLimit);
}

} // namespace
