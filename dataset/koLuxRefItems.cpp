// ALAI and PAR items: readings that are shown as a fraction of their reference.
#include "dataset/koLuxData.h"
#include "dataset/koLuxNumbers.h"

namespace verdolux {

// Makes an item that is itself a reference: isReference makes compute, paint, jsonMembers and
// fillValues leave out everything that needs reference or ratio.
TALAIData::TALAIData(int aId, int aTid, int aAngle, int aValue)
    : id(aId), tid(aTid), angle(aAngle), value(aValue), isReference(true)
{
}

// Makes an item measured against aReference. Its ratio is set in compute, which has to run before
// paint or fillValues show it.
TALAIData::TALAIData(int aId, int aTid, int aAngle, int aValue, float aReference)
    : id(aId), tid(aTid), angle(aAngle), value(aValue), reference(aReference), isReference(false)
{
}

TPAR2Data::TPAR2Data(int aId, int aTid, int aValue) : TPARData(aId, aTid, aValue), isReference(true) {}

// The base keeps id, tid and value; only the reference and its flag are held here.
TPAR2Data::TPAR2Data(int aId, int aTid, int aValue, float aReference)
    : TPARData(aId, aTid, aValue), reference(aReference), isReference(false)
{
}

// ---- ALAI

void TALAIData::compute(TComputeEvent& event)
{
    if (isReference)
        return;
    // The ratio is kept as well as reported, because paint and fillValues are const and only read
    // it.
    ratio = numbers::quotient(value, reference);
    reportValue(event, "ALAI", ratio);
}

void TALAIData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintLabelInt(canvas, rect, 8, 0.65f, "Value", value);
    paintLabelInt(canvas, rect, 8, 0.65f, "ID", id);
    paintLabelInt(canvas, rect, 8, 0.65f, "TID", tid);
    paintLabelInt(canvas, rect, 8, 0.65f, "Angle", angle);
    // A reference ends after its labels, so nothing is centred below them; for other items the
    // ratio takes that place.
    if (isReference)
        return;
    paintLabelFloat(canvas, rect, 8, 0.65f, "Refer", reference, 1);
    paintGap(canvas, rect, 8);
    paintCentredFloat(canvas, rect, 16, ratio, 2);
}

// Each pair brings its own leading separator, so the result can only follow a member already
// written. The ratio is not written, only the reference and the value it comes from.
std::string TALAIData::jsonMembers(JSON& json) const
{
    std::string out = JSON::separator() + json.intPair("Ang", angle);
    out += JSON::separator() + json.intPair("ID", id);
    out += JSON::separator() + json.intPair("TID", tid);
    if (!isReference)
        out += JSON::separator() + json.numberPair("Ref", JSON::floatText(reference));
    out += JSON::separator() + json.intPair("value", value);
    return out;
}

void TALAIData::fillValues(TMapValues& values) const
{
    values.get("Ang").setReading(angle);
    values.get("ID").setReading(id);
    values.get("TID").setReading(tid);
    values.get("Intensity").setReading(value);
    if (isReference)
        return;
    values.get("Ref. Intensity") = TValue(reference, 2, true, 1);
    // TPAR2Data::fillValues uses this same key, spelling included, so a change in one place would
    // split the ratio over two names.
    values.get("Transmitance") = TValue(ratio, 2, true, 0);
}

// ---- PAR

void TPARData::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintCentredInt(canvas, rect, 16, value);
}

std::string TPARData::jsonMembers(JSON& json) const { return JSON::separator() + json.intPair("value", value); }

void TPARData::fillValues(TMapValues& values) const { values.get(name()) = TValue(value, 2, false, 0); }

void TPAR2Data::compute(TComputeEvent& event)
{
    if (isReference)
        return;
    ratio = numbers::quotient(value, reference);
    reportValue(event, "PAR", ratio);
}

// Does not build on TPARData::paint, which would centre the raw value; here the value is a label
// and the centre is left to the ratio.
void TPAR2Data::paint(ko::TCanvas& canvas, ko::TRect& rect) const
{
    paintTitle(canvas, rect, name());
    paintLabelInt(canvas, rect, 8, 0.65f, "Value", value);
    paintLabelInt(canvas, rect, 8, 0.65f, "ID", id);
    paintLabelInt(canvas, rect, 8, 0.65f, "TID", tid);
    if (isReference)
        return;
    paintLabelFloat(canvas, rect, 8, 0.65f, "Refer", reference, 1);
    paintGap(canvas, rect, 8);
    paintCentredFloat(canvas, rect, 16, ratio, 2);
}

std::string TPAR2Data::jsonMembers(JSON& json) const
{
    std::string out = JSON::separator() + json.intPair("ID", id);
    out += JSON::separator() + json.intPair("TID", tid);
    if (!isReference)
        out += JSON::separator() + json.numberPair("Ref", JSON::floatText(reference));
    out += JSON::separator() + json.intPair("value", value);
    return out;
}

void TPAR2Data::fillValues(TMapValues& values) const
{
    values.get("ID").setReading(id);
    values.get("TID").setReading(tid);
    // The reading goes under name(), the key the base class uses too, so PAR readings with and
    // without a reference are found alike.
    values.get(name()).setReading(value);
    if (isReference)
        return;
    values.get("PAR - ref") = TValue(reference, 2, true, 1);
    values.get("Transmitance") = TValue(ratio, 2, true, 0);
}

} // namespace verdolux
