// BWI, GPS and light items.
#include "dataset/koLuxData.h"
#include "dataset/koLuxNumbers.h"

namespace verdolux {

// ---- BWI

std::string riskText(const TBWIData& item)
{
    // Painting, JSON and export all take their wording from here, so they agree. Codes outside 1
    // to 3, including 0, read "UNKNOWN".
    switch (item.risk) {
    case 1: return "LOW";
    case 2: return "HIGH";
    case 3: return "FAIL";
    default: return "UNKNOWN";
    }
}

void TBWIData::compute(TComputeEvent& event)
{
    // fv has to be set before qy, which divides it by fm. With fo 400 and fm 2000, fv is 1600 and
    // qy 0.8.
    fv = numbers::wrapDiff(fm, fo);
    // Unlike TQyData, a negative rise is kept: fo 500 and fm 400 give -0.25. An fm of 0 gives NaN.
    qy = numbers::quotient(fv, fm);
    reportValue(event, "Fv", static_cast<float>(fv));
    reportValue(event, "Qy", qy);
}

void TBWIData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintLabelInt(canvas, rect, 8, 0.65f, "bwi", bwi);
    paintLabelInt(canvas, rect, 8, 0.65f, "Fo", fo);
    paintLabelInt(canvas, rect, 8, 0.65f, "Fm", fm);
    paintLabelInt(canvas, rect, 8, 0.65f, "Fv", fv);
    paintLabelFloat(canvas, rect, 8, 0.65f, "Qy", qy, 2);
    paintGap(canvas, rect, 8);
    paintCentred(canvas, rect, 16, riskText(*this));
}

std::string TBWIData::jsonMembers(JSON& json) const
{
    // Fv and Qy are not written, as both follow from Fo and Fm.
    std::string out = JSON::separator() + json.intPair("bwi", bwi);
    out += JSON::separator() + json.intPair("Fo", fo);
    out += JSON::separator() + json.intPair("Fm", fm);
    out += JSON::separator() + json.ansiStringPair("risk", riskText(*this));
    return out;
}

void TBWIData::fillValues(TMapValues& values) const
{
    values.get("bwi").setReading(bwi);
    values.get("Fo").setReading(fo);
    values.get("Fm").setReading(fm);
    values.get("Qy") = TValue(qy, 2, true, 1);
    values.get("risk") = TValue(riskText(*this), 0);
}

// ---- GPS

std::string TGPSdata::positionText() const { return latitude.toString() + " " + longitude.toString(); }

void TGPSdata::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintCentred(canvas, rect, 8, latitude.toString());
    paintCentred(canvas, rect, 8, longitude.toString());
}

std::string TGPSdata::jsonMembers(JSON& json) const
{
    // Both coordinates go out as one string with a space between them, the same text fillValues()
    // puts in its single column; only paint() sets them on separate lines.
    return JSON::separator() + json.stringPair("gps", positionText());
}

void TGPSdata::fillValues(TMapValues& values) const { values.get(name()) = TValue(positionText(), 1); }

// ---- light

std::string lightTypeName(const TLightData& item)
{
    static const char* const names[] = {"FLASH", "SUPER", "ACTINIC"};
    // Types 0 to 2 index the table and anything beyond reads "UNKNOWN". The limit comes from the
    // array itself, so a name added at the end is picked up without changing the test.
    return item.type < std::size(names) ? names[item.type] : "UNKNOWN";
}

void TLightData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    // The title is the kind of light, not name() as in the other items here.
    paintTitle(canvas, rect, lightTypeName(*this));
    paintLabelInt(canvas, rect, 8, 0.5f, "[nm]", wavelength);
    paintLabelInt(canvas, rect, 8, 0.5f, "[%]", percent);
    paintLabelFloat(canvas, rect, 8, 0.5f, "[uE]", intensity, 2);
}

std::string TLightData::jsonMembers(JSON& json) const
{
    std::string out = JSON::separator() + json.stringPair("Type", lightTypeName(*this));
    out += JSON::separator() + json.intPair("Wavelength", wavelength);
    out += JSON::separator() + json.intPair("Percent", percent);
    out += JSON::separator() + json.floatPair("Intensity", intensity);
    return out;
}

void TLightData::fillValues(TMapValues& values) const
{
    // The kind becomes a prefix of each column, for example "FLASH-Wavelength [nm]", which keeps
    // the readings of different light kinds in separate columns.
    const std::string kind = lightTypeName(*this);
    values.get(kind + "-Wavelength [nm]") = TValue(wavelength, 2, false, 1);
    values.get(kind + "-Percent [%]") = TValue(percent, 2, false, 1);
    values.get(kind + "-Intensity [uE]") = TValue(intensity, 2, false, 1);
}

} // namespace verdolux
