// GPS tracks: timed fixes kept in calendar order, their stored form and the import of logger files.
#pragma once

#include "library/Kobytes.h"
#include "library/Kopersist.h"
#include "library/Kostream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace verdolux {

// Packed device time: second bits 0-5, minute 6-11, month 12-15, hour 16-20, day 21-25, year-2000 26-31.
using TVerdoTime = std::uint32_t;

struct TCoordinate {
    int degrees = 0;
    double minutes = 0.0;
    char hemisphere = ' '; // 'N'/'S' latitude, 'E'/'W' longitude, blank unset

    // Decimal degrees, "%.8f", negative for 'S' and 'W'.
    std::string toString() const;
};

// A stored coordinate word, four bytes q0 q1 q2 q3 (memory image and logger files): degrees q3, whole
// minutes the low seven bits of q2, q1 and q0 the four decimals; the top bit of q2 selects `set`.
TCoordinate decodeCoordinate(ko::TByteReader& r, char clear, char set);

ko::TStream& writeCoordinate(ko::TStream& s, const TCoordinate& c);
ko::TStream& readCoordinate(ko::TStream& s, TCoordinate& c);
ko::TStream& writeTime(ko::TStream& s, TVerdoTime t);
ko::TStream& readTime(ko::TStream& s, TVerdoTime& t);

// How far, in seconds, a fix may lie from a measurement that the document windows give its position.
constexpr int kFixTolerance = 60;

// The logger files a track is imported from, by their first bytes: the EverMore logger's file (with or
// without its header), its V1.01 variant, GPX.
enum class TGpsFileKind { unknown, everMore, everMoreV101, gpx };

// Seconds since 2000-01-01 of a GPX time "year-month-dayThour:minute:secondZ"; raises ko::ConvertError,
// with "string UTC -> TVerdoTime" when a separator is wrong.
std::int64_t parseUTC(const std::string& text);

class TGPSData : public ko::TStorable, public ko::TPersist {
public:
    struct DATA {
        TVerdoTime time = 0;
        TCoordinate latitude;
        TCoordinate longitude;
    };

    TGPSData() = default;

    // Stored form: fix count, then per fix the time and the latitude and longitude (30 bytes each).
    void write(ko::TStream& s) override;
    // Replaces the fixes by those stored, in stored order; stops at the end of the stream. A count beyond
    // the fixes the stream can hold raises "TGPSData::read -> invalid fix count %d".
    void read(ko::TStream& s) override;

    // Empties the track, then merges the source; a source that is no track raises.
    void assign(ko::TPersist& source) override;
    // The same; a null source leaves the track empty.
    void assign(ko::TPersist* source);

    void insert(const DATA& fix);
    // The track that inserting every fix of other, in its order, gives; other may be this track.
    void merge(const TGPSData& other);

    // Copy of the fix nearest t; a blank fix for an empty track.
    DATA nearest(TVerdoTime t) const;
    // The fix nearest t when it lies less than tolerance seconds from it, else null. Valid until the
    // track changes.
    const DATA* findNear(TVerdoTime t, int tolerance) const;
    // Whether findNear finds a fix; a t that names no date and time has none, where findNear raises.
    bool hasFixNear(TVerdoTime t, int tolerance) const;
    bool empty() const { return points.empty(); }
    // Bisection over points[first..last] for the fix nearest t; -1 for an empty range.
    int nearestIndex(int first, int last, TVerdoTime t) const;

    // Logger-file import: the lines logged for each record stop after the first kLoggedRecords; one line
    // then gives the number read.
    static constexpr int kLoggedRecords = 1000;
    bool importFile(ko::TStream& s);
    TGpsFileKind fileKind(ko::TStream& s);
    bool readEverMore(ko::TStream& s);
    bool readEverMoreV101(ko::TStream& s);
    bool readGPX(ko::TStream& s);

    // Seconds east of UTC of the local time in force at a UTC moment (seconds since 2000), by the system's
    // zone rules (TZ, else the system's zone), minutes included.
    static int systemOffset(std::int64_t utc);
    // Seconds since 2000 of a UTC moment shifted to the local time in force at it, by localOffset.
    std::int64_t utcToLocal(std::int64_t utc) const;

    // The offset of local time at a UTC moment that imported fixes are shifted by; replaceable for tests.
    std::function<int(std::int64_t utc)> localOffset = &TGPSData::systemOffset;

    std::vector<DATA> points;

private:
    // incoming must not be points itself
    void mergeFixes(const std::vector<DATA>& incoming);
    bool readLogger(ko::TStream& s, bool layoutB);
    // takes the fixes over where it can
    bool mergeImported(std::vector<DATA>& fixes);
};

} // namespace verdolux
