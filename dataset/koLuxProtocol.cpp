// The protocol measurement item: curve, formula parameters, cell, JSON and export columns.
#include "dataset/koLuxData.h"
#include "dataset/koProtocolRun.h"

#include "dataset/koLuxNumbers.h"
#include "formula/Koformulalist.h"
#include "formula/Konumerix.h"
#include "library/Kobytes.h"
#include "library/Komath.h"
#include "records/Kovldata.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace verdolux {

namespace {

// the formula engine's doubles as the item's floats; beyond the float range they become infinite
float toFloat(double v)
{
    // The infinity is chosen by hand because casting an out-of-range double to float is undefined.
    // So 1e39 becomes positive infinity and -1e39 negative infinity; NaN and infinities go through
    // the plain cast.
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX)
        return v < 0 ? -HUGE_VALF : HUGE_VALF;
    return static_cast<float>(v);
}

// The running time of a curve, kept inside the int range of the curve's time list.
class CurveTime {
public:
    int now() const { return static_cast<int>(t_); }
    void advance(std::int64_t step)
    {
        // The sum is held in 64 bits, so it can pass INT_MAX without overflowing and the test
        // below can see it.
        t_ += step;
        if (t_ > INT_MAX)
            ko::logError("TPData::parseData() -> curve too long");
    }

private:
    // Curve time starts at 1, so a measurement with no delay before it is stamped 1, not 0.
    std::int64_t t_ = 1;
};

} // namespace

void TPData::addData(int type, const unsigned char* bytes, int size)
{
    // The bytes are copied in, and a negative size counts as an empty block. parseData() reads the
    // blocks in the order they were added.
    blocks.push_back({type, std::vector<unsigned char>(bytes, bytes + (size > 0 ? size : 0))});
}

std::string TPData::name() const
{
    // The name is cut at its first NUL; without one, find() returns npos and the whole text is
    // kept.
    std::string n = protocol.name.substr(0, protocol.name.find('\0'));
    return n.empty() ? "UNKNOWN" : n;
}

// False means too few bytes are left; position and sample are then unchanged. A block type without
// a known width yields 0 and true without moving position.
bool TPData::readSample(const TMData& block, size_t& position, int& sample)
{
    int width; // 12-bit samples in two bytes, 32-bit ones in four, both big-endian
    switch (static_cast<TRecordId>(block.type)) {
    case TRecordId::samples:
    case TRecordId::block130:
    case TRecordId::block132: width = 2; break;
    case TRecordId::samples32:
    case TRecordId::block139:
    case TRecordId::block140: width = 4; break;
    default: sample = 0; return true;
    }
    const std::vector<unsigned char>& b = block.bytes;
    // position can lie past the end after the four-byte skip in parseData(), and the unsigned
    // subtraction below would then wrap.
    if (position > b.size())
        return false;
    ko::TByteReader r(b.data() + position, static_cast<int>(b.size() - position));
    if (!r.has(width))
        return false;
    // Two-byte samples lose their top four bits: bytes 1A BC become 0xABC, or 2748.
    sample = width == 2 ? r.u16be() & 0xFFF : r.i32be();
    position += static_cast<size_t>(width);
    return true;
}

// Replays the protocol's commands to give each stored sample its time. Points are appended without
// clearing times and values, so a second call would add the curve again.
void TPData::parseData()
{
    if (blocks.empty())
        return;
    CurveTime t;
    size_t current = 0;
    size_t position = 0;
    auto read = [&](int& sample) { return readSample(blocks[current], position, sample); };
    // The time arrives in 64 bits because the quantum yield branch adds an offset to now(); it is
    // checked before being narrowed to int.
    auto append = [&](std::int64_t time, int value) {
        if (time > INT_MAX)
            ko::logError("TPData::parseData() -> curve too long");
        times.push_back(static_cast<int>(time));
        values.push_back(value);
    };

    TProtocolParser parser(&protocol);
    for (int code = parser.next(); code >= 0; code = parser.next()) {
        using enum TProtocolCommand;
        switch (TProtocolCommand(code)) {
        // These commands take neither samples nor time, and continue also bypasses the block
        // change at the end of the loop.
        case setLedA:
        case setLedB:
        case setLedAs:
        case setLedAs2:
        case simple6:
        case simple7:
        case simple8:
        case simple14:
        case simple15:
        case simple255: continue;
        case delay: t.advance(parser.param[0]); continue;
        case ftAs:
        case ftAs2: {
            int a, b;
            // Two samples make one point, their difference. If either is missing no point is
            // added, yet the time still advances, so later points keep their place.
            if (read(a) && read(b))
                append(t.now(), numbers::wrapDiff(a, b));
            t.advance(7600);
            break;
        }
        case qyAs:
        case qyAs2: {
            int s0, s1, s2, s3;
            if (read(s0) && read(s1))
                append(t.now(), numbers::wrapDiff(s0, s1));
            // The second pair belongs 800000 after the first: starting at 1, the points lie at 1
            // and 800001, and the next command begins at 820301.
            if (read(s2) && read(s3))
                append(std::int64_t(t.now()) + 800000, numbers::wrapDiff(s2, s3));
            t.advance(820300);
            break;
        }
        case dmaMeasureAs:
        case dmaMeasureAs2: {
            const int interval = parser.param[2];
            const int count = parser.param[3];
            // One interval passes before the first sample. From time 1, with interval 100 and
            // count 3, samples fall at 101, 201 and 301, and the closing 300 leaves the time at
            // 701.
            t.advance(interval);
            for (int i = 0; i < count; ++i) {
                int v;
                if (!read(v))
                    break; // the block ends: no time without its value
                // Inversion mirrors a sample within the 12-bit range, so 95 becomes 4000.
                append(t.now(), isInverted() ? numbers::wrapDiff(4095, v) : v);
                t.advance(interval);
            }
            t.advance(300);
            if (blocks[current].type == int(TRecordId::samples))
                position += 4;
            break;
        }
        default: ko::logError("TMeasureValue::parseData() -> unknown command %d", code);
        }
        // The last block stays current even when used up, so further reads fail cleanly in
        // readSample() instead of indexing past blocks.
        if (position >= blocks[current].bytes.size() && current + 1 < blocks.size()) {
            ++current;
            position = 0;
        }
    }
}

void TPData::calculate(TComputeEvent& event, const ko::TXmlNode* formulas)
{
    // Clearing comes before the null test, so a protocol without formulas keeps no results from an
    // earlier run.
    results.clear();
    if (!formulas)
        return;
    ko::TNumerix engine;
    engine.initFunctions();
    std::vector<std::string> known;
    protocolrun::runFormulas(engine, *formulas, known, times, values, [&](const TNumInfo& result) {
        results.push_back(result);
        reportValue(event, result.name, toFloat(result.value));
    });
}

void TPData::compute(TComputeEvent& event)
{
    // Parsing must come first, since both the curve callback and the formulas work on the times
    // and values it fills.
    parseData();
    if (event.onCurve)
        event.onCurve(event.dataset, times, values);
    calculate(event, TFormulaList::instance()->findNumerix(&protocol));
}

void TPData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    const int skip = valueScrollOffset() / 8;
    if (skip > 0)
        paintMoreMarker(canvas, rect);
    else
        paintGap(canvas, rect, 8);
    paintCentred(canvas, rect, 10, name());
    int count = 0;
    for (const TNumInfo& r : results) {
        // Hidden results are not counted, because the test stops before the increment. An offset
        // of 24 gives skip 3, which passes over two visible results and starts with the third.
        if (!r.visible || ++count < skip)
            continue;
        // No result row starts within the last 50 units; a marker shows that more follow, and the
        // colour box is still drawn after the break.
        if (rect.Top >= rect.Bottom - 50) {
            paintMoreMarker(canvas, rect);
            break;
        }
        paintLabelFloat(canvas, rect, 8, 0.45f, r.name, toFloat(r.value), r.decimals);
    }
    paintColourBox(canvas, rect, colour);
}

std::string TPData::jsonMembers(JSON& json) const
{
    std::string out;
    // Numbers are formatted from the stored value with their own decimals, without the narrowing
    // to float used for painting and export.
    for (const TNumInfo& r : results)
        if (r.visible)
            out += JSON::separator() + json.numberPair(r.name, JSON::fixedText(r.value, r.decimals));
    return out;
}

void TPData::fillValues(TMapValues& table) const
{
    // Each curve point gets a column named by its time. Indexing values by the size of times works
    // because parseData() always adds to both together.
    for (size_t i = 0; i < times.size(); ++i)
        table.get(ko::intToString(times[i])).setReading(values[i]);
    for (const TNumInfo& r : results)
        if (r.visible)
            table.get(r.name) = TValue(toFloat(r.value), r.decimals, true, 1);
}

} // namespace verdolux
