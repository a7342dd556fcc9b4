// Fluorescence, optical index, nitrogen and sensor items.
#include "dataset/koLuxData.h"
#include "dataset/koLuxNumbers.h"
#include "library/Kolog.h"

#include <cmath>

namespace verdolux {

using numbers::kNaN;
using numbers::quotient;
using numbers::wrapDiff;

// ---- Fo and Ft

void TFlashLevelData::compute(TComputeEvent& event)
{
    // The 32-bit subtraction wraps, so extreme readings cannot cause signed overflow. With flash
    // 1500 and backgr 200 the level is 1300. paint() and fillValues() show this stored level, so
    // they need compute() to have run first.
    level = wrapDiff(flash, backgr);
    reportValue(event, name(), static_cast<float>(level));
}

void TFlashLevelData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintCentredInt(canvas, rect, 16, level);
    paintGap(canvas, rect, 8);
    paintLabelInt(canvas, rect, 8, 0.65f, "Backgr", backgr);
    paintLabelInt(canvas, rect, 8, 0.65f, "Flash", flash);
}

// Each pair brings its own leading separator, so the text has to follow a member that is already
// written. The derived level is left out; it can be worked out again from the two readings.
std::string TFlashLevelData::jsonMembers(JSON& json) const
{
    return JSON::separator() + json.intPair("Backgr", backgr) + JSON::separator() + json.intPair("Flash", flash);
}

void TFlashLevelData::fillValues(TMapValues& values) const
{
    values.get("Backgr").setReading(backgr);
    values.get("Flash").setReading(flash);
    values.get(name()).setReading(level);
}

// ---- quantum yield

void TQyData::compute(TComputeEvent& event)
{
    // Both differences are widened to 64 bits before subtracting, so no pair of int readings can
    // overflow. Example: Fo 500 over background 100 gives 400, Fm 2100 over 100 gives 2000, hence
    // fv is 1600 and qy 0.8.
    const std::int64_t fo = std::int64_t(foFlash) - foBackgr;
    const std::int64_t fm = std::int64_t(fmFlash) - fmBackgr;
    const std::int64_t fv = fm - fo;
    // A signal or rise that is zero or negative yields 0, not NaN, and the same test keeps the
    // divisor above zero.
    qy = fm <= 0 || fv <= 0 ? 0.0f : static_cast<float>(static_cast<double>(fv) / static_cast<double>(fm));
    reportValue(event, "Qy", qy);
}

void TQyData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintCentredFloat(canvas, rect, 16, qy, 2);
    paintGap(canvas, rect, 8);
    paintLabelInt(canvas, rect, 8, 0.65f, "Fo Backgr", foBackgr);
    paintLabelInt(canvas, rect, 8, 0.65f, "Fo Flash", foFlash);
    paintGap(canvas, rect, 8);
    paintLabelInt(canvas, rect, 8, 0.65f, "Fm Backgr", fmBackgr);
    paintLabelInt(canvas, rect, 8, 0.65f, "Fm Flash", fmFlash);
}

std::string TQyData::jsonMembers(JSON& json) const
{
    std::string out = JSON::separator() + json.intPair("Fo Backgr", foBackgr);
    out += JSON::separator() + json.intPair("Fo Flash", foFlash);
    out += JSON::separator() + json.intPair("Fm Backgr", fmBackgr);
    out += JSON::separator() + json.intPair("Fm Flash", fmFlash);
    return out;
}

void TQyData::fillValues(TMapValues& values) const
{
    values.get("Fo Backgr").setReading(foBackgr);
    values.get("Fo Flash").setReading(foFlash);
    values.get("Fm Backgr").setReading(fmBackgr);
    values.get("Fm Flash").setReading(fmFlash);
    values.get("Qy") = TValue(qy, 2, true, 0);
}

// ---- optical indices

namespace {

// (a - b) / (a + b); NaN when the sum is 0
float normalisedDifference(int a, int b)
{
    // The operands are widened first because the sum of two large int readings would not fit in 32
    // bits. For a = 3000 and b = 1000 the result is 2000 / 4000 = 0.5; swapping the arguments
    // flips the sign.
    return quotient(static_cast<double>(std::int64_t(a) - b), static_cast<double>(std::int64_t(a) + b));
}

// Keys are given by position, so the caller's order decides which reading becomes "Led A". The
// list may hold at most four values, since the index into keys is not checked. The wavelengths
// appear only in the painted labels and export columns, not in these keys.
std::string ledMembers(const JSON& json, std::initializer_list<int> leds)
{
    static const char* const keys[] = {"Led A", "Led B", "Led C", "Led D"};
    std::string out;
    int i = 0;
    for (int led : leds)
        out += JSON::separator() + json.intPair(keys[i++], led);
    return out;
}

} // namespace

void TPRIData::compute(TComputeEvent& event)
{
    // The 525 nm reading is the first operand, so PRI is positive when it exceeds the 592 nm one:
    // 1200 and 800 give 400 / 2000 = 0.2.
    pri = normalisedDifference(ledA, ledB);
    reportValue(event, "PRI", pri);
}

void TPRIData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintCentredFloat(canvas, rect, 16, pri, 4);
    paintGap(canvas, rect, 8);
    paintLabelInt(canvas, rect, 8, 0.65f, "525 [nm]", ledA);
    paintLabelInt(canvas, rect, 8, 0.65f, "592 [nm]", ledB);
}

std::string TPRIData::jsonMembers(JSON& json) const { return ledMembers(json, {ledA, ledB}); }

void TPRIData::fillValues(TMapValues& values) const
{
    values.get("525 [nm]").setReading(ledA);
    values.get("592 [nm]").setReading(ledB);
    values.get("PRI") = TValue(pri, 4, true, 0);
}

void TNDVIData::compute(TComputeEvent& event)
{
    // Here ledA is the 760 nm reading and ledB the 635 nm one. Their order sets the sign: a
    // stronger 760 nm reading gives a positive index.
    ndvi = normalisedDifference(ledA, ledB);
    reportValue(event, "NDVI", ndvi);
}

void TNDVIData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintCentredFloat(canvas, rect, 16, ndvi, 4);
    paintGap(canvas, rect, 8);
    paintLabelInt(canvas, rect, 8, 0.65f, "760 [nm]", ledA);
    paintLabelInt(canvas, rect, 8, 0.65f, "635 [nm]", ledB);
}

std::string TNDVIData::jsonMembers(JSON& json) const { return ledMembers(json, {ledA, ledB}); }

void TNDVIData::fillValues(TMapValues& values) const
{
    values.get("760 [nm]").setReading(ledA);
    values.get("635 [nm]").setReading(ledB);
    values.get("NDVI") = TValue(ndvi, 2, true, 0);
}

void T4LedData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintLabelInt(canvas, rect, 8, 0.65f, "565 [nm]", ledA);
    paintLabelInt(canvas, rect, 8, 0.65f, "660 [nm]", ledB);
    paintLabelInt(canvas, rect, 8, 0.65f, "635 [nm]", ledC);
    paintLabelInt(canvas, rect, 8, 0.65f, "760 [nm]", ledD);
}

std::string T4LedData::jsonMembers(JSON& json) const { return ledMembers(json, {ledA, ledB, ledC, ledD}); }

// The same wavelength sits in different fields from one item kind to another: 635 nm is ledC and
// 760 nm is ledD here, but ledB and ledA in TNDVIData. The column name, not the field, tells what
// a reading is, so keep these keys in step with the labels in paint().
void T4LedData::fillValues(TMapValues& values) const
{
    values.get("565 [nm]").setReading(ledA);
    values.get("660 [nm]").setReading(ledB);
    values.get("635 [nm]").setReading(ledC);
    values.get("760 [nm]").setReading(ledD);
}

// The text serves both as painted title and as export column key, so changing it also renames the
// column. All types other than 32 and 33 share "Error ID".
std::string TODData::name() const
{
    switch (type) {
    case 32: return "OD 680 nm";
    case 33: return "OD 720 nm";
    default: return "Error ID";
    }
}

void TODData::compute(TComputeEvent& event)
{
    // od first holds the plain ratio of the background-corrected flash to level, and becomes NaN
    // if level is 0.
    od = quotient(static_cast<double>(std::int64_t(flash) - backg), level);
    // The logarithm is taken only of a positive ratio. NaN fails the comparison too, so zero,
    // negative and undefined ratios all end as NaN. Flash 1100, backg 100 and level 10000 give a
    // ratio of 0.1 and an OD of 1; a ratio above 1 gives a negative OD.
    od = od > 0 ? static_cast<float>(-std::log10(static_cast<double>(od))) : kNaN;
    reportValue(event, "OD", od);
}

void TODData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintCentredFloat(canvas, rect, 16, od, 4);
    paintGap(canvas, rect, 8);
    paintLabelInt(canvas, rect, 8, 0.65f, "Backg", backg);
    paintLabelInt(canvas, rect, 8, 0.65f, "Flash", flash);
    paintLabelInt(canvas, rect, 8, 0.65f, "Level", level);
}

std::string TODData::jsonMembers(JSON& json) const
{
    std::string out = JSON::separator() + json.intPair("Backg", backg);
    out += JSON::separator() + json.intPair("Flash", flash);
    out += JSON::separator() + json.intPair("Level", level);
    return out;
}

void TODData::fillValues(TMapValues& values) const
{
    values.get("Backg").setReading(backg);
    values.get("Flash").setReading(flash);
    values.get("Level").setReading(level);
    // The column is named after the wavelength, whereas compute() reports both kinds under the
    // single name "OD".
    values.get(name()) = TValue(od, 4, true, 0);
}

// ---- nitrogen

const TNTable::DATA* TNData::row() const
{
    // Null means either no table or no entry for this id, and every caller has to handle it. The
    // pointer refers into the table's own entries, so it must not outlive them.
    if (!table)
        return nullptr;
    auto it = table->entries().find(static_cast<std::uint8_t>(id));
    return it == table->entries().end() ? nullptr : &it->second;
}

std::string TNData::name() const
{
    const TNTable::DATA* r = row();
    // Without an entry the name falls back to "N", the name compute() reports under.
    return r ? r->ResultName : "N";
}

void TNData::compute(TComputeEvent& event)
{
    const TNTable::DATA* r = row();
    if (!r) {
        ko::logPrint("Unknown id for N-Table\n");
        n = kNaN;
    } else {
        // The estimate follows a four-parameter logistic curve: k0 and k1 are its two end levels,
        // k2 the midpoint and k3 the steepness. With k0 = 5, k1 = 1, k2 = 0.5, k3 = 2 and ndgi =
        // 0.5, the ratio and power are 1 and n is 1 + 4 / 2 = 3.
        const double k0 = r->Koef[0], k1 = r->Koef[1], k2 = r->Koef[2], k3 = r->Koef[3];
        const double ratio = static_cast<double>(ndgi) / k2;
        double estimate = kNaN;
        // The range test must come before the cast to float below, because converting a double
        // outside the float range is undefined. It also catches a k2 of 0, which makes the ratio
        // infinite or NaN.
        if (std::isfinite(ratio) && std::fabs(ratio) <= FLT_MAX) {
            // The ratio is deliberately rounded to single precision before the power; dropping the
            // inner cast can change the last digits of n.
            const double power = std::pow(static_cast<double>(static_cast<float>(ratio)), k3);
            const double result = k1 + (k0 - k1) / (1 + power);
            // power needs its own test: an infinite power would make the fraction 0 and leave
            // result at a finite k1. A negative ratio with a fractional k3 gives NaN and is
            // rejected here as well.
            if (std::isfinite(power) && std::isfinite(result) && std::fabs(result) <= FLT_MAX)
                estimate = result;
        }
        n = static_cast<float>(estimate);
    }
    reportValue(event, "N", n);
}

void TNData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    const TNTable::DATA* r = row();
    paintGap(canvas, rect, 8);
    // A missing table entry is painted as empty text, so the item can still be drawn with its NDGI
    // value.
    paintCentred(canvas, rect, 8, r ? r->PlantName : std::string());
    paintCentred(canvas, rect, 8, r ? r->PartName : std::string());
    paintGap(canvas, rect, 8);
    paintCentredFloatUnit(canvas, rect, 16, n, 2, "%");
    paintGap(canvas, rect, 8);
    paintLabelFloat(canvas, rect, 8, 0.65f, r ? r->SourceName : std::string(), ndgi, 4);
}

std::string TNData::jsonMembers(JSON& json) const
{
    // Only the inputs are written; n depends on the table and is not part of the JSON.
    return JSON::separator() + json.intPair("id", id) + JSON::separator() + json.floatPair("value", ndgi);
}

void TNData::fillValues(TMapValues& values) const
{
    const TNTable::DATA* r = row();
    values.get("PlantName") = TValue(r ? r->PlantName : std::string(), 1);
    values.get("PlantPart") = TValue(r ? r->PartName : std::string(), 1);
    values.get("NDGI") = TValue(ndgi, 4, false, 0);
    values.get(name()) = TValue(n, 2, true, 0);
}

// ---- sensors

std::string TFloatData::name() const
{
    // The name is also the export column key in fillValues(), so all codes not listed here lead to
    // the same "Error ID" column.
    switch (code) {
    case 20: return "GFP";
    case 48:
        // The literal is split because a C directly after \xB0 would be read as another hex digit
        // of the escape. The degree sign is the single Latin-1 byte, not UTF-8.
        return "Temperature [\xB0"
               "C]";
    case 49: return "Voltage [V]";
    case 50: return "Humidity [%]";
    case 51: return "Pressure [hPa]";
    case 52:
        return "Sample Temperature [\xB0"
               "C]";
    default: return "Error ID";
    }
}

void TFloatData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintCentredFloat(canvas, rect, 16, value, 2);
}

std::string TFloatData::jsonMembers(JSON& json) const { return JSON::separator() + json.floatPair("value", value); }

void TFloatData::fillValues(TMapValues& values) const { values.get(name()) = TValue(value, 2, false, 0); }

} // namespace verdolux
