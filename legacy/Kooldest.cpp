#include "legacy/Kooldest.h"

#include "platform/Numbers.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace verdolux::oldest {

namespace {

bool isFt(float r) { return r > 1; }

// r - 10 truncated toward zero, kept inside the int range
int ftValue(float r)
{
    const double v = std::trunc(static_cast<double>(r) - 10);
    if (!(v > INT32_MIN && v < INT32_MAX))
        return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int>(v);
}

} // namespace

std::vector<float> readings(const TVlData& record)
{
    std::vector<float> out;
    const int n = record.length > 0 && record.data ? record.length / 4 : 0;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const unsigned char* b = record.data + 4 * i;
        const std::uint32_t bits =
            std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
        float r;
        std::memcpy(&r, &bits, sizeof r);
        out.push_back(r);
    }
    return out;
}

TCells cellsOf(float r)
{
    if (r == -1.0f)
        return {"Overflow", ""};
    if (r == -2.0f)
        return {"", "Overflow"};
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
