// Values of the older document generation (records up to 1.5), their reference lists and their grid,
// text, table and JSON forms.
#pragma once

#include "dataset/Kojson.h"
#include "dataset/koLuxData.h"
#include "formula/Koformulalist.h"
#include "library/Kocanvas.h"
#include "library/Kostream.h"
#include "records/Kogps.h"
#include "records/Kontable.h"
#include "records/Kovlprotocol.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace verdolux {

// Column groups of a text line; 0x01 ("Selected Only") belongs to the exporter.
enum : int {
    kSourceData = 0x02,
    kComputedValues = 0x04,
    kGpsColumn = 0x08,
    kDescriptionColumn = 0x10,
};

// The vertical drag offset of the value row shared by the windows of generations 10a to 15, in pixels.
extern int dragShift;

// Draw one labelled row: the label from left + 5 up to the split point, the value from the split point;
// the row is 1.3 text heights high. Only the row's left, top and right edges are used.
void paintValueRow(ko::TCanvas* canvas, ko::TRect row, float split, const std::string& label, int number);
void paintTextRow(ko::TCanvas* canvas, ko::TRect row, float split, const std::string& label, const std::string& text);

// Base of every value of the older generation; owned by exactly one list, deleted through this base.
class TAnyValue {
public:
    // copies the packed time word
    explicit TAnyValue(const TVerdoTime* aTime) : time(*aTime) {}
    TAnyValue(const TAnyValue&) = delete;
    TAnyValue& operator=(const TAnyValue&) = delete;
    virtual ~TAnyValue() = default;

    virtual void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) = 0;
    // one line: time, [GPS], the kind's columns, [description], line feed
    virtual void writeText(ko::TStream& stream, int flags);
    // the whole object: "type" (the name without blanks), then jsonMembers
    virtual std::string toJson(JSON& json);
    virtual std::string name() const = 0;
    // the common members "time", "gps", "description", each after a separator
    virtual std::string jsonMembers(JSON& json);

    std::string timeText() const;
    // "NA" without a position; line feeds as blanks
    std::string gpsText() const;

    TVerdoTime time;
    int index = 0;
    std::string gps;
    std::string description;

protected:
    // the time column and the GPS column under its flag
    void writeHead(ko::TStream& stream, int flags) const;
    // the description column under its flag and the line feed
    void writeTail(ko::TStream& stream, int flags) const;
    // the members "time", "gps" and "description"
    std::string commonMembers(JSON& json) const;
};

class TFoValue : public TAnyValue {
public:
    TFoValue(const TVerdoTime* aTime, int aFlash, int aBackgr) : TAnyValue(aTime), flash(aFlash), backgr(aBackgr) {}

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return "Fo"; }
    std::string jsonMembers(JSON& json) override;

    int fo() const;

    int flash;
    int backgr;
};

class TFtValue : public TAnyValue {
public:
    TFtValue(const TVerdoTime* aTime, int aFlash, int aBackgr) : TAnyValue(aTime), flash(aFlash), backgr(aBackgr) {}

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return "Ft"; }
    std::string jsonMembers(JSON& json) override;

    int ft() const;

    int flash;
    int backgr;
};

class TQYValue : public TAnyValue {
public:
    TQYValue(const TVerdoTime* aTime, int aFoFlash, int aFoBackgr, int aFmFlash, int aFmBackgr)
        : TAnyValue(aTime), foFlash(aFoFlash), foBackgr(aFoBackgr), fmFlash(aFmFlash), fmBackgr(aFmBackgr)
    {
    }

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return "QY"; }
    std::string jsonMembers(JSON& json) override;

    // (Fm - Fo) / Fm in single precision; 0 only when Fm or Fm - Fo is exactly 0
    float qy() const;

    int foFlash;
    int foBackgr;
    int fmFlash;
    int fmBackgr;
};

class TPRIValue : public TAnyValue {
public:
    TPRIValue(const TVerdoTime* aTime, int aLedA, int aLedB) : TAnyValue(aTime), ledA(aLedA), ledB(aLedB) {}

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return "PRI"; }
    std::string jsonMembers(JSON& json) override;

    float index() const;

    int ledA; // 525 nm
    int ledB; // 592 nm
};

class TNDVIValue : public TAnyValue {
public:
    TNDVIValue(const TVerdoTime* aTime, int aLedA, int aLedB) : TAnyValue(aTime), ledA(aLedA), ledB(aLedB) {}

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return "NDVI"; }
    std::string jsonMembers(JSON& json) override;

    float index() const;

    int ledA; // 635 nm
    int ledB; // 760 nm
};

class T4LEDValue : public TAnyValue {
public:
    T4LEDValue(const TVerdoTime* aTime, int aLedA, int aLedB, int aLedC, int aLedD)
        : TAnyValue(aTime), ledA(aLedA), ledB(aLedB), ledC(aLedC), ledD(aLedD)
    {
    }

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return "QLEDX"; }
    std::string jsonMembers(JSON& json) override;

    int ledA; // 565 nm
    int ledB; // 660 nm
    int ledC; // 635 nm
    int ledD; // 760 nm
};

class TODValue : public TAnyValue {
public:
    TODValue(const TVerdoTime* aTime, int aType, int aFlash, int aBackg, int aLevel)
        : TAnyValue(aTime), type(aType), flash(aFlash), backg(aBackg), level(aLevel)
    {
    }

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    // "OD 680 nm" (32), "OD 720 nm" (33), else "Error ID"
    std::string name() const override;
    std::string jsonMembers(JSON& json) override;

    double od() const;

    int type;
    int flash;
    int backg;
    int level;
};

// A nitrogen estimate from a row of the record's calibration table.
class TNValue : public TAnyValue {
public:
    TNValue(const TVerdoTime* aTime, int aId, float aValue, const TNTable* aNTable)
        : TAnyValue(aTime), id(aId), value(aValue), nTable(aNTable)
    {
    }

    // Every operation that needs the row raises "Unknown id for N-Table" when the table lacks it or
    // there is no table.
    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override;
    std::string jsonMembers(JSON& json) override;

    TNTable::DATA row() const;
    // N in percent for the row; NaN where the curve has no value
    static float estimate(const TNTable::DATA& row, float value);

    int id;
    float value;
    const TNTable* nTable; // the record's, not owned; null when the record has none
};

class TTemperatureValue : public TAnyValue {
public:
    TTemperatureValue(const TVerdoTime* aTime, float aValue) : TAnyValue(aTime), value(aValue) {}

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override
    {
        return "Temperature [\xB0"
               "C]";
    }
    std::string jsonMembers(JSON& json) override;

    float value;
};

class TVoltageValue : public TAnyValue {
public:
    TVoltageValue(const TVerdoTime* aTime, float aValue) : TAnyValue(aTime), value(aValue) {}

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return "Voltage [V]"; }
    std::string jsonMembers(JSON& json) override;

    float value;
};

class TGFPValue : public TAnyValue {
public:
    TGFPValue(const TVerdoTime* aTime, float aValue) : TAnyValue(aTime), value(aValue) {}

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return "GFP"; }
    std::string jsonMembers(JSON& json) override;

    float value;
};

class TPARValue : public TAnyValue {
public:
    TPARValue(const TVerdoTime* aTime, int aValue) : TAnyValue(aTime), value(aValue) {}

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return "PAR [uE]"; }
    std::string jsonMembers(JSON& json) override;

    int value;
};

class TBWIValue : public TAnyValue {
public:
    TBWIValue(const TVerdoTime* aTime, int aRisk, int aBwi, int aFo, int aFm)
        : TAnyValue(aTime), risk(aRisk), bwi(aBwi), fo(aFo), fm(aFm)
    {
    }

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return "BWI"; }
    std::string jsonMembers(JSON& json) override;

    static std::string riskText(int risk);
    int fv() const;
    // Fv / Fm; NaN for an Fm of 0
    double qy() const;

    int risk;
    int bwi;
    int fo;
    int fm;
};

class TParRefList;

// A PAR reading to be related to a reference (records 65 and 66).
class TPARValue2 : public TPARValue {
public:
    // reference reading: its own value is its reference
    TPARValue2(const TVerdoTime* time, int id, int tid, int value);
    // measured reading: the reference from the list at the reading's time
    TPARValue2(const TVerdoTime* time, int id, int tid, int value, TParRefList& list);

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    // flag 2: reading, ID, TID, reference; flag 4: the ratio (a reference reading leaves the reading
    // and the ratio empty and puts its own reading under the reference)
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return isReference ? "PAR - ref" : "PAR"; }
    std::string jsonMembers(JSON& json) override;

    // value / reference; NaN for a reference of 0
    double ratio() const;

    float reference;
    bool isReference;
    int id;
    int tid;
};

class TRefList;

// An ALAI reading (records 21 and 22).
class TALAIValue : public TAnyValue {
public:
    // reference reading: ID and TID 0, its own value is its reference
    TALAIValue(const TVerdoTime* time, int angle, int value);
    // measured reading: the reference from the list at the reading's time and angle
    TALAIValue(const TVerdoTime* time, int id, int tid, int angle, int value, TRefList& list);

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    // flag 2: reading, angle, ID, TID; flag 4: reference and ratio (a reference reading leaves the
    // reading and the ratio empty and puts its own reading under the reference)
    void writeText(ko::TStream& stream, int flags) override;
    std::string name() const override { return isReference ? "ALAI - ref" : "ALAI"; }
    std::string jsonMembers(JSON& json) override;

    // value / reference; NaN for a reference of 0
    double ratio() const;

    float reference;
    int value;
    bool isReference;
    int id;
    int tid;
    int angle;
};

// Reference ALAI values grouped by angle.
class TRefList {
public:
    using TValues = std::vector<std::unique_ptr<TALAIValue>>;

    void add(std::unique_ptr<TALAIValue> value);
    // Every angle in ascending second count; an invalid time raises ko::ConvertError.
    void sort();
    // The reference for a reading of the angle at the time (the lists sorted); adds an empty list for a
    // new angle.
    float refValue(const TVerdoTime* time, int angle);

    // the values of an angle; adds an empty list for a new angle
    TValues& operator[](int angle) { return byAngle_[angle]; }
    // the angles listed, and whether one is
    std::size_t size() const { return byAngle_.size(); }
    std::size_t count(int angle) const { return byAngle_.count(angle); }
    bool empty() const { return byAngle_.empty(); }

private:
    std::map<int, TValues> byAngle_;
};

// Reference PAR values.
class TParRefList {
public:
    using TValues = std::vector<std::unique_ptr<TPARValue2>>;

    void add(std::unique_ptr<TPARValue2> value) { values_.push_back(std::move(value)); }
    void sort();
    float refValue(const TVerdoTime* time);

    const TValues& values() const { return values_; }
    bool empty() const { return values_.empty(); }

private:
    TValues values_;
};

// What a value needs of the chart series that shows its curve.
class TCurveSeries {
public:
    virtual void addXY(double x, double y, ko::TColor color) = 0;
    virtual double minY() const = 0;
    virtual double maxY() const = 0;
    virtual ko::TColor seriesColor() const = 0;
    virtual ~TCurveSeries() = default;
};

// One protocol run of the older generation, linked to the run before it in the same measurement. The
// last part of a chain owns the parts before it.
class TMeasureValue : public TAnyValue, public TProtocolPart {
public:
    // the layouts of the current generation's protocol item
    using TMData = TPData::TMData;
    using TNumInfo = TPData::TNumInfo;

    // first part: the time of the current time record
    TMeasureValue(const TVerdoTime* time, TProtocol& protocol);
    // next part: the time of the previous part, which this part takes over
    TMeasureValue(TProtocol& protocol, TMeasureValue* previous);
    // deletes the earlier parts one after the other
    ~TMeasureValue() override;

    void addData(int type, const unsigned char* bytes, int size);
    // Rebuilds the curves of the chain, first part first, with the current generation's curve rules;
    // an unknown command raises and leaves the parts before parsed and this part's points so far.
    void parseData();
    // Computes the chain, first part first; the last part takes the front tree of the queue, the part
    // before it the next one, and so on. Each part sees the exported results of the part before it.
    void calculate(TNumerixQueue& queue);
    void addNumInfo(const std::string& name, const std::string& text, double value, int decimals, bool visible,
                    bool exported);

    void paint(ko::TCanvas* canvas, int left, int top, int right, int bottom) override;
    // a block of lines: name, index, time, [curve], [results], [description]
    void writeText(ko::TStream& stream, int flags) override;
    // the protocol's name up to its first zero byte; empty when it has none
    std::string name() const override { return protocol.name.substr(0, protocol.name.find('\0')); }
    std::string jsonMembers(JSON& json) override;
    // The run as a column of its protocol's table: the rows it fills, and what it puts in a row, into the
    // first column (label, none where it puts nothing there) and into its own (value, empty where nothing).
    int tableRows(int flags) const;
    void tableRow(int row, int flags, std::optional<std::string>& label, std::string& value) const;
    // the curve in seconds for NPQ and LC runs ("[s]"), else in milliseconds ("[ms]")
    void fillSeries(TCurveSeries* target, ko::TColor color, std::string& unit);

    const TProtocol& partProtocol() const override { return protocol; }
    const TProtocolPart* previousPart() const override { return previous; }

    std::vector<TMData> blocks;
    std::vector<TNumInfo> results;
    TMeasureValue* previous = nullptr;
    TProtocol protocol;
    std::vector<int> times;
    std::vector<int> values;
    const void* graphTab = nullptr; // the window's graph tab, not owned
    TCurveSeries* series = nullptr; // not owned

private:
    void calculatePart(const ko::TXmlTree* tree);
};

} // namespace verdolux
