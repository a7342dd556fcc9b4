/*
 * Feeds fixed byte arrays to ko::TByteReader and checks the decoded value, the position after a
 * read and the error raised at the end of the data. The reader is a cursor over bytes the test
 * owns, so the arrays have to outlive it.
 */
#include "library/Kobytes.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

using ko::TByteReader;

TEST(TByteReader, DecodesEachFieldInItsByteOrder)
{
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    struct Case {
        const char* field;
        // Lambdas without captures convert to this plain pointer, and widening each result to 64
        // bits lets one table cover the different field widths.
        std::uint64_t (*read)(TByteReader&);
        std::uint64_t value;
        int width;
    };
    const Case cases[] = {
        {"u8", [](TByteReader& r) -> std::uint64_t { return r.u8(); }, 0x01, 1},
        {"u16le", [](TByteReader& r) -> std::uint64_t { return r.u16le(); }, 0x0201, 2},
        {"u16be", [](TByteReader& r) -> std::uint64_t { return r.u16be(); }, 0x0102, 2},
        {"u32le", [](TByteReader& r) -> std::uint64_t { return r.u32le(); }, 0x04030201, 4},
        {"u32be", [](TByteReader& r) -> std::uint64_t { return r.u32be(); }, 0x01020304, 4},
        {"u64le", [](TByteReader& r) -> std::uint64_t { return r.u64le(); }, 0x0807060504030201, 8},
    };
    for (const Case& c : cases) {
        TByteReader r(bytes);
        EXPECT_EQ(c.read(r), c.value) << c.field;
        EXPECT_EQ(r.position(), c.width) << c.field;
    }

    const unsigned char negative[] = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(TByteReader(negative).i32le(), -2);
    // Read big-endian, FE FF FF FF is 0xFEFFFFFF, which as a signed 32-bit value is -0x01000001,
    // or -16777217.
    EXPECT_EQ(TByteReader(negative).i32be(), -16777217);
    // Four bytes of float 1.0 followed by eight bytes of double 1.0, both little-endian, so the
    // two reads consume exactly 12 bytes.
    const unsigned char one[] = {0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    TByteReader floats(one);
    EXPECT_EQ(floats.f32le(), 1.0f);
    EXPECT_EQ(floats.f64le(), 1.0);
    EXPECT_TRUE(floats.atEnd());
}

TEST(TByteReader, AReadPastTheEndRaisesAndMovesNothing)
{
    const unsigned char bytes[] = {1, 2, 3};
    TByteReader r(bytes);
    r.u8();
    EXPECT_TRUE(r.has(2));
    EXPECT_FALSE(r.has(3));
    EXPECT_FALSE(r.has(-1));
    EXPECT_EQ(errorOf([&] { r.u32le(); }), "TByteReader -> 4 bytes wanted at 1 of 3");
    EXPECT_EQ(r.position(), 1);
    // Gives 0x0203 only because the failed u32le left the position at 1.
    EXPECT_EQ(r.u16be(), 0x0203);
    EXPECT_EQ(errorOf([&] { r.u8(); }), "TByteReader -> 1 bytes wanted at 3 of 3");

    TByteReader none(nullptr, 5); // no bytes whatever the length says
    EXPECT_EQ(none.remaining(), 0);
    EXPECT_EQ(errorOf([&] { none.take(1); }), "TByteReader -> 1 bytes wanted at 0 of 0");
}
