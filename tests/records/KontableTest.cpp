/*
 * Pins down how an N-table is stored as bytes and how it behaves as a collection keyed by a
 * one-byte id. The tests build entries with one helper, write tables into a memory stream, then
 * compare the raw bytes or read them back, sometimes after cutting or joining the byte runs by
 * hand. An id of 0 ends the stored list, so both the format tests and the insert test depend on
 * it. A read has to start at the first byte of a table.
 */
#include "records/Kontable.h"

#include "records/Kogps.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using verdolux::TNTable;

namespace {

TNTable::DATA entry(std::uint8_t id, const std::string& result = "N", float k0 = 1.5f)
{
    TNTable::DATA e;
    e.id = id;
    e.PlantName = "Wheat";
    e.PartName = "Leaf";
    e.ResultName = result;
    e.SourceName = "Lab";
    e.Version = "1.0";
    e.DataType = 7;
    e.Koef[0] = k0;
    e.Koef[1] = -2.0f;
    e.Koef[2] = 0.0f;
    e.Koef[3] = 1e-30f;
    return e;
}

std::vector<unsigned char> bytesOf(TNTable& t)
{
    ko::TMStream s;
    t.write(s);
    return {s.data, s.data + s.size()};
}

std::vector<int> ids(const TNTable& t)
{
    std::vector<int> v;
    for (const auto& [id, e] : t.entries())
        v.push_back(id);
    return v;
}

} // namespace

// Id 7 is inserted before id 3 yet comes out after it, so the byte order follows the ids and not
// the insertions.
TEST(TNTable, WritesEntriesInIdOrderThenAZero)
{
    TNTable empty;
    EXPECT_EQ(bytesOf(empty), (std::vector<unsigned char>{0}));

    TNTable t;
    TNTable::DATA blank;
    blank.id = 7;
    t.insert(blank);
    t.insert(entry(3, "R", 1.0f));
    std::vector<unsigned char> expected = {3};
    for (const char* text : {"Wheat", "Leaf", "R", "Lab", "1.0"})
        expected.insert(expected.end(), text, text + std::strlen(text) + 1);
    // The data type 7 comes first, then four 32-bit floats, low byte first: 1.0f is 0x3F800000 and
    // gives 00 00 80 3F, and 1e-30f is 0x0DA24260 and gives 60 42 A2 0D.
    expected.insert(expected.end(),
                    {7, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0, 0, 0, 0, 0x60, 0x42, 0xA2, 0x0D});
    expected.push_back(7); // five empty texts, the data type and four zero coefficients
    expected.insert(expected.end(), 5 + 1 + 16, 0);
    expected.push_back(0);
    EXPECT_EQ(bytesOf(t), expected);
}

TEST(TNTable, ReadBackKeepsEveryFieldAndBit)
{
    TNTable t;
    TNTable::DATA odd = entry(200);
    const std::uint32_t nanBits = 0x7FA00001; // a NaN with a payload stays bit for bit
    std::memcpy(&odd.Koef[2], &nanBits, 4);
    t.insert(odd);
    t.insert(entry(1));
    ko::TMStream s;
    t.write(s);
    // Writing leaves the position behind the last byte, so the stream is rewound before the read.
    s.seek(0, 0);
    TNTable back;
    // Entry 99 must be gone afterwards: read replaces the contents instead of adding to them.
    back.insert(entry(99));
    back.read(s);
    EXPECT_EQ(ids(back), (std::vector<int>{1, 200}));
    TNTable::DATA e = back.lookup(200);
    EXPECT_EQ(e.PlantName, "Wheat");
    EXPECT_EQ(e.PartName, "Leaf");
    EXPECT_EQ(e.ResultName, "N");
    EXPECT_EQ(e.SourceName, "Lab");
    EXPECT_EQ(e.Version, "1.0");
    EXPECT_EQ(e.DataType, 7);
    // A NaN never equals itself, so the coefficients are compared as raw bytes.
    EXPECT_EQ(std::memcmp(e.Koef, odd.Koef, sizeof e.Koef), 0);
}

TEST(TNTable, ReadKeepsTheLaterOfTwoEntriesWithOneId)
{
    TNTable first, second;
    first.insert(entry(5, "first"));
    second.insert(entry(5, "second"));
    std::vector<unsigned char> a = bytesOf(first), b = bytesOf(second);
    a.pop_back(); // drop the first table's end so both entries follow each other
    a.insert(a.end(), b.begin(), b.end());
    ko::TMStream s(a.data(), static_cast<int>(a.size()), 0);
    TNTable t;
    t.read(s);
    EXPECT_EQ(ids(t), (std::vector<int>{5}));
    EXPECT_EQ(t.lookup(5).ResultName, "second");
}

TEST(TNTable, ReadRaisesAtAnEarlyEndAndKeepsOnlyWholeEntries)
{
    TNTable two;
    two.insert(entry(1));
    two.insert(entry(2));
    std::vector<unsigned char> full = bytesOf(two);
    // Both entries take 39 bytes: 1 for the id, 21 for the texts with their zero ends, 1 for the
    // data type and 16 for the coefficients. The cut at entrySize - 3 leaves one byte of the last
    // coefficient, and the cut at entrySize + 8 stops after the L of the second entry's Leaf.
    const size_t entrySize = (full.size() - 1) / 2;
    struct Case {
        size_t length;
        std::vector<int> kept;
    };
    const Case cases[] = {
        {0, {}},                   // no end byte at all
        {1, {}},                   // inside the first entry's texts
        {entrySize - 3, {}},       // inside the first entry's coefficients
        {entrySize, {1}},          // after a whole entry, before the end byte
        {entrySize + 8, {1}},      // inside the second entry
        {full.size() - 1, {1, 2}}, // only the end byte missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<unsigned char> part(full.begin(), full.begin() + static_cast<long>(c.length));
        ko::TMStream s(part.data(), static_cast<int>(part.size()), 0);
        TNTable t;
        EXPECT_EQ(errorOf([&] { t.read(s); }), "TNTable::read -> unexpected end of stream");
        EXPECT_EQ(ids(t), c.kept);
    }
}

TEST(TNTable, LookupMergeAssign)
{
    TNTable t;
    t.insert(entry(9, "x", 3.25f));
    EXPECT_EQ(errorOf([&] { t.lookup(8); }), "Unknown id for N-Table");
    TNTable::DATA copy = t.lookup(9);
    EXPECT_EQ(copy.Koef[0], 3.25f);
    copy.ResultName = "changed";
    EXPECT_EQ(t.lookup(9).ResultName, "x");

    TNTable mine, other;
    mine.insert(entry(2, "mine"));
    mine.insert(entry(5, "mine"));
    other.insert(entry(1, "other"));
    other.insert(entry(2, "other"));
    mine.merge(other);
    EXPECT_EQ(ids(mine), (std::vector<int>{1, 2, 5}));
    // On a shared id the merged-in entry wins, while ids found only in the target stay as they
    // were.
    EXPECT_EQ(mine.lookup(2).ResultName, "other");
    EXPECT_EQ(mine.lookup(5).ResultName, "mine");
    mine.merge(mine);
    EXPECT_EQ(ids(mine), (std::vector<int>{1, 2, 5}));

    TNTable target;
    target.insert(entry(77));
    target.assign(other);
    EXPECT_EQ(ids(target), (std::vector<int>{1, 2}));
    target.assign(target);
    EXPECT_EQ(ids(target), (std::vector<int>{1, 2}));

    verdolux::TGPSData track;
    EXPECT_EQ(errorOf([&] { target.assign(track); }), "TNTable::assign -> expected TNTable got TGPSData");
    // The failed assign has still emptied the target, so a caller cannot count on the old entries
    // after the error.
    EXPECT_TRUE(target.entries().empty());

    ko::TBase& base = other;
    EXPECT_TRUE(base.is<TNTable>());
    EXPECT_EQ(base.as<TNTable>(), &other);
}

TEST(TNTable, RefusesTheEndMarkerAsAnId)
{
    TNTable t;
    // Stored as an entry, id 0 would read back as the end of the table, so insert drops it without
    // raising an error.
    t.insert(entry(0));
    EXPECT_TRUE(t.entries().empty());
    t.insert(entry(4));
    t.clear();
    EXPECT_TRUE(t.entries().empty());
}
