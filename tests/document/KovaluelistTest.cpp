/*
 * Builds logger memory images record by record, parses them with TValueList10a and checks the
 * values that come out: their order, numbers, times, positions and descriptions. An image becomes
 * a record object first, and the list is made over that record before parseRecord or addData fills
 * it. Tracks and descriptions are put into the record before the parse, which hands them on to the
 * values. One test runs the same image through TLuxParse as well, so that both parsers are held to
 * the same time limit for positions.
 */
#include "document/Kovaluelist.h"

#include "document/koLuxParse.h"
#include "library/Calendar.h"
#include "support/TempFolder.h"
#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace verdolux;
using vltest::ImageBuilder;
using vltest::packTime;

namespace {

// unknown protocols write their program to the data folder: keep it out of the user's
class ValueList : public ::testing::Test {
protected:
    // Declared before env, whose initializer takes the folder's path; in the reverse order of
    // destruction env goes first, while the folder still exists.
    ko::test::TempFolder data;
    ko::test::ScopedEnv env{"XDG_DATA_HOME", data.path().c_str()};

    // The record generations differ in their constructors: where one accepts a table pointer it
    // gets null, otherwise the bytes alone. The branch not taken is discarded at compile time, so
    // it need not compile for that Record.
    template <class Record> ko::Ref<Record> recordOf(const ImageBuilder& image)
    {
        if constexpr (std::is_constructible_v<Record, std::vector<std::uint8_t>, TNTable*>)
            return ko::Ref<Record>(new Record(image.bytes, nullptr));
        else
            return ko::Ref<Record>(new Record(image.bytes));
    }

    // Joins name and number, as in "Fo#2", so that one comparison checks order, names and
    // numbering together. The numbers start at 1, while positions in list.values start at 0.
    std::vector<std::string> names(const TValueList10a& list)
    {
        std::vector<std::string> out;
        for (TAnyValue* v : list.values)
            out.push_back(v->name() + "#" + std::to_string(v->index));
        return out;
    }
};

const std::vector<unsigned char> kRun = {13, 0, 0, 0, 10, 0, 2, 0, 0}; // two samples 10 us apart

} // namespace

// P1 and P2 follow one time record, so they form a chain: the list holds the last run, P2, and P1
// hangs on its previous pointer. The chain takes one number and one commit, which makes Fo the
// second of two. The 9:00 record that follows does not alter the chain's time of 8:00.
TEST_F(ValueList, ChainedProtocolRunsBecomeOneValue)
{
    ImageBuilder image;
    image.time(2020, 5, 1, 8, 0, 0)
        .protocol("P1", kRun)
        .fixed(132, {0, 1, 0, 2})
        .fixed(132, {0, 3, 0, 4})
        .fixed(132, {0, 5, 0, 6})
        .protocol("P2", kRun)
        .fixed(132, {0, 7, 0, 8})
        .fixed(132, {0, 9, 0, 10})
        .time(2020, 5, 1, 9, 0, 0)
        .fo(1200, 200);
    auto record = recordOf<TVerdoluxRecord15>(image);
    TValueList10a list(record.get());
    int committed = 0;
    // Set before the parse, because the commits happen while parseRecord runs.
    list.onCommit = [&](TAnyValue&) { ++committed; };
    list.parseRecord(*record);
    ASSERT_EQ(names(list), (std::vector<std::string>{"P2#1", "Fo#2"}));
    EXPECT_EQ(committed, 2);
    auto* measure = dynamic_cast<TMeasureValue*>(list.values[0]);
    ASSERT_NE(measure->previous, nullptr);
    EXPECT_EQ(measure->previous->name(), "P1");
    EXPECT_EQ(measure->time, packTime(2020, 5, 1, 8, 0, 0));
    EXPECT_EQ(measure->previous->times, (std::vector<int>{11, 21}));
    EXPECT_EQ(measure->times, (std::vector<int>{11, 21}));
    EXPECT_EQ(list.values[1]->time, packTime(2020, 5, 1, 9, 0, 0));
}

// An event that cannot be placed leaves parseRecord as a ko::Exception, and the exact text is
// compared. Reaching ADD_FAILURE means the parse went through without an error.
TEST_F(ValueList, EventErrorsEndTheParse)
{
    struct {
        const char* what;
        ImageBuilder image;
        std::string error;
    } cases[] = {
        {"data before a protocol", ImageBuilder().time(2020, 1, 1, 0, 0, 0).fixed(132, {0, 1, 0, 2}),
         "TVerdoluxForm10::onData  -> unexpected id ID_DATA"},
        {"sensor 50", ImageBuilder().time(2020, 1, 1, 0, 0, 0).sensor(50, 1.0f),
         "Error in TVerdoluxForm10a::onFloat value == NULL"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto record = recordOf<TVerdoluxRecord15>(c.image);
        TValueList10a list(record.get());
        try {
            list.parseRecord(*record);
            ADD_FAILURE() << "no error";
        } catch (const ko::Exception& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

// Ten records give six values: the time, gps and light records add none and use up no number. The
// protocol END is the last thing in the image, so the end of the data must close its run and
// commit it.
TEST_F(ValueList, KindsSkippedRecordsAndTheEnd)
{
    ImageBuilder image;
    image
        .fo(10, 5) // before any time record: time 0
        .time(2020, 1, 1, 0, 0, 0)
        .gps(16, 15, 0, true, 49, 30, 0, false)
        .light(2, 660, 50, 0)
        .sensor(48, 21.5f)
        .par(812)
        .alai(22, 0, 0, 45, 900)
        .bwi(2, 37, 400, 2000)
        .protocol("END", kRun)
        .fixed(132, {0, 1, 0, 2});
    auto record = recordOf<TVerdoluxRecord15>(image);
    TValueList10a list(record.get());
    list.parseRecord(*record);
    // The literal is split after \xB0 because C is a hex digit too and would be read as part of
    // the escape.
    EXPECT_EQ(names(list), (std::vector<std::string>{"Fo#1",
                                                     "Temperature [\xB0"
                                                     "C]#2",
                                                     "PAR [uE]#3", "ALAI - ref#4", "BWI#5", "END#6"}));
    EXPECT_EQ(list.values[0]->time, 0u);
}

// The fix is at 10:00:00. The first value, 59 s later, gets the position; the second, exactly 60 s
// later, gets none.
TEST_F(ValueList, PositionWithinSixtySeconds)
{
    ImageBuilder image;
    image.time(2020, 1, 1, 10, 0, 59).fo(1, 1).time(2020, 1, 1, 10, 1, 0).fo(2, 2);
    auto record = recordOf<TVerdoluxRecord15>(image);
    TGPSData track;
    TGPSData::DATA fix;
    fix.time = packTime(2020, 1, 1, 10, 0, 0);
    // Degrees and minutes: 49 and 30/60 give 49.5. For the longitude 16 and 15/60 give 16.25,
    // negative because of the W.
    fix.latitude = {49, 30.0, 'N'};
    fix.longitude = {16, 15.0, 'W'};
    track.points.push_back(fix);
    record->gpsData()->merge(track);
    TValueList10a list(record.get());
    list.parseRecord(*record);
    ASSERT_EQ(list.values.size(), 2u);
    EXPECT_EQ(list.values[0]->gps, "49.50000000\n-16.25000000");
    EXPECT_EQ(list.values[1]->gps, "");

    // generation 11 keeps no track
    auto old = recordOf<TVerdoluxRecord11>(image);
    TValueList10a oldList(old.get());
    oldList.parseRecord(*old);
    EXPECT_EQ(oldList.values[0]->gps, "");
    // Without a track in the record, attachGPS reports the refusal by returning false.
    EXPECT_FALSE(oldList.attachGPS(track));
}

// The limit is strict on both sides: of the seven offsets only -59, 0 and 59 get the position,
// while -60 and 60 do not.
TEST_F(ValueList, BothGenerationsTakeALoggerFixOnlyWithinSixtySeconds)
{
    // measurements 61, 60 and 59 s before a fix, at it, and 59, 60 and 61 s after it
    const int offsets[] = {-61, -60, -59, 0, 59, 60, 61};
    // Kept in seconds so that an offset can be added across a minute or hour border: -61 gives
    // 9:58:59 and 61 gives 10:01:01.
    const std::int64_t fixAt = ko::platform::encodeDateTime({2020, 1, 1, 10, 0, 0});
    ImageBuilder image;
    for (int offset : offsets)
        image.time(ko::platform::packTime(ko::platform::decodeDateTime(fixAt + offset))).fo(1, 1);
    TGPSData track;
    TGPSData::DATA fix;
    fix.time = ko::platform::packTime(ko::platform::decodeDateTime(fixAt));
    fix.latitude = {49, 30.0, 'N'};
    fix.longitude = {16, 15.0, 'W'};
    track.insert(fix);

    auto older = recordOf<TVerdoluxRecord15>(image);
    older->gpsData()->merge(track);
    TValueList10a list(older.get());
    list.parseRecord(*older);

    auto newest = recordOf<TVerdoluxRecord16>(image);
    newest->gpsData()->merge(track);
    TLuxParse parse(*newest, 0, {});
    parse.run(*newest);
    const std::vector<ko::Ref<TLuxDataset>> datasets = parse.take();

    // Each offset must yield exactly one value and one dataset, since the loop uses the same i for
    // all three.
    ASSERT_EQ(list.values.size(), std::size(offsets));
    ASSERT_EQ(datasets.size(), std::size(offsets));
    for (std::size_t i = 0; i < std::size(offsets); ++i) {
        const bool near = offsets[i] > -60 && offsets[i] < 60;
        EXPECT_EQ(list.values[i]->gps, near ? "49.50000000\n-16.25000000" : "") << offsets[i] << " s";
        // A dataset without a position has no such item at all, where the older list has an empty
        // text.
        TGPSdata* position = datasets[i]->findItem<TGPSdata>();
        EXPECT_EQ(position != nullptr, near) << offsets[i] << " s";
        if (position) {
            EXPECT_EQ(position->latitude.toString(), "49.50000000");
        }
    }
}

// Unlike parseRecord, addData returns false on a bad event. It must then leave both the list and
// the record's length as they were.
TEST_F(ValueList, AddDataRemovesWhatAFailedParseCommitted)
{
    ImageBuilder first;
    first.time(2020, 1, 1, 0, 0, 0).fo(1200, 200);
    auto record = recordOf<TVerdoluxRecord15>(first);
    TValueList10a list(record.get());
    list.parseRecord(*record);
    const int length = record->length();

    ImageBuilder bad;
    // The error comes last, at sensor 51, after records that parse.
    bad.time(2020, 1, 2, 0, 0, 0).ft(5, 1).pri(3, 1).sensor(51, 1.0f);
    auto other = recordOf<TVerdoluxRecord15>(bad);
    EXPECT_FALSE(list.addData(*other));
    EXPECT_EQ(names(list), std::vector<std::string>{"Fo#1"});
    EXPECT_EQ(record->length(), length);

    ImageBuilder good;
    good.time(2020, 1, 2, 0, 0, 0).ft(5, 1);
    auto more = recordOf<TVerdoluxRecord15>(good);
    EXPECT_TRUE(list.addData(*more));
    // Ft gets number 2, so the failed attempt has used up no numbers.
    EXPECT_EQ(names(list), (std::vector<std::string>{"Fo#1", "Ft#2"}));
    EXPECT_EQ(record->length(), length + good.length());
}

// A run whose chart reports an error is dropped, but the parse goes on, unlike after the event
// errors above. The dropped run gives its number back, so Fo becomes the first value.
TEST_F(ValueList, FailedRunIsDroppedAndTheNextTakesItsPlace)
{
    ImageBuilder image;
    image.time(2020, 1, 1, 0, 0, 0).protocol("BAD", kRun).fixed(132, {0, 1, 0, 2}).fo(1, 0);
    auto record = recordOf<TVerdoluxRecord15>(image);
    TValueList10a list(record.get());
    std::string caption;
    list.drawCurve = [&](TMeasureValue&, const std::string& c) {
        caption = c;
        ko::logError("no chart");
    };
    list.parseRecord(*record);
    EXPECT_EQ(names(list), std::vector<std::string>{"Fo#1"});
    EXPECT_EQ(caption, "0:00:00  1.1.2020"); // no description: the time text
}

// Descriptions belong to values, not to measurements: three values under one time record have
// three separate places. A record with fewer descriptions than values reads as empty text for the
// rest.
TEST_F(ValueList, DescriptionsPerValue)
{
    ImageBuilder image;
    image.time(2020, 1, 1, 0, 0, 0).fo(1, 0).fo(2, 0).fo(3, 0); // one measurement, three values
    auto record = recordOf<TVerdoluxRecord15>(image);
    record->descriptions = {"first"};
    TValueList10a list(record.get());
    list.parseRecord(*record);
    ASSERT_EQ(list.values.size(), 3u);
    EXPECT_EQ(list.values[0]->description, "first");
    EXPECT_EQ(list.values[2]->description, "");
    EXPECT_EQ(list.descriptionAt(2), "");

    // Cleared first, so that the flag seen below can only come from setDescriptionAt.
    record->modified = false;
    list.setDescriptionAt(2, "third");
    EXPECT_EQ(list.values[2]->description, "third");
    // Setting place 2 in a list of one fills the gap at place 1 with an empty text.
    EXPECT_EQ(record->descriptions, (std::vector<std::string>{"first", "", "third"}));
    EXPECT_TRUE(record->modified);
    // Three values have the places 0 to 2, so place 3 is ignored and the list does not grow.
    list.setDescriptionAt(3, "no value");
    EXPECT_EQ(record->descriptions.size(), 3u);
}
