// Measurement datasets, their items, and the ALAI and PAR reference lists of a document record.
#pragma once

#include "device/Kogps.h"
#include "library/Kobase.h"

#include <map>
#include <string>
#include <vector>

namespace verdolux {

class TVerdoluxRecord16;

// Link from a dataset to its description text, which the document record keeps.
class TDescription : public ko::TBase {
public:
    // raises "TBase::as() -> %s" when the record is no TVerdoluxRecord16
    TDescription(ko::TBase* record, int index);

    std::string text() const;
    void setText(const std::string& text);

    TVerdoluxRecord16* record; // not owned, no reference taken
    int index;
};

class TLuxItem : public ko::TBase {
public:
    virtual std::string name() const = 0;
};

// One stored measurement: its time, its items in record order and its description link.
class TLuxDataset : public ko::TBase {
public:
    // Copies the time; takes over the description (null allowed).
    TLuxDataset(const TVerdoTime* time, TDescription* desc);
    TLuxDataset(const TLuxDataset&) = delete;
    TLuxDataset& operator=(const TLuxDataset&) = delete;
    // Deletes the description and releases every item once.
    ~TLuxDataset() override;

    // Takes over the caller's reference.
    void add(TLuxItem* item);
    bool isEmpty() const { return items.empty(); }
    // the name of the first item, empty without items
    std::string typeName() const;
    // empty, and no change, for a dataset without description
    std::string description() const;
    void setDescription(const std::string& text);

    template <class T> T* findItem() const
    {
        for (TLuxItem* item : items)
            if (item->is<T>())
                return item->as<T>();
        return nullptr;
    }

    TVerdoTime time;
    std::vector<TLuxItem*> items;
    TDescription* desc;
};

// An ALAI reading: measured (record 21) or reference (record 22).
class TALAIData : public TLuxItem {
public:
    // reference reading
    TALAIData(int id, int tid, int angle, int value);
    // measured reading with its reference
    TALAIData(int id, int tid, int angle, int value, float reference);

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
    TPARData(int id, int tid, int value) : id(id), tid(tid), value(value) {}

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

    std::string name() const override { return isReference ? "PAR - ref" : "PAR"; }

    float reference = 0.0f;
    bool isReference;
    float ratio = 0.0f;
};

// The ALAI reference datasets of a record grouped by angle; owns them.
class TALAIref {
public:
    TALAIref() = default;
    TALAIref(const TALAIref&) = delete;
    TALAIref& operator=(const TALAIref&) = delete;
    virtual ~TALAIref();

    // Files the dataset under the angle of its first ALAI item and takes it over; a dataset without
    // one raises "TALAIref::add -> no ALAI item" and stays the caller's.
    void add(TLuxDataset* dataset);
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
    void add(TLuxDataset* dataset);
    void sort();
    // The reference at time t (the list sorted).
    float refValue(TVerdoTime t);

    std::vector<TLuxDataset*> datasets;
};

} // namespace verdolux
