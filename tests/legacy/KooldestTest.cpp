/*
 * Checks how records of plain little-endian floats are read, sorted into FT and QY readings, and
 * written as display cells or as a text export. The helpers build a record image in memory and
 * capture the export as a string. Cells and export treat some of the same values differently, so
 * the two are tested apart.
 */
#include "legacy/Kooldest.h"

#include "document/Kovlrecord.h"
#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

using namespace verdolux;

namespace {

// extraBytes adds a tail too short for another float; such bytes must be ignored and not read as a
// value.
std::vector<float> readingsOf(std::initializer_list<float> values, int extraBytes = 0)
{
    vltest::ImageBuilder image;
    for (float v : values)
        image.floatLE(v);
    for (int i = 0; i < extraBytes; ++i)
        image.u8(0x7F);
    ko::Ref<TVerdoluxRecord> record(new TVerdoluxRecord(image.bytes));
    return oldest::readings(*record);
}

std::string exportOf(const std::vector<float>& readings, bool ft, bool qy)
{
    ko::TMStream stream;
    oldest::writeExport(stream, readings, "old.dat", ft, qy);
    return std::string(stream.data, static_cast<size_t>(stream.size()));
}

const std::string kDashes = "-----------------------------------\n";

} // namespace

TEST(OldestReadings, Classification)
{
    // An FT reading is shown less 10 and rounded: 123.7 gives 113.7 and so 114. Exactly 1.0 still
    // belongs to QY. -1 and -2 are overflow marks for FT and QY, while -3.5 is printed as a
    // number.
    struct {
        float r;
        std::string ft, qy;
    } cases[] = {
        {123.7f, "114", ""},     {1.0f, "", "1.0000"},    {0.75f, "", "0.7500"},
        {-1.0f, "Overflow", ""}, {-2.0f, "", "Overflow"}, {-3.5f, "", "-3.5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        const oldest::TCells cells = oldest::cellsOf(c.r);
        EXPECT_EQ(cells.ft, c.ft);
        EXPECT_EQ(cells.qy, c.qy);
    }
    EXPECT_EQ(readingsOf({150, 0.75f}, 2), (std::vector<float>{150, 0.75f}));
    EXPECT_TRUE(readingsOf({}, 3).empty());
}

TEST(OldestReadings, ExportBytes)
{
    // Column numbers are positions in the whole list, so FT has 0, 2, 4 and QY has 1, 3. The
    // export cuts 113.7 to 113 and writes -1 as a QY number.
    const std::vector<float> r = {150, 0.75f, 200, -1, 123.7f};
    const std::string head = "Verdolux ASCII Export File\n" + kDashes + "File Name: old.dat\n";
    EXPECT_EQ(exportOf(r, true, true), head + "number FT items:\t3\nnumber QY items:\t2\n" + kDashes +
                                           "\t0\t2\t4\nFt\t140\t190\t113\n\t1\t3\nQY\t0.7500\t-1.0000\n");
    EXPECT_EQ(exportOf(r, false, true), head + "number QY items:\t2\n" + kDashes + "\t1\t3\nQY\t0.7500\t-1.0000\n");
    // With no readings the counts stay, but the rows disappear.
    EXPECT_EQ(exportOf({}, true, true), head + "number FT items:\t0\nnumber QY items:\t0\n" + kDashes);
}
