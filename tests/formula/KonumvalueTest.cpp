/*
 * Checks the value types beneath the formula engine: lookup by nearest time in a map of samples,
 * deep copying, reference counts, typed pops from the stack, and binding through a name. A probe
 * type counts its destructions, which shows who holds the last reference at each step.
 */
#include "formula/Konumerix.h"

#include <gtest/gtest.h>

using namespace ko;

namespace {

struct Probe : TDoubleVar {
    static inline int destroyed = 0;
    explicit Probe(double v) : TDoubleVar(v) {}
    ~Probe() override { ++destroyed; }
};

// Needs a map with at least one sample and a number at the nearest one, because the result of the
// cast is dereferenced unchecked.
double numberAt(const TMapVar& map, int time) { return dynamic_cast<TDoubleVar*>(map.atTime(time))->value; }

} // namespace

TEST(TMapVar, NearestSampleGoesToTheLaterOneOnATie)
{
    Ref<TMapVar> map(new TMapVar);
    EXPECT_EQ(map->typeName(), "map");
    EXPECT_EQ(map->indexOf(5), -1);
    EXPECT_EQ(map->atTime(5), nullptr);

    map->add(7, new TDoubleVar(70));
    EXPECT_EQ(map->typeName(), "map[double]");
    EXPECT_EQ(map->indexOf(-100), 0);
    EXPECT_EQ(numberAt(*map, 1000), 70);

    map.reset(new TMapVar);
    map->add(10, new TDoubleVar(1));
    map->add(20, new TDoubleVar(2));
    struct {
        int time;
        // Time 15 is 5 away from both samples and goes to the later one. The extreme times check
        // the distance itself, as 10 minus INT32_MIN does not fit an int.
        int index;
    } cases[] = {{15, 1}, {14, 0}, {16, 1}, {-5, 0}, {1000, 1}, {INT32_MIN, 0}, {INT32_MAX, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(map->indexOf(c.time), c.index);
    }
}

TEST(TMapVar, AddAndIndexFailures)
{
    Ref<TMapVar> map(new TMapVar);
    map->add(10, new TDoubleVar(1));
    // A rejected add leaves the reference with the caller, so the Ref has to free this object.
    Ref<TDoubleVar> again(new TDoubleVar(2));
    try {
        map->add(10, again.get());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "TVectorVar::add -> time is exist");
    }
    EXPECT_EQ(map->count(), 1);
    EXPECT_EQ(map->times().size(), 1u);
    EXPECT_EQ(numberAt(*map, 10), 1);
    for (int index : {-1, 1}) {
        try {
            map->byIndex(index);
            FAIL();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "TVectorVar::byIndex -> index out of range");
        }
    }
}

TEST(TMapVar, CloneIsDeepAndDestructionReleasesElements)
{
    Probe::destroyed = 0;
    auto* shared = new Probe(5);
    auto* map = new TMapVar;
    map->add(3, new TDoubleVar(1));
    map->add(1, shared);
    // Keeps the probe readable after the map is gone; without it, the map's release would destroy
    // it.
    shared->addRef();

    Ref<TBase> copy(map->clone());
    auto* clone = dynamic_cast<TMapVar*>(copy.get());
    ASSERT_NE(clone, nullptr);
    // The copy keeps the order of insertion, not the order of time.
    EXPECT_EQ(clone->times(), (std::vector<int>{3, 1}));
    dynamic_cast<TDoubleVar*>(clone->atTime(1))->value = 9;
    EXPECT_EQ(shared->value, 5);

    map->release();
    EXPECT_EQ(Probe::destroyed, 0); // our own reference keeps it
    shared->release();
    EXPECT_EQ(Probe::destroyed, 1);
}

// A failed pop still removes the entry and gives up its reference, so a caller can't retry it as
// another type.
TEST(TypedPops, WrongKindIsPoppedAndReleased)
{
    Probe::destroyed = 0;
    TNumerix engine;
    TVarStack& stack = engine.varStack();
    stack.push_back(new Probe(1));
    stack.push_back(new TNamedVar(&engine, "x"));

    TDoubleVar* number = nullptr;
    EXPECT_FALSE(popDouble(stack, number));
    EXPECT_EQ(stack.size(), 1u);
    TNamedVar* named = nullptr;
    EXPECT_FALSE(popNamed(stack, named));
    EXPECT_EQ(Probe::destroyed, 1);
    EXPECT_TRUE(stack.empty());
    EXPECT_FALSE(popDouble(stack, number));

    stack.push_back(new TMapVar);
    TMapVar* map = nullptr;
    ASSERT_TRUE(popMap(stack, map));
    map->release();
}

TEST(TNamedVar, AssignTwiceKeepsOneBindingToACopy)
{
    TNumerix engine;
    TNamedVar name(&engine, "x");
    // These live on the C++ stack, so the table must hold a copy and never the objects themselves.
    TDoubleVar first(1);
    TDoubleVar second(2);
    name.assign(&first);
    name.assign(&second);
    TNumerixVar* bound = nullptr;
    ASSERT_TRUE(engine.findVariable("x", bound));
    EXPECT_NE(bound, &second);
    EXPECT_EQ(dynamic_cast<TDoubleVar*>(bound)->value, 2);
    second.value = 3;
    EXPECT_EQ(dynamic_cast<TDoubleVar*>(bound)->value, 2);
}
