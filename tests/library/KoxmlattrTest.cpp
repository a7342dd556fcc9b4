/*
 * Checks single XML attributes and attribute lists: conversion of the value text to numbers and
 * booleans, lookup by name, refusal of duplicates, writing and copying. Values stay text and are
 * converted on request, so an unreadable one gives 0 or false and no error. Copies made by assign
 * and clone are independent of their source.
 */
#include "library/Koxmlattr.h"
#include "library/Kostream.h"

#include "support/Locale.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

TEST(TXmlAttr, Conversions)
{
    struct Case {
        const char* value;
        int asInt;
        double asDouble;
        bool asBool;
    };
    // Numbers are read from the front up to the first character that does not fit, so "12abc"
    // gives 12 and "2.5" gives 2 as an integer. Integers out of range stop at INT_MAX or INT_MIN.
    // For booleans "yes" and "True" count, "1" does not.
    const Case cases[] = {
        {"12abc", 12, 12, false},
        {"abc", 0, 0, false},
        {" -7", -7, -7, false},
        {"2.5", 2, 2.5, false},
        {"1", 1, 1, false},
        {"yes", 0, 0, true},
        {"True", 0, 0, true},
        {"", 0, 0, false},
        {"99999999999", INT_MAX, 99999999999.0, false},
        {"-99999999999", INT_MIN, -99999999999.0, false},
    };
    for (const Case& c : cases) {
        ko::TXmlAttr attr("n", c.value);
        EXPECT_EQ(attr.asString(), c.value);
        EXPECT_EQ(attr.asInt(), c.asInt) << c.value;
        EXPECT_EQ(attr.asDouble(), c.asDouble) << c.value;
        EXPECT_EQ(attr.asBool(), c.asBool) << c.value;
    }
}

TEST(TXmlAttr, DoubleIgnoresACommaLocale)
{
    vltest::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale installed";
    // A conversion that followed the locale would stop at the point and give 2.
    EXPECT_EQ(ko::TXmlAttr("n", "2.5").asDouble(), 2.5);
}

TEST(TXmlAttr, WriteAssignClone)
{
    ko::TMStream out;
    ko::TXmlAttr attr("x", "a<b");
    attr.write(out);
    // The leading space belongs to the attribute's own output, and the value is written without
    // escaping.
    EXPECT_EQ(std::string(out.data, out.size()), " x=\"a<b\"");

    ko::TXmlAttr other("y", "2");
    other.assign(attr);
    EXPECT_EQ(other.name, "x");
    EXPECT_EQ(other.value, "a<b");

    std::unique_ptr<ko::TXmlAttr> copy(attr.clone());
    EXPECT_EQ(copy->name, "x");
    EXPECT_EQ(copy->value, "a<b");

    // assign needs a source of its own kind; the error names the class that was given.
    ko::TXmlAttrList list;
    try {
        attr.assign(list);
        FAIL();
    } catch (const ko::Exception& e) {
        EXPECT_STREQ(e.what(), "TBase::as() -> TXmlAttrList");
    }
}

namespace {

// A list of count attributes a0="0", a1="1" ...
void fill(ko::TXmlAttrList& list, int count)
{
    for (int i = 0; i < count; ++i)
        list.add(new ko::TXmlAttr("a" + std::to_string(i), std::to_string(i)));
}

} // namespace

TEST(TXmlAttrList, LookupAndDuplicates)
{
    // short lists are searched, long ones indexed: both behave the same
    for (int count : {3, 40}) {
        ko::TXmlAttrList list;
        fill(list, count);
        ASSERT_EQ(list.count(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(list.find("a" + std::to_string(i)), i);
            EXPECT_EQ(list["a" + std::to_string(i)].asInt(), i);
        }
        EXPECT_EQ(list.find("A0"), -1);
        EXPECT_EQ(list.find(""), -1);

        // The list refuses this attribute and does not take it over, so the unique_ptr must still
        // free it.
        auto duplicate = std::make_unique<ko::TXmlAttr>("a1", "again");
        try {
            list.add(duplicate.get());
            FAIL();
        } catch (const ko::Exception& e) {
            EXPECT_STREQ(e.what(), "TXmlAttrList::add attr: a1 exist");
        }
        EXPECT_EQ(list.count(), count);
        EXPECT_EQ(list["a1"].value, "1");

        try {
            list["missing"];
            FAIL();
        } catch (const ko::Exception& e) {
            EXPECT_STREQ(e.what(), "TXmlAttrList::operator[] attr: missing not exist");
        }

        // Clearing has to empty the name index as well, or a0 would still be found or refused as a
        // duplicate.
        list.clear();
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(list.find("a0"), -1);
        list.add(new ko::TXmlAttr("a0", "new"));
        EXPECT_EQ(list["a0"].value, "new");
    }
}

TEST(TXmlAttrList, WriteAssignClone)
{
    ko::TXmlAttrList list;
    fill(list, 20);
    ko::TXmlAttrList target;
    target.add(new ko::TXmlAttr("old", "1"));
    target.assign(list);
    EXPECT_EQ(target.find("old"), -1);
    ASSERT_EQ(target.count(), 20);
    EXPECT_EQ(target.find("a19"), 19);
    target["a0"].value = "changed";
    EXPECT_EQ(list["a0"].value, "0");

    // Assigning a list to itself must not clear it before copying.
    target.assign(target);
    EXPECT_EQ(target.count(), 20);
    EXPECT_EQ(target["a0"].value, "changed");

    std::unique_ptr<ko::TXmlAttrList> copy(list.clone());
    ASSERT_EQ(copy->count(), 20);
    EXPECT_EQ(copy->find("a7"), 7);

    ko::TXmlAttrList small;
    fill(small, 2);
    ko::TMStream out;
    small.write(out);
    EXPECT_EQ(std::string(out.data, out.size()), " a0=\"0\" a1=\"1\"");

    ko::TXmlAttr attr("x", "1");
    EXPECT_THROW(small.assign(attr), ko::Exception);
}
