#include "legacy/Koluxprotocol.h"

#include "dataset/koRefList.h"

namespace verdolux {

namespace {

template <class T> TVerdoTime timeOf(const T* v)
{
    return v->time;
}

template <class T> int valueOf(const T* v)
{
    return v->value;
}

} // namespace

TPARValue2::TPARValue2(const TVerdoTime* time, int id, int tid, int value)
    : TPARValue(time, value), reference(static_cast<float>(value)), isReference(true), id(id), tid(tid)
{
}

TPARValue2::TPARValue2(const TVerdoTime* time, int id, int tid, int value, TParRefList& list)
    : TPARValue(time, value), reference(list.refValue(time)), isReference(false), id(id), tid(tid)
{
}

TALAIValue::TALAIValue(const TVerdoTime* time, int angle, int value)
    : TAnyValue(time), reference(static_cast<float>(value)), value(value), isReference(true), id(0), tid(0),
      angle(angle)
{
}

TALAIValue::TALAIValue(const TVerdoTime* time, int id, int tid, int angle, int value, TRefList& list)
    : TAnyValue(time), reference(list.refValue(time, angle)), value(value), isReference(false), id(id), tid(tid),
      angle(angle)
{
}

TRefList::~TRefList()
{
    for (auto& [angle, list] : *this)
        for (TALAIValue* v : list)
            delete v;
}

void TRefList::sort()
{
    for (auto& [angle, list] : *this)
        reflist::sortByTime(list, timeOf<TALAIValue>);
}

float TRefList::refValue(const TVerdoTime* time, int angle)
{
    return reflist::refValue((*this)[angle], *time, reflist::Arithmetic::single, timeOf<TALAIValue>,
                             valueOf<TALAIValue>);
}

TParRefList::~TParRefList()
{
    for (TPARValue2* v : *this)
        delete v;
}

void TParRefList::sort()
{
    reflist::sortByTime(*this, timeOf<TPARValue2>);
}

float TParRefList::refValue(const TVerdoTime* time)
{
    return reflist::refValue(*this, *time, reflist::Arithmetic::single, timeOf<TPARValue2>, valueOf<TPARValue2>);
}

TMeasureValue::TMeasureValue(const TVerdoTime* time, TProtocol& protocol) : TAnyValue(time)
{
    this->protocol.assign(protocol);
}

TMeasureValue::TMeasureValue(TProtocol& protocol, TMeasureValue* previous)
    : TAnyValue(&previous->time), previous(previous)
{
    this->protocol.assign(protocol);
}

} // namespace verdolux
