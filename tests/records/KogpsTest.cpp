/*
 * Checks GPS track storage and import with Google Test. Helpers build packed times, byte streams
 * and GPX text; each test loads these into a track and compares the fixes by time, or by a tag
 * kept in the latitude degrees. The track tests cover ordered insertion, search, the stored
 * layout, assign and merge; the import tests cover file detection, both EverMore time layouts,
 * GPX, logging and the shift from UTC to local time. Import results depend on the track's
 * localOffset or, where that is left alone, on the process-wide TZ, so tests fix one of them.
 */
#include "records/Kogps.h"

#include "library/Calendar.h"
#include "library/Kolog.h"

#include "support/Files.h"
#include "support/Locale.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <unistd.h>

using verdolux::TCoordinate;
using verdolux::TGPSData;
using verdolux::TGpsFileKind;
using verdolux::TVerdoTime;

namespace {

// Packs second in bits 0-5, minute 6-11, month 12-15, hour 16-20, day 21-25 and year minus 2000
// from bit 26. Nothing is range-checked, so tests can build impossible dates on purpose. Six year
// bits reach 63, hence 2063 as the last year.
TVerdoTime packed(int year, int month, int day, int hour, int minute, int second)
{
    return TVerdoTime(second) | TVerdoTime(minute) << 6 | TVerdoTime(month) << 12 | TVerdoTime(hour) << 16 |
           TVerdoTime(day) << 21 | TVerdoTime(year - 2000) << 26;
}

// Fixes the date at 1 May 2020, so tests that differ only in time of day compare in plain order.
TVerdoTime at(int hour, int minute, int second = 0) { return packed(2020, 5, 1, hour, minute, second); }

// A fix whose latitude degrees tag it, so that fixes of equal time can be told apart.
TGPSData::DATA fix(TVerdoTime time, int tag = 0)
{
    TGPSData::DATA d;
    d.time = time;
    d.latitude = {tag, 1.5, 'N'};
    d.longitude = {14, 5.5025, 'W'};
    return d;
}

// Reduces a track to its times in stored order, so one vector comparison checks both the number of
// fixes and their order.
std::vector<TVerdoTime> times(const TGPSData& track)
{
    std::vector<TVerdoTime> out;
    for (const auto& p : track.points)
        out.push_back(p.time);
    return out;
}

// Reads back the tags that fix() put in the latitude degrees. Unlike times(), this shows where
// each of several fixes with the same time ended up.
std::vector<int> tags(const TGPSData& track)
{
    std::vector<int> out;
    for (const auto& p : track.points)
        out.push_back(p.latitude.degrees);
    return out;
}

// Rewinds after writing, because the write leaves the position at the end and a read from there
// would find nothing.
void load(ko::TMStream& s, const std::string& bytes)
{
    s.write(bytes.data(), int(bytes.size()));
    s.seek(0, 0);
}

// Takes the whole buffer by its size rather than from the current position, so no rewind is needed
// first. The explicit length keeps zero bytes.
std::string contents(ko::TMStream& s) { return std::string(s.data, std::size_t(s.size())); }

// Spells the value low byte first, independent of the host: 0x04030201 becomes the bytes 01 02 03
// 04. An argument of -1 converts to four FF bytes.
std::string word(std::uint32_t w)
{
    return {char(w & 0xFF), char(w >> 8 & 0xFF), char(w >> 16 & 0xFF), char(w >> 24 & 0xFF)};
}

// the EverMore example record: 1 May 2020 10:20:40 UTC, 14 deg 5.5025 min W, 49 deg 50.0 min N
const std::string kRecord("\x4A\xA9\x50\x14"
                          "\x19\x32\x85\x0E"
                          "\x00\x00\x32\x31"
                          "\x00\x00\x00\x00",
                          16);
// A time word with all bits set ends the records; whatever follows it is not read.
const std::string kEnd("\xFF\xFF\xFF\xFF", 4);
// The literal is split because an octal escape takes up to three digits: joined, \0 followed by
// 1234567 would become \012 and then 34567. The length of 16 is given since a plain C string would
// stop at the zero byte.
const std::string kHeader("EverMore\0"
                          "1234567",
                          16);
// Thirteen characters of id, the zero and two filler bytes make the same 16-byte header. This id
// selects the other time layout, with the year in the top six bits and whole seconds.
const std::string kHeaderV101("EverMoreV1.01\0"
                              "xy",
                              16);

// A track whose import shifts by a fixed two hours.
struct Utc2Track : TGPSData {
    // Replaces the offset function for this object, so expected times hold on a machine in any
    // zone: 10:20:40 UTC becomes 12:20:40.
    Utc2Track()
    {
        localOffset = [](std::int64_t) { return 2 * 3600; };
    }
};

// Runs one import from memory and returns its verdict. The track outlives the stream, so callers
// can also look at what a failed import left in it.
bool import(TGPSData& track, const std::string& bytes)
{
    ko::TMStream s;
    load(s, bytes);
    return track.importFile(s);
}

// Wraps the points in one track segment. The waypoint dated 1 January 2020 goes into every
// document built here, so a reader that took waypoints as fixes would break the expected times and
// counts throughout.
std::string gpx(const std::string& points)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\">\n<wpt lat=\"1\" lon=\"1\"><time>"
           "2020-01-01T00:00:00Z</time></wpt>\n<trk><name>t</name><trkseg>\n" +
           points + "</trkseg></trk>\n</gpx>\n";
}

// Coordinates and time are pasted in as text, unescaped and unchecked, which lets callers pass
// malformed values such as nan or a date with a space in it.
std::string point(const char* lat, const char* lon, const char* time)
{
    return std::string("<trkpt lat=\"") + lat + "\" lon=\"" + lon + "\"><ele>1</ele><time>" + time +
           "</time></trkpt>\n";
}

// A persistent class unrelated to TGPSData, used to provoke the type error of assign.
class OtherPersist : public ko::TPersist {};

// TZ, which the system's zone rules read, while it lives; then the zone before.
class ScopedZone {
public:
    // Copies the old value before setenv, which may invalidate the pointer getenv returned. tzset
    // then makes the C library read the new zone. TZ belongs to the whole process, so only one
    // such object should be active at a time unless they are strictly nested.
    explicit ScopedZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An unset TZ differs from an empty one, so a variable that was absent is removed rather than
    // set to an empty text. The second tzset makes the restored zone take effect.
    ~ScopedZone()
    {
        old_ ? ::setenv("TZ", old_->c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would restore the environment a second time, possibly after a later zone had been
    // set.
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> old_;
};

} // namespace

// Degrees plus minutes / 60 with eight decimals, negative for S and W: 14 + 5.5025 / 60 gives
// 14.09170833. A default coordinate prints as a plain zero without a sign.
TEST(TCoordinate, TextIsSignedDecimalDegrees)
{
    struct Case {
        TCoordinate c;
        const char* text;
    };
    const Case cases[] = {
        {{49, 30.0, 'N'}, "49.50000000"},    {{49, 30.0, 'S'}, "-49.50000000"},  {{}, "0.00000000"},
        {{14, 5.5025, 'W'}, "-14.09170833"}, {{14, 5.5025, 'E'}, "14.09170833"},
    };
    // While this lives the decimal sign may be a comma, yet the text must keep its point. Without
    // such a locale the cases still check the numbers.
    vltest::CommaLocale comma;
    for (const auto& c : cases)
        EXPECT_EQ(c.c.toString(), c.text);
}

TEST(TGPSData, InsertKeepsCalendarOrder)
{
    struct Case {
        std::vector<TVerdoTime> inserted;
        std::vector<TVerdoTime> expected;
    };
    const Case cases[] = {
        {{at(10, 0), at(10, 2), at(10, 1)}, {at(10, 0), at(10, 1), at(10, 2)}},
        {{at(10, 0), at(10, 2), at(10, 1), at(9, 0)}, {at(9, 0), at(10, 0), at(10, 1), at(10, 2)}},
        {{at(10, 0), at(10, 2), at(10, 1), at(11, 0)}, {at(10, 0), at(10, 1), at(10, 2), at(11, 0)}},
        // the month bits lie below the day and hour bits: 1 Feb 23:00 packs larger than 1 Mar 00:00
        {{packed(2020, 3, 1, 0, 0, 0), packed(2020, 2, 1, 23, 0, 0)},
         {packed(2020, 2, 1, 23, 0, 0), packed(2020, 3, 1, 0, 0, 0)}},
        {{at(12, 0), at(11, 0), at(10, 0), at(9, 0), at(10, 30)},
         {at(9, 0), at(10, 0), at(10, 30), at(11, 0), at(12, 0)}},
    };
    for (const auto& c : cases) {
        TGPSData track;
        for (TVerdoTime t : c.inserted)
            track.insert(fix(t));
        EXPECT_EQ(times(track), c.expected);
    }
}

// The tags tell equal times apart: fix 4 at 10:00 lands before fix 2, which has the same time. Fix
// 5 shares the time of the last fix and must go before it too, so the shortcut of appending
// applies only to a strictly later time.
TEST(TGPSData, InsertOfEqualTimeGoesBeforeTheExistingFix)
{
    TGPSData track;
    track.insert(fix(at(9, 0), 1));
    track.insert(fix(at(10, 0), 2));
    track.insert(fix(at(11, 0), 3));
    track.insert(fix(at(10, 0), 4));
    EXPECT_EQ(tags(track), (std::vector<int>{1, 4, 2, 3}));
    track.insert(fix(at(11, 0), 5)); // equal to the last fix: no append
    EXPECT_EQ(tags(track), (std::vector<int>{1, 4, 2, 5, 3}));
}

TEST(TGPSData, InvalidTimeRaisesAndLeavesTheTrack)
{
    TGPSData track;
    track.insert(fix(at(10, 0)));
    // Each wrong value still fits its bit field (13 in four bits, 24 in five, 60 in six), so it
    // arrives intact and does not spill into a neighbouring field. 30 February is wrong even in
    // the leap year 2020.
    const TVerdoTime invalid[] = {
        packed(2020, 13, 1, 0, 0, 0), packed(2020, 2, 30, 0, 0, 0), at(24, 0), at(10, 60), at(10, 0, 60),
        packed(2020, 0, 1, 0, 0, 0)};
    for (TVerdoTime t : invalid) {
        EXPECT_THROW(track.insert(fix(t)), ko::ConvertError);
        EXPECT_THROW(track.nearest(t), ko::ConvertError);
    }
    // The raised errors must leave the one good fix as it was, with nothing half inserted.
    EXPECT_EQ(times(track), std::vector<TVerdoTime>{at(10, 0)});
    for (TVerdoTime t : invalid)
        EXPECT_FALSE(track.hasFixNear(t, 60)) << t; // where findNear raises
}

TEST(TGPSData, NearestAndFindNear)
{
    TGPSData track;
    track.insert(fix(at(10, 0), 1));
    track.insert(fix(at(10, 2), 2));
    struct Near {
        TVerdoTime t;
        int tag;
    };
    // 10:01:00 is one minute from both fixes and the earlier one wins; a second later the other is
    // nearer. Times before the first or after the last fix give that end of the track.
    const Near nearCases[] = {
        {at(10, 1), 1}, {at(10, 1, 1), 2}, {at(9, 0), 1}, {at(12, 0), 2}, {at(10, 2), 2}, {at(10, 0), 1},
    };
    for (const auto& c : nearCases)
        EXPECT_EQ(track.nearest(c.t).latitude.degrees, c.tag) << c.t;

    TGPSData one;
    one.insert(fix(at(10, 0), 7));
    struct Find {
        TVerdoTime t;
        int tolerance;
        bool found;
    };
    // the tolerance is in seconds
    const Find findCases[] = {
        {at(10, 0, 59), 60, true},   {at(10, 1, 0), 60, false},
        {at(10, 1, 1), 60, false},   {at(9, 59, 1), 60, true},
        {at(9, 59, 0), 60, false},   {at(9, 58, 59), 60, false},
        {at(10, 59, 29), 60, false}, // 59 minutes away
        {at(10, 0), 1, true},        {at(10, 0, 1), 1, false},
        {at(10, 0), 0, false},       {packed(2020, 5, 2, 10, 0, 0), 60, false},
    };
    for (const auto& c : findCases) {
        // The result points into the track's own fixes and is not a copy, which the address
        // comparison below checks. It is null when nothing is near enough.
        const TGPSData::DATA* p = one.findNear(c.t, c.tolerance);
        EXPECT_EQ(p != nullptr, c.found) << c.t;
        EXPECT_EQ(one.hasFixNear(c.t, c.tolerance), c.found) << c.t;
        if (p) {
            EXPECT_EQ(p, &one.points[0]);
        }
    }
}

TEST(TGPSData, SearchesOnAnEmptyTrackReadNothing)
{
    TGPSData track;
    EXPECT_TRUE(track.empty());
    // An empty track has first index 0 and last index -1; this range must give -1 without touching
    // an element.
    EXPECT_EQ(track.nearestIndex(0, -1, at(10, 0)), -1);
    EXPECT_EQ(track.findNear(at(10, 0), 60), nullptr);
    // With no fix to return, nearest gives a default one with time 0 and raises nothing, so a
    // caller has to check empty() to tell the difference.
    EXPECT_EQ(track.nearest(at(10, 0)).time, 0u);
    track.insert(fix(at(10, 0)));
    EXPECT_EQ(track.nearestIndex(0, 1, at(10, 0)), -1); // last beyond the track
    EXPECT_EQ(track.nearestIndex(-1, 0, at(10, 0)), -1);
    EXPECT_EQ(track.nearestIndex(0, 0, at(10, 0)), 0);
}

// The stored form is a 4-byte count, then 30 bytes a fix without padding: time 4, then for
// latitude and longitude each degrees 4, minutes 8 and hemisphere 1. Two fixes make 4 + 2 * 30 =
// 64 bytes.
TEST(TGPSData, WriteLayoutAndReadBack)
{
    TGPSData track;
    TGPSData::DATA a;
    // Four different bytes reveal any change of byte order. The month bits of this value are 0,
    // which insert would refuse, so the fix goes straight into points; write and read pass times
    // through unchecked.
    a.time = 0x04030201;
    a.latitude = {49, 30.0, 'N'};
    a.longitude = {14, 5.5025, 'W'};
    track.points = {a, fix(at(10, 0), 3)};
    ko::TMStream s;
    track.write(s);
    std::string bytes = contents(s);
    ASSERT_EQ(bytes.size(), 64u);
    double minutes = 30.0;
    std::string m(reinterpret_cast<const char*>(&minutes), 8); // the host is little-endian
    EXPECT_EQ(bytes.substr(0, 4), word(2));
    EXPECT_EQ(bytes.substr(4, 4), word(0x04030201));
    EXPECT_EQ(bytes.substr(8, 4), word(49));
    EXPECT_EQ(bytes.substr(12, 8), m);
    EXPECT_EQ(bytes[20], 'N');
    // Latitude takes bytes 8 to 20, so longitude starts at the odd offset 21 and its hemisphere is
    // at 21 + 4 + 8 = 33.
    EXPECT_EQ(bytes.substr(21, 4), word(14));
    EXPECT_EQ(bytes[33], 'W');

    TGPSData other;
    // A fix that read must drop, or the size below would be 3.
    other.insert(fix(at(8, 0)));
    s.seek(0, 0);
    other.read(s);
    ASSERT_EQ(other.points.size(), 2u);
    EXPECT_EQ(other.points[0].time, a.time);
    EXPECT_EQ(other.points[0].longitude.minutes, 5.5025);
    EXPECT_EQ(other.points[0].longitude.hemisphere, 'W');
    EXPECT_EQ(other.points[1].latitude.degrees, 3);
}

// A stored track may be out of order, and read keeps it so. Assigning it to another track is what
// sorts: tags 1, 2, 3 at 11:00, 9:00 and 10:00 become 2, 3, 1.
TEST(TGPSData, ReadKeepsStoredOrderAndAssignSorts)
{
    TGPSData stored;
    stored.points = {fix(at(11, 0), 1), fix(at(9, 0), 2), fix(at(10, 0), 3)};
    ko::TMStream s;
    stored.write(s);
    s.seek(0, 0);
    TGPSData track;
    track.read(s);
    EXPECT_EQ(tags(track), (std::vector<int>{1, 2, 3}));

    TGPSData sorted;
    sorted.assign(&track);
    EXPECT_EQ(tags(sorted), (std::vector<int>{2, 3, 1}));
}

TEST(TGPSData, ReadTakesTheStoredFixesAndRefusesACountBeyondThem)
{
    TGPSData two;
    two.points = {fix(at(9, 0)), fix(at(10, 0))};
    ko::TMStream full;
    two.write(full);
    // Drops the 4-byte count and keeps the 60 bytes of two fixes, so each case can put its own
    // count in front.
    std::string body = contents(full).substr(4);

    struct Case {
        std::string bytes;
        int fixes; // -1: refused
    };
    // A count below the stored fixes reads just that many, and a negative or incomplete count
    // reads none. A count beyond the data is refused. In the last case 0x7FFFFFFF * 30 would wrap
    // to -30 in 32 bits, so a size check done in that width would let it through.
    const Case cases[] = {
        {word(2) + body, 2},
        {word(1) + body, 1},
        {word(-1) + body, 0},
        {std::string("\x02\x00", 2), 0},
        {"", 0},
        {word(3) + body + body.substr(0, 29), -1}, // one byte short of a third fix
        {word(0x7FFFFFFF), -1},
    };
    for (const auto& c : cases) {
        ko::TMStream s;
        load(s, c.bytes);
        TGPSData track;
        track.insert(fix(at(12, 0)));
        if (c.fixes < 0) {
            EXPECT_THROW(track.read(s), ko::Exception) << c.bytes.size();
            // The old 12:00 fix is gone even though read raised: a refused stream leaves an empty
            // track, not the earlier contents.
            EXPECT_TRUE(track.empty());
        } else {
            track.read(s);
            EXPECT_EQ(track.points.size(), static_cast<std::size_t>(c.fixes));
        }
    }
}

// Assigning null clears the track. A source of another class raises with both class names in the
// message, and the track is already empty by then.
TEST(TGPSData, AssignFromNullOtherClassAndItself)
{
    TGPSData track;
    track.insert(fix(at(10, 0)));
    track.assign(nullptr);
    EXPECT_TRUE(track.empty());

    track.insert(fix(at(10, 0)));
    OtherPersist other;
    try {
        track.assign(other);
        FAIL() << "no error";
    } catch (const ko::Exception& e) {
        EXPECT_STREQ(e.what(), "TGPSData::assign -> expected TGPSData got OtherPersist");
    }
    EXPECT_TRUE(track.empty());

    track.points = {fix(at(11, 0), 1), fix(at(9, 0), 2)};
    // Self-assignment must not lose the fixes by clearing the target before reading the source. It
    // also sorts: the 9:00 fix, tag 2, moves ahead of the 11:00 one.
    track.assign(track);
    EXPECT_EQ(tags(track), (std::vector<int>{2, 1}));
    // Merging a track with itself doubles each fix, so the source must not be walked while it
    // grows.
    track.merge(track);
    EXPECT_EQ(tags(track), (std::vector<int>{2, 2, 1, 1}));
}

TEST(TGPSData, MergeEqualsInsertingEveryFix)
{
    // The fixed seed repeats the same sequence on each run with a given library, so a failing
    // round can be replayed.
    std::mt19937 random(7);
    // times spread over a day, then crowded into a few seconds so that most fixes share theirs
    for (int spread : {86400, 30, 3}) {
        std::uniform_int_distribution<int> second(0, spread - 1);
        for (int round = 0; round < 20; ++round) {
            TGPSData own, other, expected;
            // Between 10 and 80 fixes. With a spread of 3 seconds that is many fixes on each time,
            // where placement among equals matters most.
            const int count = 10 * (round % 8 + 1);
            for (int k = 0; k < count; ++k) {
                int s = second(random);
                // Splits s into hour, minute and second: 3725 becomes 1:02:05. The tag k is
                // unique, so comparing tags also checks the order of equal times.
                TGPSData::DATA d = fix(at(s / 3600, s / 60 % 60, s % 60), k);
                (k % 3 ? own : other).insert(d); // own sorted; other's order is the insertion order below
                if (k % 3)
                    expected.insert(d);
            }
            // Puts the merged track out of time order, so merge cannot rely on its source being
            // sorted. The shuffled order is also the order in which the fixes count as arriving.
            std::shuffle(other.points.begin(), other.points.end(), random);
            for (const auto& d : other.points)
                expected.insert(d);
            own.merge(other);
            ASSERT_EQ(tags(own), tags(expected)) << "spread " << spread << " round " << round;
        }
    }

    // ties: a merged fix goes before the own fix of its time; the later of two merged ones first
    TGPSData own;
    own.points = {fix(at(9, 0), 1), fix(at(10, 0), 2), fix(at(11, 0), 3)};
    TGPSData other;
    // Fixes 4 and 5 tie with own fix 2. Inserted in turn, 4 goes before 2 and then 5 before 4; fix
    // 6 is appended and 7 goes to the front.
    other.points = {fix(at(10, 0), 4), fix(at(10, 0), 5), fix(at(12, 0), 6), fix(at(8, 0), 7)};
    TGPSData sequential = own;
    for (const auto& d : other.points)
        sequential.insert(d);
    own.merge(other);
    EXPECT_EQ(tags(own), (std::vector<int>{7, 1, 5, 4, 2, 3, 6}));
    EXPECT_EQ(tags(own), tags(sequential));
}

// Four fixes of one time, inserted one by one: the first is appended, the second goes before it, the third
// before the first of the two, the fourth where the bisection over three meets them, the middle.
TEST(TGPSData, AssignAndImportPlaceFixesOfOneTimeAsInsertingThemOneByOne)
{
    std::string file;
    for (const char* lat : {"1", "2", "3", "4"})
        file += point(lat, "14", "2020-05-01T10:20:40Z");
    Utc2Track imported;
    ASSERT_TRUE(import(imported, gpx(file)));
    // Not simply the reverse of arrival: after three fixes the order is 3, 2, 1, and the fourth
    // goes before the middle one. A plain stable sort, forwards or backwards, would not give this.
    EXPECT_EQ(tags(imported), (std::vector<int>{3, 4, 2, 1}));

    std::mt19937 random(41);
    std::uniform_int_distribution<int> second(0, 4);
    for (int round = 0; round < 30; ++round) {
        TGPSData source, expected;
        std::string points;
        for (int k = 0; k < 3 * round + 2; ++k) {
            const int s = second(random);
            // Kept two hours behind the expected times, since the import adds the shift and assign
            // does not. Only tags are compared, and a constant shift leaves their order unchanged.
            source.points.push_back(fix(at(10, 20, s), k)); // in arrival order, as read or imported
            expected.insert(fix(at(12, 20, s), k));
            points += point(std::to_string(k).c_str(), "14", ko::strFormat("2020-05-01T10:20:%02dZ", s).c_str());
        }
        TGPSData assigned;
        assigned.insert(fix(at(9, 0), 99)); // what assign drops
        assigned.assign(source);
        Utc2Track track;
        ASSERT_TRUE(import(track, gpx(points)));
        EXPECT_EQ(tags(track), tags(expected)) << round;
        EXPECT_EQ(tags(assigned), tags(expected)) << round;
    }
}

// Own fixes at 11:00 and 9:00 stay in that order; merge places only the incoming fix and does not
// sort what the track already held.
TEST(TGPSData, MergeIntoAStoredUnorderedTrackKeepsItsOrder)
{
    TGPSData own;
    own.points = {fix(at(11, 0), 1), fix(at(9, 0), 2)};
    TGPSData other;
    other.points = {fix(at(12, 0), 3)};
    own.merge(other);
    EXPECT_EQ(tags(own), (std::vector<int>{1, 2, 3}));
}

// All or nothing: the valid 9:00 fix comes before the invalid one in the source, yet it must not
// be added either.
TEST(TGPSData, MergeWithAnInvalidTimeChangesNothing)
{
    TGPSData own;
    own.insert(fix(at(10, 0), 1));
    TGPSData other;
    other.points = {fix(at(9, 0), 2), fix(packed(2020, 13, 1, 0, 0, 0), 3)};
    EXPECT_THROW(own.merge(other), ko::ConvertError);
    EXPECT_EQ(tags(own), std::vector<int>{1});
}

TEST(GpsImport, FileKinds)
{
    struct Case {
        std::string bytes;
        TGpsFileKind kind;
        int position;
    };
    // A known id leaves the stream just behind the header, ready for the first record; otherwise
    // it goes back to 0. Without an id, the first word is tried as an EverMore time. Its high byte
    // gives the year, so a leading line feed puts 'x' (120) there, which is 2120, while a carriage
    // return and line feed put '?' (63) there.
    const Case cases[] = {
        {kHeader + kRecord, TGpsFileKind::everMore, 16},
        {kHeaderV101 + kRecord, TGpsFileKind::everMoreV101, 16},
        {kRecord, TGpsFileKind::everMore, 0},
        {"<?xml version=\"1.0\"?><gpx/>", TGpsFileKind::gpx, 0},
        {"\n<?xml version=\"1.0\"?>", TGpsFileKind::unknown, 0},            // year 2120
        {"\r\n<?xml version=\"1.0\"?>", TGpsFileKind::everMore, 0},         // year 2063: taken as headerless
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>", TGpsFileKind::everMore, 0}, // year 2060
        {std::string("EverMore\0", 9), TGpsFileKind::everMore, 9},          // id complete though the file is short
        {"EverMor", TGpsFileKind::unknown, 0},
        {std::string("EverMoreX\0", 10) + kRecord, TGpsFileKind::unknown, 0}, // another id; its first word gives 2114
        {"abc", TGpsFileKind::unknown, 0},
        {"", TGpsFileKind::unknown, 0},
    };
    for (const auto& c : cases) {
        ko::TMStream s;
        load(s, c.bytes);
        TGPSData track;
        EXPECT_EQ(track.fileKind(s), c.kind) << c.bytes;
        EXPECT_EQ(s.position(), c.position) << c.bytes;
    }
}

TEST(GpsImport, EverMoreExample)
{
    // The same fix in four framings: with header and end word, without header, without end word,
    // and in the second time layout. 0x5142A528 splits from the top into 20, 5, 1, 10, 20 and 40,
    // the same moment as the first word of kRecord.
    const std::string files[] = {kHeader + kRecord + kEnd, kRecord + kEnd, kHeader + kRecord,
                                 kHeaderV101 + word(0x5142A528) + kRecord.substr(4) + kEnd};
    for (const auto& bytes : files) {
        Utc2Track track;
        ASSERT_TRUE(import(track, bytes));
        ASSERT_EQ(track.points.size(), 1u);
        const auto& p = track.points[0];
        EXPECT_EQ(p.time, packed(2020, 5, 1, 12, 20, 40));
        EXPECT_EQ(p.longitude.degrees, 14);
        EXPECT_EQ(p.longitude.minutes, 5.5025);
        EXPECT_EQ(p.longitude.hemisphere, 'W');
        EXPECT_EQ(p.latitude.degrees, 49);
        EXPECT_EQ(p.latitude.minutes, 50.0);
        EXPECT_EQ(p.latitude.hemisphere, 'N');
    }
}

TEST(GpsImport, CoordinateFlagsAndExactMinutes)
{
    // The third byte of a coordinate word carries the hemisphere in its top bit and the whole
    // minutes below it. Longitude 0x85 means W and 5, here 0x05 gives E; latitude 0x32 means N and
    // 50, here 0xB2 gives S. The two low bytes are pairs of decimal digits: 0x32 and 0x19 are 50
    // and 25, so .5025.
    std::string record =
        word(0x1450A94A) + std::string("\x19\x32\x05\x0E", 4) + std::string("\x00\x00\xB2\x31", 4) + word(0);
    Utc2Track track;
    ASSERT_TRUE(import(track, record + kEnd));
    const auto& p = track.points.at(0);
    EXPECT_EQ(p.longitude.hemisphere, 'E');
    EXPECT_EQ(p.longitude.minutes, 5.5025);
    EXPECT_EQ(p.latitude.hemisphere, 'S');
    EXPECT_EQ(p.latitude.minutes, 50.0);
    EXPECT_EQ(p.latitude.degrees, 49);

    // 127.9999 minutes: the largest the word can hold, exact to the last bit
    Utc2Track wide;
    ASSERT_TRUE(import(wide, word(0x1450A94A) + std::string("\x63\x63\xFF\xFF", 4) + word(0) + word(0) + kEnd));
    // Bytes 99, 99 and 127 make 1279999 ten-thousandths. The comparison is exact, so minutes put
    // together with additional rounding could miss it. The 255 degrees below pass without a range
    // check.
    EXPECT_EQ(wide.points.at(0).longitude.minutes, 1279999 / 10000.0);
    EXPECT_EQ(wide.points.at(0).longitude.degrees, 255);
}

TEST(GpsImport, EverMoreFailuresAndCutFiles)
{
    // The low four bits count units of four seconds, so 15 means 60 seconds, which no valid time
    // has.
    const std::uint32_t invalidSecond = (0x1450A94A & ~0xFu) | 15; // 60 seconds
    // The mask clears bits 24 to 30, which hold the year, and leaves the other bits of the word as
    // they were.
    const std::uint32_t year2064 = (0x1450A94A & 0x80FFFFFFu) | 64u << 24;
    std::string later = word(0x1450A94A + (1u << 4)) + kRecord.substr(4); // one minute later
    struct Case {
        std::string bytes;
        bool ok;
        std::size_t fixes;
    };
    // An impossible time fails the import but keeps the fixes before it. A file cut off anywhere,
    // or ended early by the end word, counts as success with the complete records read so far,
    // even if there are none.
    const Case cases[] = {
        {kHeader + kRecord + word(invalidSecond) + kRecord.substr(4), false, 1},
        {kHeader + word(year2064) + kRecord.substr(4), true, 0},     // a year no packed time holds: skipped
        {kHeader + later + kRecord + kRecord.substr(0, 9), true, 2}, // cut inside a record
        {kHeader + kRecord + kRecord.substr(0, 2), true, 1},         // cut inside a time word
        {kHeader + kEnd + kRecord, true, 0},
        {kHeader, true, 0},
    };
    for (const auto& c : cases) {
        Utc2Track track;
        EXPECT_EQ(import(track, c.bytes), c.ok);
        EXPECT_EQ(track.points.size(), c.fixes);
    }

    // across midnight the date moves with the shift: 23:30 UTC at UTC+2 is 01:30 the next day
    TGPSData track;
    track.localOffset = [](std::int64_t) { return 2 * 3600; };
    // 31 December 2020, 23:30 UTC, so the two-hour shift carries through day, month and year at
    // once.
    std::uint32_t late = 20u << 24 | 12u << 20 | 31u << 15 | 23u << 10 | 30u << 4;
    ASSERT_TRUE(import(track, kHeader + word(late) + kRecord.substr(4)));
    EXPECT_EQ(track.points.at(0).time, packed(2021, 1, 1, 1, 30, 0));
}

TEST(GpsImport, FixesOfYearsNoPackedTimeHoldsAreSkipped)
{
    // Builds a record in the V1.01 layout with zero seconds and the coordinates of kRecord. Years
    // 2000 to 2063 fit its six bits, so only the shift can push one of its fixes out of range.
    auto layoutB = [](int year, int month, int day, int hour, int minute) {
        return word(std::uint32_t(year - 2000) << 26 | std::uint32_t(month) << 22 | std::uint32_t(day) << 17 |
                    std::uint32_t(hour) << 12 | std::uint32_t(minute) << 6) +
               kRecord.substr(4);
    };
    const std::string year2064 = word((0x1450A94A & 0x80FFFFFFu) | 64u << 24) + kRecord.substr(4);
    const std::string year2127 = word((0x1450A94A & 0x80FFFFFFu) | 127u << 24) + kRecord.substr(4);
    const std::string later = word(0x1450A94A + (1u << 4)) + kRecord.substr(4); // 10:21:40 UTC
    // 43 points a minute apart from 10:00 UTC, four of them dated 1999
    std::string points;
    std::vector<TVerdoTime> kept;
    for (int k = 0; k < 43; ++k) {
        // Picks k = 5, 16, 27 and 38. They are spread among good points, so an import that stopped
        // at the first one would lose the rest.
        const bool junk = k % 11 == 5;
        points += point("49", "14", ko::strFormat("%d-05-01T10:%02d:00Z", junk ? 1999 : 2020, k).c_str());
        if (!junk)
            kept.push_back(packed(2020, 5, 1, 12, k, 0));
    }
    struct Case {
        const char* name;
        std::string file;
        int offset;
        std::vector<TVerdoTime> times;
        const char* skipped;
    };
    // The year is judged after the shift: 00:30 on 1 January 2000 less two hours falls in 1999,
    // and 23:30 on 31 December 2063 plus two hours falls in 2064. Skipping does not fail the
    // import, even when no fix remains.
    const Case cases[] = {
        {"GPX", gpx(points), 2, kept, "4 of 43"},
        {"EverMore",
         kHeader + kRecord + year2064 + year2127 + later + kEnd,
         2,
         {packed(2020, 5, 1, 12, 20, 40), packed(2020, 5, 1, 12, 21, 40)},
         "2 of 4"},
        {"EverMoreV1.01 shifted before 2000",
         kHeaderV101 + layoutB(2000, 1, 1, 0, 30) + layoutB(2020, 5, 1, 10, 0),
         -2,
         {packed(2020, 5, 1, 8, 0, 0)},
         "1 of 2"},
        {"EverMoreV1.01 shifted past 2063",
         kHeaderV101 + layoutB(2020, 5, 1, 10, 0) + layoutB(2063, 12, 31, 23, 30),
         2,
         {packed(2020, 5, 1, 12, 0, 0)},
         "1 of 2"},
        {"nothing else", gpx(point("49", "14", "1999-12-31T10:00:00Z")), 2, {}, "1 of 1"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        TGPSData track;
        track.localOffset = [&c](std::int64_t) { return c.offset * 3600; };
        EXPECT_TRUE(import(track, c.file)) << c.name;
        EXPECT_EQ(times(track), c.times) << c.name;
        EXPECT_NE(capture.take().find(std::string(c.skipped) +
                                      " GPS fixes skipped: dated outside the years 2000 to 2063, which a packed time "
                                      "cannot hold\n"),
                  std::string::npos)
            << c.name;
    }

    // a file of good years logs no such line
    LogCapture capture;
    Utc2Track track;
    ASSERT_TRUE(import(track, kHeader + kRecord + kEnd));
    EXPECT_EQ(capture.take().find("skipped"), std::string::npos);
}

TEST(GpsImport, LogLinesAndEscapedFileId)
{
    // The process id keeps test processes that run at the same time from sharing one log file.
    auto path = std::filesystem::temp_directory_path() / ("gps-log-" + std::to_string(::getpid()) + ".log");
    ASSERT_NE(ko::logOpen(path.c_str()), 0);
    Utc2Track track;
    EXPECT_TRUE(import(track, kHeaderV101 + word(0x5142A528) + kRecord.substr(4) + kEnd));
    TGPSData unknown;
    // Here the start of an unknown file serves as its id. Its control bytes must reach the log as
    // \x escapes, while the quote inside it stays as it is.
    EXPECT_FALSE(import(unknown, std::string("\x1b[2x\"\n\x01", 7)));
    Utc2Track points;
    EXPECT_TRUE(import(points, gpx(point("1", "1", "2020-05-01T10:00:00Z\x07"))));
    // Closed before the file is read back, so that the lines written so far are there to find.
    ko::logClose();
    const std::string log = vltest::readFile(path);
    std::filesystem::remove(path);
    EXPECT_NE(log.find("file id is \"EverMoreV1.01\"\n"), std::string::npos);
    EXPECT_NE(log.find("index:1  rok:2020  mes:5  den:1  hod:10  min:20  sec:40\n"), std::string::npos);
    EXPECT_NE(log.find("5142a528\n"), std::string::npos);
    EXPECT_NE(log.find("after: rok:2020  mes:5  den:1  hod:12  min:20  sec:40\n"), std::string::npos);
    EXPECT_EQ(log.find("\x1b"), std::string::npos);
    EXPECT_NE(log.find("file id is \"\\x1B[2x\"\\x0A\\x01\"\n"), std::string::npos) << log;
    // The id is at most the 16 bytes of a header, which for this document end right after the
    // digit 1.
    EXPECT_NE(log.find("file id is \"<?xml version=\"1\"\n"), std::string::npos);
    EXPECT_NE(log.find("before:2020-05-01T10:00:00Z\\x07\n"), std::string::npos);
    EXPECT_EQ(log.find("\x07"), std::string::npos);
}

TEST(GpsImport, TheLogTakesTheFirstRecordsThenTheirNumber)
{
    // Five beyond the limit, so that both the cut in the log and the summary line must appear.
    const int records = TGPSData::kLoggedRecords + 5;
    std::string logger = kHeaderV101;
    std::string points;
    for (int i = 0; i < records; ++i) {
        logger += word(0x5142A528) + kRecord.substr(4);
        points += point("49", "14", "2020-05-01T10:20:40Z");
    }
    // Counts occurrences by searching again one character after each hit.
    auto count = [](const std::string& log, const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    const std::string summary =
        std::to_string(records) + " records read, the first " + std::to_string(TGPSData::kLoggedRecords) + " logged\n";
    const std::size_t logged = TGPSData::kLoggedRecords;
    struct Case {
        std::string file;
        std::vector<std::string> perRecord; // the lines each logged record writes
    };
    const Case cases[] = {{logger + kEnd, {"index:", "5142a528\n", "after: "}}, {gpx(points), {"before:", "after: "}}};
    for (const Case& c : cases) {
        LogCapture capture;
        Utc2Track track;
        ASSERT_TRUE(import(track, c.file));
        // The limit applies to the log alone; all records are still imported.
        EXPECT_EQ(track.points.size(), static_cast<std::size_t>(records));
        const std::string log = capture.take();
        for (const std::string& line : c.perRecord)
            EXPECT_EQ(count(log, line), logged) << line;
        EXPECT_EQ(count(log, summary), 1u) << log.substr(log.size() - 200);
    }

    LogCapture capture;
    Utc2Track small;
    // Two records stay within the limit: both are logged and there is no summary line.
    ASSERT_TRUE(import(small, kHeader + kRecord + kRecord + kEnd));
    const std::string log = capture.take();
    EXPECT_EQ(count(log, "index:"), 2u);
    EXPECT_EQ(log.find("records read"), std::string::npos);
}

TEST(GpsImport, GpxPoints)
{
    std::string file =
        gpx(point("49.123456", "-14.5", "2020-05-01T10:20:40Z") + point("0", "0", "2020-05-01T23:30:00Z"));
    // a second track with a point before the others
    file.insert(file.find("</gpx>"), "<trk><trkseg>" + point("-1.5", "2.25", "2020-5-1T9:0:0Z") + "</trkseg></trk>\n");
    Utc2Track track;
    ASSERT_TRUE(import(track, file));
    ASSERT_EQ(track.points.size(), 3u);
    EXPECT_EQ(times(track), (std::vector<TVerdoTime>{packed(2020, 5, 1, 11, 0, 0), packed(2020, 5, 1, 12, 20, 40),
                                                     packed(2020, 5, 2, 1, 30, 0)}));
    const auto& first = track.points[1];
    EXPECT_EQ(first.latitude.degrees, 49);
    // The value passes through single precision: 49.123456 becomes about 49.12345505, and the
    // fraction times 60 gives these minutes. Parsing in double precision would give about 7.40736
    // and change imported tracks.
    EXPECT_EQ(first.latitude.minutes, 7.4073028564453125);
    EXPECT_EQ(first.latitude.hemisphere, 'N');
    EXPECT_EQ(first.latitude.toString(), "49.12345505");
    EXPECT_EQ(first.longitude.degrees, 14);
    EXPECT_EQ(first.longitude.minutes, 30.0);
    EXPECT_EQ(first.longitude.hemisphere, 'W');
    // Zero is not greater than zero, so it gets S and W; only positive values get N and E.
    EXPECT_EQ(track.points[2].latitude.hemisphere, 'S');
    EXPECT_EQ(track.points[2].longitude.hemisphere, 'W');
    EXPECT_EQ(track.points[0].latitude.toString(), "-1.50000000");
    EXPECT_EQ(track.points[0].longitude.toString(), "2.25000000");
}

TEST(GpsImport, GpxPointsAreThoseOfTheFirstGpxTrackSegments)
{
    const std::string kept = point("1", "1", "2020-05-01T10:00:00Z");
    // points anywhere else: as a route point, a track's direct child, inside another point's extension, in
    // a second gpx
    const std::string elsewhere = "<rte><rtept lat='2' lon='2'><time>2020-05-01T11:00:00Z</time></rtept></rte>"
                                  "<trk><trkpt lat='3' lon='3'><time>2020-05-01T12:00:00Z</time></trkpt></trk>";
    // The outer point counts once, with its first time of 14:00 UTC. The point inside its
    // extensions is ignored, and the second time element is not parsed, since "x" would fail the
    // import.
    const std::string nested = "<trkpt lat='4' lon='4'><extensions>" + point("5", "5", "2020-05-01T13:00:00Z") +
                               "</extensions><time>2020-05-01T14:00:00Z</time><time>x</time></trkpt>";
    std::string file = gpx(kept + nested);
    file.insert(file.find("</gpx>"), elsewhere);
    file += "<gpx><trk><trkseg>" + point("6", "6", "2020-05-01T15:00:00Z") + "</trkseg></trk></gpx>";
    Utc2Track track;
    ASSERT_TRUE(import(track, file));
    EXPECT_EQ(times(track), (std::vector<TVerdoTime>{packed(2020, 5, 1, 12, 0, 0), packed(2020, 5, 1, 16, 0, 0)}));

    // a document the reader refuses gives no points, also where good ones came before the fault
    for (const std::string& refused :
         {gpx(kept) + "<open>", gpx(kept + "<trkpt lat='1' lat='2' lon='1'/>"), gpx(kept) + "<!DOCTYPE gpx>"}) {
        Utc2Track none;
        EXPECT_FALSE(import(none, refused)) << refused;
        EXPECT_TRUE(none.points.empty()) << refused;
    }
}

TEST(GpsImport, GpxNumbersIgnoreTheLocale)
{
    vltest::CommaLocale comma;
    // Without a comma-decimal locale the test would pass whatever the parser did, so it is skipped
    // instead.
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale installed";
    Utc2Track track;
    ASSERT_TRUE(import(track, gpx(point("49.5", "14.25", "2020-05-01T10:20:40Z"))));
    // A parser that follows the locale would stop at the point and read 49 with 0 minutes; the
    // right result is 0.5 * 60 = 30.
    EXPECT_EQ(track.points.at(0).latitude.minutes, 30.0);
    EXPECT_EQ(track.points.at(0).longitude.minutes, 15.0);
}

TEST(GpsImport, GpxFailuresKeepEarlierPoints)
{
    const std::string good = point("1", "1", "2020-05-01T10:00:00Z");
    struct Case {
        std::string file;
        std::size_t fixes;
    };
    // Each bad point fails the import, while the good one before it stays. The cases are
    // fractional seconds, a space for the T, an impossible date, a missing longitude or time,
    // values that are not finite, and 3e9, which is beyond a 32-bit whole number of degrees.
    const Case cases[] = {
        {gpx(good + point("1", "1", "2020-05-01T10:20:40.5Z")), 1},
        {gpx(good + point("1", "1", "2020-05-01 10:20:40Z")), 1},
        {gpx(good + point("1", "1", "2020-02-30T10:20:40Z")), 1},
        {gpx(good + "<trkpt lat=\"1\"><time>2020-05-01T10:00:00Z</time></trkpt>"), 1},
        {gpx(good + "<trkpt lat=\"1\" lon=\"2\"></trkpt>"), 1},
        {gpx(good + point("nan", "1", "2020-05-01T10:00:00Z")), 1},
        {gpx(good + point("1", "-inf", "2020-05-01T10:00:00Z")), 1},
        {gpx(good + point("1", "3e9", "2020-05-01T10:00:00Z")), 1},
        {"<?xml version=\"1.0\"?><other/>", 0},
    };
    for (const auto& c : cases) {
        Utc2Track track;
        EXPECT_FALSE(import(track, c.file)) << c.file;
        EXPECT_EQ(track.points.size(), c.fixes) << c.file;
    }
}

TEST(GpsImport, ParseUtc)
{
    using verdolux::parseUTC;
    // Leading zeros are optional and text after the Z is ignored.
    EXPECT_EQ(parseUTC("2020-05-01T10:20:40Z"), parseUTC("2020-5-1T10:20:40Zjunk"));
    // The result counts seconds from the start of 2000: one minute and five seconds make 65.
    EXPECT_EQ(parseUTC("2000-01-01T00:01:05Z"), 65);
    // The Z is required, so a numeric offset is refused rather than applied. All of these must
    // give the same message.
    const char* bad[] = {"2020-05-01T10:20:40", "2020-05-01T10:20:40+02:00", "2020/05/01T10:20:40Z", "", "Z"};
    for (const char* text : bad) {
        try {
            parseUTC(text);
            ADD_FAILURE() << text;
        } catch (const ko::ConvertError& e) {
            EXPECT_STREQ(e.what(), "string UTC -> TVerdoTime") << text;
        }
    }
    // The form is right but the month is not; here only the type of the error is checked.
    EXPECT_THROW(parseUTC("2020-13-01T10:20:40Z"), ko::ConvertError);
}

TEST(GpsImport, SystemOffsetOfZonesWithoutDaylightSaving)
{
    struct Case {
        const char* zone;
        int minutes;
    };
    // In a POSIX zone text the sign counts westward: XXX-2 lies two hours east of UTC, so its
    // offset is +120 minutes. The expected values are in minutes and systemOffset returns seconds.
    const Case cases[] = {{"UTC0", 0},      {"XXX-2", 120},    {"XXX+5", -300},   {"XXX-14", 840},
                          {"XXX+11", -660}, {"XXX-5:45", 345}, {"XXX+3:30", -210}};
    for (const auto& c : cases) {
        ScopedZone zone(c.zone);
        EXPECT_EQ(TGPSData::systemOffset(0), c.minutes * 60) << c.zone;
    }

    TGPSData track;
    track.localOffset = [](std::int64_t) { return -3 * 3600; };
    // The offset is added to the UTC seconds, so -3 hours turns 10:00 into 07:00.
    EXPECT_EQ(track.utcToLocal(10 * 3600), 7 * 3600);
}

// Each fix is shifted by the offset in force at its own moment. The fixes lie in both seasons, so an
// offset taken at any one moment, such as the import's, misses those of one season in every zone with
// daylight saving time, whatever the date the test runs on.
TEST(GpsImport, EachFixTakesTheOffsetOfItsOwnMoment)
{
    using ko::platform::DateTime;
    // In ascending order, which the shifts used here preserve, so the expected list needs no
    // sorting. The seconds are multiples of 4, as the EverMore layout keeps only second / 4. Each
    // pair around a switch lies 12 seconds apart: 06:59:48 still has New York's winter offset,
    // 07:00:00 the summer one.
    const DateTime fixes[] = {
        {2026, 1, 1, 3, 0, 0},     {2026, 3, 8, 6, 59, 48},   {2026, 3, 8, 7, 0, 0}, // New York's spring switch
        {2026, 3, 29, 0, 59, 48},  {2026, 3, 29, 1, 0, 0},                           // Berlin's
        {2026, 6, 15, 8, 14, 48},                                                    // northern summer
        {2026, 10, 3, 16, 29, 48}, {2026, 10, 3, 16, 30, 0},                         // Adelaide's spring switch
        {2026, 12, 15, 8, 14, 48},                                                   // northern winter
        {2026, 12, 31, 14, 0, 0},  {2026, 12, 31, 18, 30, 0}, // the new year in Adelaide, in Kolkata
    };
    constexpr std::size_t kFixes = std::size(fixes);
    struct Zone {
        const char* name;
        int minutes[kFixes]; // the local offset at each fix
    };
    // The named zones need the system's zone data. Adelaide runs against the northern seasons, and
    // it and Kolkata have half-hour offsets, so neither a reversed season nor rounding to whole
    // hours goes unnoticed.
    const Zone zones[] = {
        {"Europe/Berlin", {60, 60, 60, 60, 120, 120, 120, 120, 60, 60, 60}},
        {"America/New_York", {-300, -300, -240, -240, -240, -240, -240, -240, -300, -300, -300}},
        {"Asia/Kolkata", {330, 330, 330, 330, 330, 330, 330, 330, 330, 330, 330}},
        {"Australia/Adelaide", {630, 630, 630, 630, 630, 570, 570, 630, 630, 630, 630}},
        {"UTC", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // The first EverMore layout: year from bit 24, month 20, day 15, hour 10, minute 4, and
    // seconds divided by 4 in the low four bits.
    auto layoutA = [](const DateTime& t) {
        return std::uint32_t(t.year - 2000) << 24 | std::uint32_t(t.month) << 20 | std::uint32_t(t.day) << 15 |
               std::uint32_t(t.hour) << 10 | std::uint32_t(t.minute) << 4 | std::uint32_t(t.second / 4);
    };
    // The V1.01 layout moves the year up to bit 26 and keeps whole seconds in six bits.
    auto layoutB = [](const DateTime& t) {
        return std::uint32_t(t.year - 2000) << 26 | std::uint32_t(t.month) << 22 | std::uint32_t(t.day) << 17 |
               std::uint32_t(t.hour) << 12 | std::uint32_t(t.minute) << 6 | std::uint32_t(t.second);
    };
    std::string points, everMore = kHeader, everMoreV101 = kHeaderV101;
    for (const DateTime& t : fixes) {
        points += point(
            "49", "14",
            ko::strFormat("%d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second).c_str());
        everMore += word(layoutA(t)) + kRecord.substr(4);
        everMoreV101 += word(layoutB(t)) + kRecord.substr(4);
    }
    const std::pair<const char*, std::string> files[] = {
        {"GPX", gpx(points)}, {"EverMore", everMore + kEnd}, {"EverMoreV1.01", everMoreV101 + kEnd}};

    for (const Zone& z : zones) {
        ScopedZone zone(z.name);
        std::vector<TVerdoTime> expected;
        // Adds the table's offset to the UTC seconds and converts back to a date, so rollovers of
        // day and year come from calendar arithmetic and not from the zone rules under test.
        for (std::size_t k = 0; k < kFixes; ++k)
            expected.push_back(ko::platform::packTime(
                ko::platform::decodeDateTime(ko::platform::encodeDateTime(fixes[k]) + z.minutes[k] * 60)));
        for (const auto& [kind, file] : files) {
            // A plain track with localOffset left alone, so the import asks the system's zone, as
            // set by the ScopedZone above.
            TGPSData track;
            ASSERT_TRUE(import(track, file)) << z.name << " " << kind;
            EXPECT_EQ(times(track), expected) << z.name << " " << kind;
        }
    }

    // the local dates written out: a day later, a year later, a year earlier
    struct Dated {
        const char* zone;
        const char* utc;
        TVerdoTime local;
    };
    const Dated dated[] = {
        {"Australia/Adelaide", "2026-10-03T16:30:00Z", packed(2026, 10, 4, 3, 0, 0)},
        {"Australia/Adelaide", "2026-12-31T14:00:00Z", packed(2027, 1, 1, 0, 30, 0)},
        {"America/New_York", "2026-01-01T03:00:00Z", packed(2025, 12, 31, 22, 0, 0)},
    };
    for (const Dated& d : dated) {
        ScopedZone zone(d.zone);
        TGPSData track;
        ASSERT_TRUE(import(track, gpx(point("49", "14", d.utc))));
        EXPECT_EQ(times(track), std::vector<TVerdoTime>{d.local}) << d.zone << " " << d.utc;
    }
}
