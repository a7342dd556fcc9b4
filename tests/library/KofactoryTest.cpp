/*
 * Tests creating objects by class name, first with a ko::TSimpleFactory of its own and then
 * through the free functions that share one factory per process. That shared factory is counted:
 * initFactory and doneFactory must pair up, and the last doneFactory drops the registrations.
 */
#include "library/Kofactory.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

namespace {

struct TWidget : virtual ko::TBase {};
struct TGadget : virtual ko::TBase {};

ko::TBase* newWidget() { return new TWidget; }
ko::TBase* newGadget() { return new TGadget; }

TEST(Kofactory, SimpleFactoryMatchesNamesExactly)
{
    ko::TSimpleFactory factory;
    // regClass reports a duplicate name by returning false, while registerObject below raises for
    // it.
    EXPECT_TRUE(factory.regClass("TWidget", newWidget));
    EXPECT_FALSE(factory.regClass("TWidget", newGadget)); // the first creator stays
    EXPECT_TRUE(factory.isRegistered("TWidget"));
    EXPECT_FALSE(factory.isRegistered("twidget"));

    // The creator returns a new object holding one reference, which the Ref takes over and
    // releases at the end of the test.
    ko::Ref<ko::TBase> made(factory.createClass("TWidget"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->is<TWidget>());
    EXPECT_EQ(factory.createClass("TWIDGET"), nullptr);
    EXPECT_EQ(factory.createClass(""), nullptr);
}

// The steps build on each other and start from a process without a factory, so a test that left
// one initialised would break the first expectations.
TEST(Kofactory, ProcessWideFactoryLifecycle)
{
    // before initFactory the free functions raise with their usual texts
    EXPECT_EQ(errorOf([] { ko::createObject("TWidget"); }), "createObject -> Can create object TWidget");
    EXPECT_EQ(errorOf([] { ko::registerObject("TWidget", newWidget); }),
              "registerObject -> Can not register object TWidget");
    ko::doneFactory(); // without a factory: nothing

    ASSERT_TRUE(ko::initFactory());
    ko::registerObject("TWidget", newWidget);
    ko::registerObject("Alias", newGadget); // a name need not be the class name
    EXPECT_EQ(errorOf([] { ko::registerObject("TWidget", newGadget); }),
              "registerObject -> Can not register object TWidget");

    ASSERT_TRUE(ko::initFactory());
    ko::doneFactory(); // two init, one done: still there with its registrations
    ko::Ref<ko::TBase> widget(ko::createObject("TWidget"));
    EXPECT_TRUE(widget->is<TWidget>());
    ko::Ref<ko::TBase> gadget(ko::createObject("Alias"));
    // The registered name only selects the creator; className comes from the object itself, hence
    // TGadget for Alias.
    EXPECT_EQ(gadget->className(), "TGadget");

    EXPECT_EQ(errorOf([] { ko::createObject("twidget"); }), "createObject -> Can create object twidget");
    EXPECT_EQ(errorOf([] { ko::createObject(""); }), "createObject -> Can create object ");
    // Unprintable bytes of the name appear as hex escapes, which keeps the message readable when
    // the name comes from damaged data.
    EXPECT_EQ(errorOf([] { ko::createObject("T\x01\xff"); }), "createObject -> Can create object T\\x01\\xFF");

    ko::doneFactory(); // the last one: gone, registrations with it
    EXPECT_EQ(errorOf([] { ko::createObject("TWidget"); }), "createObject -> Can create object TWidget");
    ASSERT_TRUE(ko::initFactory());
    EXPECT_EQ(errorOf([] { ko::createObject("TWidget"); }), "createObject -> Can create object TWidget");
    ko::doneFactory();
}

} // namespace
