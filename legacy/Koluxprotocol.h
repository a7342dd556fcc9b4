// Values of the older document generation (records up to 1.5) and their reference lists.
#pragma once

#include "device/Kogps.h"
#include "device/Kovlprotocol.h"

#include <map>
#include <string>
#include <vector>

namespace verdolux {

// Base of every value of the older generation; owned by exactly one list, deleted through this base.
class TAnyValue {
public:
    // copies the packed time word
    explicit TAnyValue(const TVerdoTime* time) : time(*time) {}
    TAnyValue(const TAnyValue&) = delete;
    TAnyValue& operator=(const TAnyValue&) = delete;
    virtual ~TAnyValue() = default;

    virtual std::string name() const = 0;

    TVerdoTime time;
    int index = 0;
    std::string gps;
    std::string description;
};

class TPARValue : public TAnyValue {
public:
    TPARValue(const TVerdoTime* time, int value) : TAnyValue(time), value(value) {}

    std::string name() const override { return "PAR [uE]"; }

    int value;
};

class TParRefList;

// A PAR reading to be related to a reference (records 65 and 66).
class TPARValue2 : public TPARValue {
public:
    // reference reading: its own value is its reference
    TPARValue2(const TVerdoTime* time, int id, int tid, int value);
    // measured reading: the reference from the list at the reading's time
    TPARValue2(const TVerdoTime* time, int id, int tid, int value, TParRefList& list);

    std::string name() const override { return isReference ? "PAR - ref" : "PAR"; }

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

    std::string name() const override { return isReference ? "ALAI - ref" : "ALAI"; }

    float reference;
    int value;
    bool isReference;
    int id;
    int tid;
    int angle;
};

// Reference ALAI values grouped by angle; owns them.
class TRefList : public std::map<int, std::vector<TALAIValue*>> {
public:
    TRefList() = default;
    TRefList(const TRefList&) = delete;
    TRefList& operator=(const TRefList&) = delete;
    ~TRefList();

    void add(TALAIValue* value) { (*this)[value->angle].push_back(value); }
    // Every angle in ascending second count; an invalid time raises ko::ConvertError.
    void sort();
    // The reference for a reading of the angle at the time (the lists sorted); adds an empty list for a
    // new angle.
    float refValue(const TVerdoTime* time, int angle);
};

// Reference PAR values; owns them.
class TParRefList : public std::vector<TPARValue2*> {
public:
    TParRefList() = default;
    TParRefList(const TParRefList&) = delete;
    TParRefList& operator=(const TParRefList&) = delete;
    ~TParRefList();

    void add(TPARValue2* value) { push_back(value); }
    void sort();
    float refValue(const TVerdoTime* time);
};

// One protocol run of the older generation, linked to the run before it in the same measurement.
class TMeasureValue : public TAnyValue {
public:
    // first part: the time of the current time record
    TMeasureValue(const TVerdoTime* time, TProtocol& protocol);
    // next part: the time of the previous part
    TMeasureValue(TProtocol& protocol, TMeasureValue* previous);

    std::string name() const override { return protocol.name; }

    TMeasureValue* previous = nullptr; // not owned
    TProtocol protocol;
};

} // namespace verdolux
