/*
 * Turns the bytes of a record into floats and presents them as a pair of grid cells per reading or
 * as one text export. The value itself tells the kind, and isFt decides it for both paths. cellsOf
 * picks out the overflow marks first and rounds Ft values, while writeExport treats the marks as
 * plain QY numbers and truncates Ft values through ftValue.
 */
#include "legacy/Kooldest.h"

#include "library/Kobytes.h"
#include "platform/Numbers.h"

#include <cmath>
#include <cstdint>

namespace verdolux::oldest {

namespace {

bool isFt(float r) { return r > 1; }

// r - 10 truncated toward zero, kept inside the int range
int ftValue(float r)
{
    const double v = std::trunc(static_cast<double>(r) - 10);
    // The negated test also catches NaN, which ends up as INT32_MIN; casting it to int would be
    // undefined.
    if (!(v > INT32_MIN && v < INT32_MAX))
        return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int>(v);
}

} // namespace

std::vector<float> readings(const TVlData& record)
{
    std::vector<float> out;
    ko::TByteReader r(record.data);
    out.reserve(static_cast<size_t>(r.remaining() / 4));
    while (r.has(4))
        out.push_back(r.f32le());
    return out;
}

TCells cellsOf(float r)
{
    if (r == -1.0f)
        return {"Overflow", ""};
    if (r == -2.0f)
        return {"", "Overflow"};
    // A reading of 52.7 shows as 43 here, while the export writes 42.
    if (isFt(r))
        return {ko::platform::formatFixed(static_cast<double>(r) - 10, 0), ""};
    return {"", ko::platform::formatFixed(r, 4)};
}

void writeExport(ko::TStream& stream, const std::vector<float>& readings, const std::string& title, bool ft, bool qy)
{
    int nFt = 0;
    for (float r : readings)
        nFt += isFt(r);
    const int nQy = static_cast<int>(readings.size()) - nFt;
    const char* dashes = "-----------------------------------\n";
    ko::writeFormat(stream, "Verdolux ASCII Export File\n%sFile Name: %s\n", dashes, title.c_str());
    if (ft)
        ko::writeFormat(stream, "number FT items:\t%d\n", nFt);
    if (qy)
        ko::writeFormat(stream, "number QY items:\t%d\n", nQy);
    ko::writeFormat(stream, "%s", dashes);
    if (readings.empty())
        return;
    for (bool ftKind : {true, false}) {
        if (ftKind ? !ft : !qy)
            continue;
        // Positions count through all readings: 52.7, 0.75 and 30 give 0 and 2 on the Ft line and
        // 1 on the QY line.
        for (size_t i = 0; i < readings.size(); ++i)
            if (isFt(readings[i]) == ftKind)
                ko::writeFormat(stream, "\t%d", static_cast<int>(i));
        ko::writeFormat(stream, "\n%s", ftKind ? "Ft" : "QY");
        for (float r : readings)
            if (isFt(r) == ftKind) {
                if (ftKind)
                    ko::writeFormat(stream, "\t%d", ftValue(r));
                else
                    ko::writeFormat(stream, "\t%s", ko::platform::formatFixed(r, 4).c_str());
            }
        ko::writeFormat(stream, "\n");
    }
}

} // namespace verdolux::oldest
