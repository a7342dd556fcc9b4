#include "records/Kogps.h"

#include "library/Calendar.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "library/Koxml.h"
#include "library/Koxmlreader.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <numeric>
#include <utility>

namespace verdolux {

namespace {

constexpr int kFixBytes = 30;    // packed time and two coordinates of the stored form
constexpr int kRecordBytes = 16; // one record of a logger file
constexpr std::uint32_t kEndOfData = 0xFFFFFFFFu;
constexpr std::int64_t kUnixEpoch = -946684800; // 1970-01-01 in seconds since 2000

using ko::platform::DateTime;

// The calendar moment of a packed time; raises ko::ConvertError when it names no valid date and time.
std::int64_t secondsOf(TVerdoTime t) { return ko::platform::packedTimeSeconds(t); }

// The packed word keeps six bits of year. Loggers write junk years such as 1999 among good fixes; a fix
// of a year the word cannot hold is left out of the track, not the whole file.
constexpr int kFirstPackedYear = 2000;
constexpr int kLastPackedYear = 2063;

bool packable(const DateTime& t) { return t.year >= kFirstPackedYear && t.year <= kLastPackedYear; }

void logSkipped(int skipped, int fixes)
{
    if (skipped > 0)
        ko::logPrint("%d of %d GPS fixes skipped: dated outside the years %d to %d, which a packed time cannot hold\n",
                     skipped, fixes, kFirstPackedYear, kLastPackedYear);
}

// Layout A: second/4 bits 0-3, minute 4-9, hour 10-14, day 15-19, month 20-23, year-2000 24-30.
DateTime decodeLayoutA(std::uint32_t w)
{
    return {2000 + int(w >> 24 & 0x7F), int(w >> 20 & 0xF), int(w >> 15 & 0x1F),
            int(w >> 10 & 0x1F),        int(w >> 4 & 0x3F), int(w & 0xF) * 4};
}

// Layout B: second bits 0-5, minute 6-11, hour 12-16, day 17-21, month 22-25, year-2000 26-31.
DateTime decodeLayoutB(std::uint32_t w)
{
    return {2000 + int(w >> 26 & 0x3F), int(w >> 22 & 0xF), int(w >> 17 & 0x1F),
            int(w >> 12 & 0x1F),        int(w >> 6 & 0x3F), int(w & 0x3F)};
}

// Decimal degrees narrowed to single precision; the whole degrees must fit an int.
float narrowDegrees(double value)
{
    if (!(std::fabs(value) < 2147483520.0)) // the largest float below 2^31; false for NaN
        throw ko::ConvertError("coordinate out of range");
    return float(value);
}

TCoordinate fromDegrees(float value, char positive, char negative)
{
    TCoordinate c;
    c.hemisphere = value > 0 ? positive : negative;
    float magnitude = std::fabs(value);
    c.degrees = int(magnitude);
    c.minutes = (double(magnitude) - c.degrees) * 60.0;
    return c;
}

void logLocal(const DateTime& f)
{
    ko::logPrint("after: rok:%d  mes:%d  den:%d  hod:%d  min:%d  sec:%d\n", f.year, f.month, f.day, f.hour, f.minute,
                 f.second);
}

// A file of millions of records would grow the log by hundreds of megabytes: past the first records
// only their number is logged.
bool logged(int record) { return record <= TGPSData::kLoggedRecords; }

void logRecordCount(int records)
{
    if (!logged(records))
        ko::logPrint("%d records read, the first %d logged\n", records, TGPSData::kLoggedRecords);
}

// The track points of a GPX document as the reader meets them, without a tree of the whole document:
// those of the first top-level "gpx", in its "trk" elements and their "trkseg" elements. Each point is
// built as a node of its own, with its attributes and children, and handed on when it ends; nothing
// else of the document is kept. After a point fails the later ones are passed over, and the reader
// still goes to the end, so that a document it refuses gives no points at all.
class TGpxPoints final : public ko::TXmlEvent {
public:
    explicit TGpxPoints(std::function<void(const ko::TXmlNode&)> onPoint) : onPoint_(std::move(onPoint)) {}

    bool foundGpx() const { return foundGpx_; }
    bool pointFailed() const { return failed_; }

    void startElement(const std::string& name) override
    {
        if (point_) {
            auto* child = new ko::TXmlNode(name);
            current_->addChild(child);
            current_ = child;
            return;
        }
        static constexpr const char* kPath[] = {"gpx", "trk", "trkseg", "trkpt"};
        ++depth_;
        if (depth_ != onPath_ + 1 || depth_ > std::size(kPath) || name != kPath[depth_ - 1] ||
            (depth_ == 1 && foundGpx_))
            return;
        ++onPath_;
        foundGpx_ = true;
        if (depth_ == std::size(kPath)) {
            point_ = std::make_unique<ko::TXmlNode>(name);
            current_ = point_.get();
        }
    }

    void endElement(const std::string&) override
    {
        if (point_ && current_ != point_.get()) {
            current_ = current_->parent();
            return;
        }
        if (point_) {
            if (!failed_) {
                try {
                    onPoint_(*point_);
                } catch (const std::exception&) {
                    failed_ = true;
                }
            }
            point_.reset();
            current_ = nullptr;
        }
        if (depth_ == 0) // an end tag with nothing open
            return;
        if (onPath_ == depth_)
            --onPath_;
        --depth_;
    }

    void startProlog() override { inProlog_ = true; }
    void endProlog() override { inProlog_ = false; }
    void text(const std::string& content) override
    {
        if (current_)
            current_->text = content;
    }
    void attribute(const std::string& key, const std::string& value) override
    {
        if (current_ && !inProlog_)
            current_->addAttribute(key, value);
    }

private:
    std::function<void(const ko::TXmlNode&)> onPoint_;
    std::unique_ptr<ko::TXmlNode> point_; // the point being read
    ko::TXmlNode* current_ = nullptr;     // its element being read
    std::size_t depth_ = 0;               // elements open outside the point
    std::size_t onPath_ = 0;              // of them, those on the path to a point
    bool foundGpx_ = false;
    bool failed_ = false;
    bool inProlog_ = false;
};

// Counts of 0 or 1 at the places 0..n-1, with their sums before a place and the search for a place by its
// sum, in logarithmic time each (a binary indexed tree).
class TCounts {
public:
    // n places, each counted once when all is true, else none
    void reset(std::size_t n, bool all)
    {
        tree_.resize(n + 1);
        for (std::size_t i = 0; i <= n; ++i)
            tree_[i] = all ? i & -i : 0; // the length of the range node i sums
    }

    void increment(std::size_t place)
    {
        for (std::size_t i = place + 1; i < tree_.size(); i += i & -i)
            ++tree_[i];
    }

    // place must be counted
    void decrement(std::size_t place)
    {
        for (std::size_t i = place + 1; i < tree_.size(); i += i & -i)
            --tree_[i];
    }

    // the sum of the counts before place
    std::size_t sumBefore(std::size_t place) const
    {
        std::size_t sum = 0;
        for (std::size_t i = place; i > 0; i -= i & -i)
            sum += tree_[i];
        return sum;
    }

    // the counted place with k counted places before it
    std::size_t find(std::size_t k) const
    {
        std::size_t place = 0;
        for (std::size_t step = std::bit_floor(tree_.size()); step > 0; step /= 2)
            if (place + step < tree_.size() && tree_[place + step] <= k) {
                place += step;
                k -= tree_[place];
            }
        return place;
    }

private:
    std::vector<std::size_t> tree_;
};

// Where the bisection of TGPSData::nearestIndex over size fixes ends for a time that the fixes
// first..first+length-1 carry: the first middle inside that run, or the run's end of the last pair.
std::size_t bisectRun(std::size_t first, std::size_t length, std::size_t size)
{
    const std::size_t last = first + length - 1;
    std::size_t low = 0;
    std::size_t high = size - 1;
    while (true) {
        if (low == high)
            return low;
        if (high == low + 1)
            return low >= first ? low : high;
        const std::size_t mid = low + (high - low) / 2;
        if (mid < first)
            low = mid;
        else if (mid > last)
            high = mid;
        else
            return mid;
    }
}

} // namespace

TCoordinate decodeCoordinate(ko::TByteReader& r, char clear, char set)
{
    const unsigned q0 = r.u8(), q1 = r.u8(), q2 = r.u8(), q3 = r.u8();
    TCoordinate c;
    c.degrees = int(q3);
    c.minutes = double((q2 & 0x7F) * 10000 + q1 * 100 + q0) / 10000.0;
    c.hemisphere = (q2 & 0x80) ? set : clear;
    return c;
}

std::string TCoordinate::toString() const
{
    double value = degrees + minutes / 60.0;
    if (hemisphere == 'W' || hemisphere == 'S')
        value = -value;
    return ko::platform::formatFixed(value, 8);
}

ko::TStream& writeCoordinate(ko::TStream& s, const TCoordinate& c)
{
    s << c.degrees << c.minutes;
    return ko::writeChar(s, c.hemisphere);
}

ko::TStream& readCoordinate(ko::TStream& s, TCoordinate& c) { return s >> c.degrees >> c.minutes >> c.hemisphere; }

ko::TStream& writeTime(ko::TStream& s, TVerdoTime t)
{
    for (int shift = 0; shift < 32; shift += 8)
        s << static_cast<unsigned char>(t >> shift & 0xFF);
    return s;
}

ko::TStream& readTime(ko::TStream& s, TVerdoTime& t)
{
    for (int shift = 0; shift < 32; shift += 8) {
        auto byte = static_cast<unsigned char>(t >> shift & 0xFF);
        s >> byte;
        t = (t & ~(0xFFu << shift)) | TVerdoTime(byte) << shift;
    }
    return s;
}

std::int64_t parseUTC(const std::string& text)
{
    static constexpr char kSeparators[] = "--T::Z";
    int numbers[6];
    int position = 0;
    for (int k = 0; k < 6; ++k) {
        numbers[k] = ko::parseNumber(text, position);
        if (position >= int(text.size()) || text[position] != kSeparators[k])
            throw ko::ConvertError("string UTC -> TVerdoTime");
        ++position;
    }
    return ko::platform::encodeDateTime({numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]});
}

// ---- the track ----

void TGPSData::write(ko::TStream& s)
{
    s << int(points.size());
    for (const DATA& fix : points) {
        writeTime(s, fix.time);
        writeCoordinate(s, fix.latitude);
        writeCoordinate(s, fix.longitude);
    }
}

void TGPSData::read(ko::TStream& s)
{
    points.clear();
    int count = 0;
    s >> count;
    // a count beyond the fixes the stream can still hold is a damaged file
    if (count > (s.size() - s.position()) / kFixBytes)
        ko::logError("TGPSData::read -> invalid fix count %d", count);
    points.reserve(static_cast<std::size_t>(std::max(count, 0)));
    unsigned char bytes[kFixBytes];
    for (int k = 0; k < count && s.read(bytes, kFixBytes) == kFixBytes; ++k) {
        ko::TMStream fixStream(bytes, kFixBytes, 0);
        DATA fix;
        readTime(fixStream, fix.time);
        readCoordinate(fixStream, fix.latitude);
        readCoordinate(fixStream, fix.longitude);
        points.push_back(fix);
    }
}

void TGPSData::assign(ko::TPersist* source)
{
    if (source)
        assign(*source);
    else
        points.clear();
}

void TGPSData::assign(ko::TPersist& source)
{
    auto* track = dynamic_cast<TGPSData*>(&source);
    std::vector<DATA> snapshot = track == this ? points : std::vector<DATA>{};
    points.clear();
    if (!track)
        ko::logError("TGPSData::assign -> expected TGPSData got %s", source.className().c_str());
    mergeFixes(track == this ? snapshot : track->points);
}

void TGPSData::insert(const DATA& fix)
{
    std::int64_t when = secondsOf(fix.time);
    if (points.empty() || when > secondsOf(points.back().time)) {
        points.push_back(fix);
        return;
    }
    int i = nearestIndex(0, int(points.size()) - 1, fix.time);
    if (when > secondsOf(points[i].time))
        ++i;
    points.insert(points.begin() + i, fix);
}

void TGPSData::merge(const TGPSData& other)
{
    if (&other == this) {
        std::vector<DATA> snapshot = points;
        mergeFixes(snapshot);
    } else {
        mergeFixes(other.points);
    }
}

void TGPSData::mergeFixes(const std::vector<DATA>& incoming)
{
    if (incoming.empty())
        return;
    // Every time is converted before anything moves, so an invalid one leaves the track unchanged.
    std::vector<std::int64_t> own(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        own[i] = secondsOf(points[i].time);
    std::vector<std::int64_t> added(incoming.size());
    for (std::size_t i = 0; i < incoming.size(); ++i)
        added[i] = secondsOf(incoming[i].time);

    if (!std::is_sorted(own.begin(), own.end())) {
        // A stored track out of time order: fix by fix, as the bisection places them.
        for (const DATA& fix : incoming)
            insert(fix);
        return;
    }

    // One pass over both tracks in time order that places each fix as inserting fix by fix would. A fix
    // whose time no other fix has has one place. The fixes that share a time form a run; an insert puts
    // its fix into the run where its bisection meets the run, which depends only on how many fixes lie
    // before the run, the run's length and the track's length at that insert. Those are replayed for the
    // incoming fixes of the run in their arrival order, and the run is then filled from its last insert
    // back: each fix takes the place its offset names among the places still vacant, since the later
    // inserts, placed already, shifted it past theirs only; the own fixes take the places left, in order.
    const std::size_t ownSize = points.size();
    std::vector<std::size_t> order(incoming.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return added[a] < added[b]; });

    TCounts earlier; // the incoming fixes of the times passed, by arrival
    earlier.reset(incoming.size(), false);
    TCounts vacant;
    std::vector<std::size_t> offsets;
    std::vector<const DATA*> run;
    std::vector<DATA> merged;
    merged.reserve(ownSize + incoming.size());
    std::size_t i = 0;
    for (std::size_t first = 0, end = 0; first < order.size(); first = end) {
        const std::int64_t time = added[order[first]];
        while (end < order.size() && added[order[end]] == time)
            ++end;
        while (i < ownSize && own[i] < time)
            merged.push_back(points[i++]);
        const std::size_t ownFirst = i;
        while (i < ownSize && own[i] == time)
            ++i;
        const std::size_t ownCount = i - ownFirst;
        if (ownCount == 0 && end - first == 1) {
            merged.push_back(incoming[order[first]]);
        } else {
            offsets.clear();
            for (std::size_t j = first; j < end; ++j) {
                const std::size_t length = ownCount + (j - first);
                const std::size_t before = ownFirst + earlier.sumBefore(order[j]);
                offsets.push_back(length == 0 ? 0 : bisectRun(before, length, ownSize + order[j]) - before);
            }
            run.assign(ownCount + (end - first), nullptr);
            vacant.reset(run.size(), true);
            for (std::size_t j = end; j-- > first;) {
                const std::size_t place = vacant.find(offsets[j - first]);
                vacant.decrement(place);
                run[place] = &incoming[order[j]];
            }
            for (std::size_t place = 0, k = ownFirst; place < run.size(); ++place)
                merged.push_back(run[place] ? *run[place] : points[k++]);
        }
        for (std::size_t j = first; j < end; ++j)
            earlier.increment(order[j]);
    }
    merged.insert(merged.end(), points.begin() + std::ptrdiff_t(i), points.end());
    points = std::move(merged);
}

int TGPSData::nearestIndex(int first, int last, TVerdoTime t) const
{
    if (last < 0 || first < 0 || first > last || last >= int(points.size()))
        return -1;
    std::int64_t when = secondsOf(t);
    while (true) {
        if (first == last)
            return first;
        if (last == first + 1) {
            std::int64_t d1 = when - secondsOf(points[first].time);
            std::int64_t d2 = secondsOf(points[last].time) - when;
            return d1 > d2 ? last : first;
        }
        int mid = first + (last - first) / 2;
        std::int64_t at = secondsOf(points[mid].time);
        if (when < at)
            last = mid;
        else if (when > at)
            first = mid;
        else
            return mid;
    }
}

TGPSData::DATA TGPSData::nearest(TVerdoTime t) const
{
    int i = nearestIndex(0, int(points.size()) - 1, t);
    return i < 0 ? DATA{} : points[i];
}

const TGPSData::DATA* TGPSData::findNear(TVerdoTime t, int tolerance) const
{
    int i = nearestIndex(0, int(points.size()) - 1, t);
    if (i < 0)
        return nullptr;
    std::int64_t distance = secondsOf(points[i].time) - secondsOf(t);
    return std::abs(distance) < tolerance ? &points[i] : nullptr;
}

bool TGPSData::hasFixNear(TVerdoTime t, int tolerance) const
{
    return ko::platform::isValidDateTime(ko::platform::unpackTime(t)) && findNear(t, tolerance);
}

// ---- logger files ----

int TGPSData::systemOffset(std::int64_t utc)
{
    const auto moment = static_cast<std::time_t>(utc - kUnixEpoch);
    std::tm local{};
    if (!localtime_r(&moment, &local))
        throw ko::ConvertError("no local time for the GPS fix");
    return int(local.tm_gmtoff);
}

std::int64_t TGPSData::utcToLocal(std::int64_t utc) const { return utc + localOffset(utc); }

TGpsFileKind TGPSData::fileKind(ko::TStream& s)
{
    s.seek(0, 0);
    char head[kRecordBytes];
    int got = std::max(0, s.read(head, kRecordBytes));
    std::string id(head, strnlen(head, std::size_t(got)));
    ko::logPrint("file id is \"%s\"\n", ko::escapeBytes(id).c_str());
    if (id == "EverMore")
        return TGpsFileKind::everMore;
    if (id == "EverMoreV1.01")
        return TGpsFileKind::everMoreV101;
    s.seek(0, 0);
    if (got >= 5 && std::memcmp(head, "<?xml", 5) == 0)
        return TGpsFileKind::gpx;
    if (got >= 4) {
        int year = 2000 + int(ko::TByteReader(head, got).u32le() >> 24 & 0x7F);
        if (year >= 2009 && year <= 2099)
            return TGpsFileKind::everMore;
    }
    return TGpsFileKind::unknown;
}

bool TGPSData::importFile(ko::TStream& s)
{
    switch (fileKind(s)) {
    case TGpsFileKind::everMore: return readEverMore(s);
    case TGpsFileKind::everMoreV101: return readEverMoreV101(s);
    case TGpsFileKind::gpx: return readGPX(s);
    case TGpsFileKind::unknown: break;
    }
    return false;
}

bool TGPSData::readEverMore(ko::TStream& s) { return readLogger(s, false); }

bool TGPSData::readEverMoreV101(ko::TStream& s) { return readLogger(s, true); }

bool TGPSData::readLogger(ko::TStream& s, bool layoutB)
{
    std::vector<DATA> fixes;
    // one fix a record at most: no growth past what the file holds
    fixes.reserve(static_cast<std::size_t>(std::max(0, s.size() - s.position()) / kRecordBytes));
    bool ok = true;
    int index = 0;
    int skipped = 0;
    try {
        unsigned char record[kRecordBytes];
        // A record cut short by the end of the file is left out; the fixes before it are kept.
        while (!s.eof() && s.read(record, 4) == 4) {
            std::uint32_t word = ko::TByteReader(record, 4).u32le();
            if (word == kEndOfData || s.read(record + 4, kRecordBytes - 4) != kRecordBytes - 4)
                break;
            DateTime utc = layoutB ? decodeLayoutB(word) : decodeLayoutA(word);
            const bool log = logged(++index);
            if (log) {
                ko::logPrint("index:%d  rok:%d  mes:%d  den:%d  hod:%d  min:%d  sec:%d\n", index, utc.year, utc.month,
                             utc.day, utc.hour, utc.minute, utc.second);
                ko::logPrint("%8x\n", word);
            }
            const DateTime local = ko::platform::decodeDateTime(utcToLocal(ko::platform::encodeDateTime(utc)));
            if (layoutB && log)
                logLocal(local);
            if (!packable(local)) {
                ++skipped;
                continue;
            }
            DATA fix;
            fix.time = ko::platform::packTime(local);
            ko::TByteReader position(record + 4, 8);
            fix.longitude = decodeCoordinate(position, 'E', 'W');
            fix.latitude = decodeCoordinate(position, 'N', 'S');
            fixes.push_back(fix);
        }
    } catch (const std::exception&) {
        ok = false;
    }
    logRecordCount(index);
    logSkipped(skipped, index);
    return mergeImported(fixes) && ok;
}

bool TGPSData::readGPX(ko::TStream& s)
{
    std::vector<DATA> fixes;
    int index = 0;
    int skipped = 0;
    TGpxPoints reading([&](const ko::TXmlNode& point) {
        const std::string& timeText = point["time"].text;
        float lat = narrowDegrees(point.attributes["lat"].asDouble());
        float lon = narrowDegrees(point.attributes["lon"].asDouble());
        const bool log = logged(++index);
        if (log)
            ko::logPrint("before:%s\n", ko::escapeBytes(timeText).c_str());
        const DateTime local = ko::platform::decodeDateTime(utcToLocal(parseUTC(timeText)));
        if (log)
            logLocal(local);
        if (!packable(local)) {
            ++skipped;
            return;
        }
        DATA fix;
        fix.time = ko::platform::packTime(local);
        fix.latitude = fromDegrees(lat, 'N', 'S');
        fix.longitude = fromDegrees(lon, 'E', 'W');
        fixes.push_back(fix);
    });
    bool ok = true;
    try {
        ko::TXmlReader reader;
        reader.setEvent(&reading);
        reader.parse(s);
        if (!reading.foundGpx())
            ko::logError("TXMLNode::operator[] node: %s not exist", "gpx");
        ok = !reading.pointFailed();
    } catch (const std::exception&) {
        // a document the reader refuses gives no points, as its tree would give none
        fixes.clear();
        ok = false;
    }
    logRecordCount(index);
    logSkipped(skipped, index);
    return mergeImported(fixes) && ok;
}

bool TGPSData::mergeImported(std::vector<DATA>& fixes)
{
    try {
        // a logger writes its fixes in time order: into an empty track they go as they are, not copied;
        // every time is converted first, so that an invalid one leaves the track unchanged
        if (points.empty()) {
            bool ordered = true;
            std::int64_t previous = 0;
            for (std::size_t i = 0; i < fixes.size(); ++i) {
                const std::int64_t seconds = secondsOf(fixes[i].time);
                ordered = ordered && (i == 0 || seconds > previous);
                previous = seconds;
            }
            if (ordered) {
                points = std::move(fixes);
                return true;
            }
        }
        mergeFixes(fixes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace verdolux
