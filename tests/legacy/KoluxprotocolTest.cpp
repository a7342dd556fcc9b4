#include "legacy/Koluxprotocol.h"

#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

using namespace verdolux;
using vltest::packTime;

TEST(TALAIValue, ReferenceAndMeasuredForms)
{
    TVerdoTime t = packTime(2000, 1, 1, 10, 0, 0);
    TALAIValue ref(&t, 45, 1000);
    EXPECT_TRUE(ref.isReference);
    EXPECT_EQ(ref.reference, 1000.0f);
    EXPECT_EQ(ref.id, 0);
    EXPECT_EQ(ref.tid, 0);
    EXPECT_EQ(ref.angle, 45);
    EXPECT_EQ(ref.time, t);
    EXPECT_EQ(ref.name(), "ALAI - ref");
    EXPECT_EQ(ref.index, 0);
    EXPECT_EQ(ref.gps, "");

    TRefList list;
    list.add(new TALAIValue(&t, 45, 1000));
    TVerdoTime later = packTime(2000, 1, 1, 10, 10, 0);
    list.add(new TALAIValue(&later, 45, 2000));
    list.sort();
    TVerdoTime between = packTime(2000, 1, 1, 10, 5, 0);
    TALAIValue measured(&between, 3, 4, 45, 300, list);
    EXPECT_FALSE(measured.isReference);
    EXPECT_EQ(measured.reference, 1500.0f);
    EXPECT_EQ(measured.id, 3);
    EXPECT_EQ(measured.tid, 4);
    EXPECT_EQ(measured.name(), "ALAI");

    TVerdoTime invalid = packTime(2000, 0, 1, 0, 0, 0);
    EXPECT_THROW(TALAIValue(&invalid, 1, 1, 45, 5, list), ko::ConvertError);
}

TEST(TPARValue2, ReferenceAndMeasuredForms)
{
    TVerdoTime t = packTime(2000, 1, 1, 8, 0, 0);
    TPARValue2 ref(&t, 1, 2, 400);
    EXPECT_TRUE(ref.isReference);
    EXPECT_EQ(ref.reference, 400.0f);
    EXPECT_EQ(ref.id, 1); // a PAR reference keeps its IDs
    EXPECT_EQ(ref.tid, 2);
    EXPECT_EQ(ref.value, 400);
    EXPECT_EQ(ref.name(), "PAR - ref");

    TParRefList empty;
    TPARValue2 measured(&t, 1, 2, 250, empty);
    EXPECT_FALSE(measured.isReference);
    EXPECT_EQ(measured.reference, 1.0f);
    EXPECT_EQ(measured.name(), "PAR");
    EXPECT_EQ(TPARValue(&t, 7).name(), "PAR [uE]");
}

TEST(TMeasureValue, ChainPartsShareTheFirstPartsTime)
{
    const unsigned char program[] = {3, 1, 6};
    TProtocol protocol("OJIP", program, 3);
    TVerdoTime first = packTime(2020, 1, 1, 0, 0, 0);
    TMeasureValue head(&first, protocol);
    EXPECT_EQ(head.previous, nullptr);
    EXPECT_EQ(head.name(), "OJIP");
    ASSERT_EQ(head.protocol.size, 3);
    EXPECT_NE(head.protocol.program, protocol.program);

    TProtocol second("NPQ", program, 2);
    TMeasureValue tail(second, &head);
    EXPECT_EQ(tail.previous, &head);
    EXPECT_EQ(tail.time, first);
    EXPECT_EQ(tail.protocol.size, 2);
    EXPECT_EQ(tail.name(), "NPQ");

    TProtocol unnamed;
    EXPECT_EQ(TMeasureValue(&first, unnamed).name(), "");
}
