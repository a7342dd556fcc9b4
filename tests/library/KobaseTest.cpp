/*
 * Checks the reference count, class names and checked casts of ko::TBase, and the ownership kept
 * by ko::Ref. Probe counts its destructor runs in a static that the counting tests reset before
 * use, so neither depends on what ran earlier.
 */
#include "library/Kobase.h"
#include "library/Kolog.h"

#include <gtest/gtest.h>

namespace verdolux {
struct Probe : virtual ko::TBase {
    static inline int destroyed = 0;
    ~Probe() override { ++destroyed; }
    struct Inner : virtual ko::TBase {};
};
struct Derived : Probe {};
} // namespace verdolux

TEST(TBase, CountsReferencesAndDestroysOnce)
{
    verdolux::Probe::destroyed = 0;
    auto* p = new verdolux::Derived;
    // A new object already holds one reference, so the first addRef gives 2 and two releases are
    // needed to destroy it.
    EXPECT_EQ(p->addRef(), 2);
    EXPECT_EQ(p->release(), 1);
    EXPECT_EQ(verdolux::Probe::destroyed, 0);
    EXPECT_EQ(p->release(), 0);
    EXPECT_EQ(verdolux::Probe::destroyed, 1);
}

TEST(TBase, ClassNameDropsNamespacesAndOuterClasses)
{
    ko::TBase base;
    verdolux::Derived derived;
    verdolux::Probe::Inner inner;
    EXPECT_EQ(base.className(), "TBase");
    EXPECT_EQ(derived.className(), "Derived");
    EXPECT_EQ(inner.className(), "Inner");
    EXPECT_EQ(base.clone(), nullptr);
}

TEST(TBase, CheckedCasts)
{
    verdolux::Derived derived;
    ko::TBase& base = derived;
    EXPECT_TRUE(base.is<verdolux::Probe>());
    EXPECT_EQ(base.as<verdolux::Probe>(), &derived);
    verdolux::Probe probe;
    ko::TBase& other = probe;
    EXPECT_FALSE(other.is<verdolux::Derived>());
    try {
        other.as<verdolux::Derived>();
        FAIL();
    } catch (const ko::Exception& e) {
        // The text names the object's dynamic class, Probe, not the class that was asked for.
        EXPECT_STREQ(e.what(), "TBase::as() -> Probe");
    }
}

TEST(Ref, ReleasesOnEveryPath)
{
    verdolux::Probe::destroyed = 0;
    {
        ko::Ref<verdolux::Probe> a(new verdolux::Probe);
        auto b = a;
        // a and b account for two references; this third one has no Ref behind it and needs the
        // release below, or destroyed would stay 0.
        EXPECT_EQ(a->addRef(), 3);
        a->release();
    }
    EXPECT_EQ(verdolux::Probe::destroyed, 1);
}
