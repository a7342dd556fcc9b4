// Measurement datasets, their typed items, and the ALAI and PAR reference lists of a document record.
#pragma once

#include "dataset/Kocsvexport.h"
#include "dataset/Kojson.h"
#include "library/Kobase.h"
#include "library/Kocanvas.h"
#include "library/Kopool.h"
#include "records/Kogps.h"
#include "records/Kontable.h"
#include "records/Kovlprotocol.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ko {
class TXmlNode;
}

namespace verdolux {

class TVerdoluxRecord16;
class TLuxDataset;

// The "Inverted" setting, asked for every sampled value of a protocol run. The shell hands in its
// settings window's answer; unset, samples are not inverted.
void setInvertedQuery(std::function<bool()> query);
bool isInverted();

// The vertical scroll offset, in pixels, of the value rows of every document window; never below 0.
// GUI thread only.
int valueScrollOffset();
void setValueScrollOffset(int pixels);

// "%d:%02d:%02d  %d.%d.%d": hour, minute, second, day, month, year; no field is checked.
std::string timeToString(const TVerdoTime* time);

// What compute hands its results to.
struct TComputeEvent {
    TLuxDataset* dataset = nullptr;
    // a measured curve: times in microseconds and sample values
    std::function<void(TLuxDataset*, const std::vector<int>& times, const std::vector<int>& values)> onCurve;
    std::function<void(TLuxDataset*, const std::string& name, float value)> onValue;
};

// Calls onValue when it is set.
void reportValue(TComputeEvent& event, const std::string& name, float value);

// Link from a dataset to its description text, which the document record keeps. Its operations need the
// current record generation, which holds reference lists of this layer: they are defined with it, in
// document/Kovlrecord.cpp.
class TDescription : public ko::TBase, public ko::TSmallObject {
public:
    // raises "TBase::as() -> %s" when the record is no TVerdoluxRecord16
    TDescription(ko::TBase* record, int index);

    std::string text() const;
    void setText(const std::string& text);

    TVerdoluxRecord16* record; // not owned, no reference taken
    int index;
};

// One typed item of a dataset. paint draws the item's rows from rect.Top down and leaves rect.Top
// below them.
class TLuxItem : public ko::TBase, public ko::TSmallObject {
public:
    virtual void paint(ko::TCanvas& canvas, ko::TRect& rect) const = 0;
    virtual void compute(TComputeEvent& event) = 0;
    // every member preceded by the separator
    virtual std::string jsonMembers(JSON& json) const = 0;
    virtual void fillValues(TMapValues& values) const = 0;
    virtual std::string name() const = 0;

protected:
    // Row painters. A row that starts at or below rect.Bottom draws the marker " . . . " just below
    // the bottom instead.
    static void paintGap(ko::TCanvas& canvas, ko::TRect& rect, int size);
    static void paintCentred(ko::TCanvas& canvas, ko::TRect& rect, int size, const std::string& text);
    static void paintCentredInt(ko::TCanvas& canvas, ko::TRect& rect, int size, int value);
    static void paintCentredFloat(ko::TCanvas& canvas, ko::TRect& rect, int size, float value, int decimals);
    static void paintCentredFloatUnit(ko::TCanvas& canvas, ko::TRect& rect, int size, float value, int decimals,
                                      const std::string& unit);
    // label left, value right of the split at that fraction of the width
    static void paintLabelValue(ko::TCanvas& canvas, ko::TRect& rect, int size, float fraction,
                                const std::string& label, const std::string& value);
    static void paintLabelInt(ko::TCanvas& canvas, ko::TRect& rect, int size, float fraction, const std::string& label,
                              int value);
    static void paintLabelFloat(ko::TCanvas& canvas, ko::TRect& rect, int size, float fraction,
                                const std::string& label, float value, int decimals);
    static void paintMoreMarker(ko::TCanvas& canvas, ko::TRect& rect);
    // the head most kinds start with: a gap of 8, the title centred at size 10, a gap of 4
    static void paintTitle(ko::TCanvas& canvas, ko::TRect& rect, const std::string& title);
    // a framed box of that colour at the cell bottom; later rows stop 40 pixels higher
    static void paintColourBox(ko::TCanvas& canvas, ko::TRect& rect, ko::TColor colour);
    // draws the marker and answers true when rect.Top has reached rect.Bottom
    static bool isCellFull(ko::TCanvas& canvas, const ko::TRect& rect);
};

// One stored measurement: its time, its items in record order and its description link.
class TLuxDataset : public ko::TBase, public ko::TSmallObject {
public:
    // Copies the time; the description may be null.
    TLuxDataset(const TVerdoTime* time, std::unique_ptr<TDescription> desc);
    TLuxDataset(const TLuxDataset&) = delete;
    TLuxDataset& operator=(const TLuxDataset&) = delete;
    ~TLuxDataset() override = default;

    void add(ko::Ref<TLuxItem> item);
    bool isEmpty() const { return items.empty(); }
    // the name of the first item, empty without items
    std::string typeName() const;
    // empty, and no change, for a dataset without description
    std::string description() const;
    void setDescription(const std::string& text);

    // every item into a copy of rect, each starting where the one before stopped
    void paint(ko::TCanvas& canvas, const ko::TRect& rect) const;
    // The height of a cell of that width that shows every row of every item, unscrolled: the items
    // painted on canvas into a cell without bottom, with the bands the painters keep at the bottom. For a
    // canvas that measures and draws nothing.
    int contentHeight(ko::TCanvas& canvas, int width) const;
    void compute(TComputeEvent& event);
    // the dataset as one JSON object: "type", "time", the items' members, "description"
    std::string toJson(JSON& json) const;
    // "time", "id", the items' columns, "description"
    void fillValues(TMapValues& values) const;

    template <class T> T* findItem() const
    {
        for (const ko::Ref<TLuxItem>& item : items)
            if (item->is<T>())
                return item->as<T>();
        return nullptr;
    }

    TVerdoTime time;
    std::vector<ko::Ref<TLuxItem>, ko::TSmallAllocator<ko::Ref<TLuxItem>>> items;
    std::unique_ptr<TDescription> desc;
};

// A new item, its one reference the caller's.
template <class T, class... Args> ko::Ref<TLuxItem> makeItem(Args&&... args)
{
    return ko::Ref<TLuxItem>(new T(std::forward<Args>(args)...));
}

// Fluorescence levels: each reading a flash level and a background level.
// A level measured as a flash reading less its background: Fo and Ft.
class TFlashLevelData : public TLuxItem {
public:
    TFlashLevelData(int aFlash, int aBackgr) : flash(aFlash), backgr(aBackgr) {}

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent& event) override;
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;

    int flash;
    int backgr;
    int level = 0;
};

class TFoData : public TFlashLevelData {
public:
    using TFlashLevelData::TFlashLevelData;
    std::string name() const override { return "Fo"; }
};

class TFtData : public TFlashLevelData {
public:
    using TFlashLevelData::TFlashLevelData;
    std::string name() const override { return "Ft"; }
};

// Quantum yield of an Fo and an Fm measurement; never negative.
class TQyData : public TLuxItem {
public:
    TQyData(int aFoFlash, int aFoBackgr, int aFmFlash, int aFmBackgr)
        : foFlash(aFoFlash), foBackgr(aFoBackgr), fmFlash(aFmFlash), fmBackgr(aFmBackgr)
    {
    }

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent& event) override;
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override { return "Qy"; }

    int foFlash;
    int foBackgr;
    int fmFlash;
    int fmBackgr;
    float qy = 0.0f;
};

// One protocol run: its program, its raw data blocks, the curve built from them and the parameters
// its formulas give.
class TPData : public TLuxItem {
public:
    struct TMData {
        int type; // record id of the data record
        std::vector<unsigned char> bytes;
    };
    struct TNumInfo {
        std::string name; // left side of the formula
        std::string text; // the whole formula line
        double value;
        bool visible;
        bool exported;
        int decimals;
    };

    explicit TPData(const TProtocol& aProtocol) : protocol(aProtocol) {}

    void addData(int type, const unsigned char* bytes, int size);

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    // builds the curve, hands it to onCurve, then evaluates the catalogue's formulas for the protocol
    void compute(TComputeEvent& event) override;
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    // the protocol's name up to its first zero byte, "UNKNOWN" when empty
    std::string name() const override;

    // Appends the curve that the program and the blocks describe. Raises for an unknown command and,
    // with "TPData::parseData() -> curve too long", for a time beyond the int range.
    void parseData();
    // Rebuilds the results from the formulas of the tree (null: none) over the curve.
    void calculate(TComputeEvent& event, const ko::TXmlNode* formulas);

    std::vector<TMData> blocks;
    std::vector<TNumInfo> results;
    TProtocol protocol;
    std::vector<int> times;
    std::vector<int> values;
    ko::TColor colour = 0xFF0000; // blue

private:
    // the next sample of the block at the position, which moves on; false when the block ends first
    static bool readSample(const TMData& block, size_t& position, int& sample);
};

// Reflectance indices and optical densities.
class TPRIData : public TLuxItem {
public:
    TPRIData(int aLedA, int aLedB) : ledA(aLedA), ledB(aLedB) {}

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent& event) override;
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override { return "PRI"; }

    int ledA; // 525 nm
    int ledB; // 592 nm
    float pri = 0.0f;
};

class TNDVIData : public TLuxItem {
public:
    TNDVIData(int aLedA, int aLedB) : ledA(aLedA), ledB(aLedB) {}

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent& event) override;
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override { return "NDVI"; }

    int ledA; // 760 nm
    int ledB; // 635 nm
    float ndvi = 0.0f;
};

class T4LedData : public TLuxItem {
public:
    T4LedData(int aLedA, int aLedB, int aLedC, int aLedD) : ledA(aLedA), ledB(aLedB), ledC(aLedC), ledD(aLedD) {}

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent&) override {}
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override { return "QLEDX"; }

    int ledA; // 565 nm
    int ledB; // 660 nm
    int ledC; // 635 nm
    int ledD; // 760 nm
};

class TODData : public TLuxItem {
public:
    TODData(int aType, int aFlash, int aBackg, int aLevel) : type(aType), flash(aFlash), backg(aBackg), level(aLevel) {}

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent& event) override;
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override;

    int type; // record id: 32 for 680 nm, 33 for 720 nm
    int flash;
    int backg;
    int level;
    float od = 0.0f;
};

// A nitrogen estimate from an NDGI reading and the calibration row of its table id. A missing row
// gives NaN and neutral texts.
class TNData : public TLuxItem {
public:
    // ndgi: the record's 4-byte word taken as the bits of a single-precision float
    TNData(int aId, float aNdgi, const TNTable* aTable) : id(aId), ndgi(aNdgi), table(aTable) {}

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent& event) override;
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    // the row's result name, "N" without a row
    std::string name() const override;

    int id;
    float ndgi;
    const TNTable* table; // the record's table, not owned
    float n = 0.0f;

private:
    const TNTable::DATA* row() const;
};

// A typed sensor value; the record id names the sensor.
class TFloatData : public TLuxItem {
public:
    TFloatData(int aCode, float aValue) : code(aCode), value(aValue) {}

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent&) override {}
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override;

    int code;
    float value;
};

// An ALAI reading: measured (record 21) or reference (record 22).
class TALAIData : public TLuxItem {
public:
    // reference reading
    TALAIData(int id, int tid, int angle, int value);
    // measured reading with its reference
    TALAIData(int id, int tid, int angle, int value, float reference);

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent& event) override;
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override { return isReference ? "ALAI - ref" : "ALAI"; }

    int id;
    int tid;
    int angle;
    int value;
    float reference = 0.0f;
    bool isReference;
    float ratio = 0.0f;
};

// A plain PAR reading (record 64).
class TPARData : public TLuxItem {
public:
    TPARData(int aId, int aTid, int aValue) : id(aId), tid(aTid), value(aValue) {}

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent&) override {}
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override { return "PAR"; }

    int id;
    int tid;
    int value;
};

// A PAR reading to be related to a reference: measured (record 65) or reference (record 66).
class TPAR2Data : public TPARData {
public:
    // reference reading
    TPAR2Data(int id, int tid, int value);
    // measured reading with its reference
    TPAR2Data(int id, int tid, int value, float reference);

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent& event) override;
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override { return isReference ? "PAR - ref" : "PAR"; }

    float reference = 0.0f;
    bool isReference;
    float ratio = 0.0f;
};

class TBWIData : public TLuxItem {
public:
    TBWIData(int aRisk, int aBwi, int aFo, int aFm) : risk(aRisk), bwi(aBwi), fo(aFo), fm(aFm) {}

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent& event) override;
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override { return "BWI"; }

    int risk; // 1 low, 2 high, 3 fail
    int bwi;
    int fo;
    int fm;
    int fv = 0;
    float qy = 0.0f;
};

// "LOW", "HIGH", "FAIL", else "UNKNOWN"
std::string riskText(const TBWIData& item);

class TGPSdata : public TLuxItem {
public:
    TGPSdata(const TCoordinate& aLongitude, const TCoordinate& aLatitude) : longitude(aLongitude), latitude(aLatitude)
    {
    }

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent&) override {}
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override { return "GPS"; }

    // latitude, a blank, longitude
    std::string positionText() const;

    TCoordinate longitude;
    TCoordinate latitude;
};

// The setting of one light source of a measurement.
class TLightData : public TLuxItem {
public:
    // intensity: the record's 4-byte word taken as the bits of a single-precision float
    TLightData(std::uint8_t aType, std::uint16_t aWavelength, std::uint8_t aPercent, float aIntensity)
        : type(aType), wavelength(aWavelength), percent(aPercent), intensity(aIntensity)
    {
    }

    void paint(ko::TCanvas& canvas, ko::TRect& rect) const override;
    void compute(TComputeEvent&) override {}
    std::string jsonMembers(JSON& json) const override;
    void fillValues(TMapValues& values) const override;
    std::string name() const override { return "Light"; }

    std::uint8_t type;
    std::uint16_t wavelength; // nm
    std::uint8_t percent;
    float intensity; // uE
};

// "FLASH", "SUPER", "ACTINIC"; "UNKNOWN" for a type outside the table
std::string lightTypeName(const TLightData& item);

// The ALAI reference datasets of a record grouped by angle; owns them.
class TALAIref {
public:
    TALAIref() = default;
    TALAIref(const TALAIref&) = delete;
    TALAIref& operator=(const TALAIref&) = delete;
    virtual ~TALAIref();

    // Files the dataset under the angle of its first ALAI item and takes it over; a dataset without
    // one raises "TALAIref::add -> no ALAI item" and stays the caller's.
    void add(std::unique_ptr<TLuxDataset>&& dataset);
    // Every angle's list in ascending calendar time; an invalid time raises ko::ConvertError.
    void sort();
    // The reference for a reading of the angle at time t (the lists sorted); adds an empty list for a
    // new angle.
    float refValue(TVerdoTime t, int angle);

    std::map<int, std::vector<TLuxDataset*>> byAngle;
};

// The PAR reference datasets of a record; owns them.
class TPAR2ref {
public:
    TPAR2ref() = default;
    TPAR2ref(const TPAR2ref&) = delete;
    TPAR2ref& operator=(const TPAR2ref&) = delete;
    virtual ~TPAR2ref();

    // Takes the dataset over; one without a TPAR2Data raises "TPAR2ref::add -> no PAR item" and stays
    // the caller's.
    void add(std::unique_ptr<TLuxDataset>&& dataset);
    void sort();
    // The reference at time t (the list sorted).
    float refValue(TVerdoTime t);

    std::vector<TLuxDataset*> datasets;
};

} // namespace verdolux
