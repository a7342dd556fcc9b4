#include "dataset/koLuxData.h"

#include "dataset/koRefList.h"
#include "device/Kovlrecord.h"

namespace verdolux {

namespace {

TVerdoTime timeOf(const TLuxDataset* d)
{
    return d->time;
}

} // namespace

TDescription::TDescription(ko::TBase* record, int index) : record(record->as<TVerdoluxRecord16>()), index(index) {}

std::string TDescription::text() const
{
    return record->description(index);
}

void TDescription::setText(const std::string& text)
{
    record->setDescription(index, text);
}

TLuxDataset::TLuxDataset(const TVerdoTime* time, TDescription* desc) : time(*time), desc(desc) {}

TLuxDataset::~TLuxDataset()
{
    delete desc;
    for (TLuxItem* item : items)
        item->release();
}

void TLuxDataset::add(TLuxItem* item)
{
    items.push_back(item);
}

std::string TLuxDataset::typeName() const
{
    return items.empty() ? std::string() : items.front()->name();
}

std::string TLuxDataset::description() const
{
    return desc ? desc->text() : std::string();
}

void TLuxDataset::setDescription(const std::string& text)
{
    if (desc)
        desc->setText(text);
}

TALAIData::TALAIData(int id, int tid, int angle, int value)
    : id(id), tid(tid), angle(angle), value(value), isReference(true)
{
}

TALAIData::TALAIData(int id, int tid, int angle, int value, float reference)
    : id(id), tid(tid), angle(angle), value(value), reference(reference), isReference(false)
{
}

TPAR2Data::TPAR2Data(int id, int tid, int value) : TPARData(id, tid, value), isReference(true) {}

TPAR2Data::TPAR2Data(int id, int tid, int value, float reference)
    : TPARData(id, tid, value), reference(reference), isReference(false)
{
}

TALAIref::~TALAIref()
{
    for (auto& [angle, list] : byAngle)
        for (TLuxDataset* d : list)
            delete d;
}

void TALAIref::add(TLuxDataset* dataset)
{
    auto* item = dataset->findItem<TALAIData>();
    if (!item)
        ko::logError("TALAIref::add -> no ALAI item");
    byAngle[item->angle].push_back(dataset);
}

void TALAIref::sort()
{
    for (auto& [angle, list] : byAngle)
        reflist::sortByTime(list, timeOf);
}

float TALAIref::refValue(TVerdoTime t, int angle)
{
    return reflist::refValue(byAngle[angle], t, reflist::Arithmetic::exact, timeOf,
                             [](const TLuxDataset* d) { return d->findItem<TALAIData>()->value; });
}

TPAR2ref::~TPAR2ref()
{
    for (TLuxDataset* d : datasets)
        delete d;
}

void TPAR2ref::add(TLuxDataset* dataset)
{
    if (!dataset->findItem<TPAR2Data>())
        ko::logError("TPAR2ref::add -> no PAR item");
    datasets.push_back(dataset);
}

void TPAR2ref::sort()
{
    reflist::sortByTime(datasets, timeOf);
}

float TPAR2ref::refValue(TVerdoTime t)
{
    return reflist::refValue(datasets, t, reflist::Arithmetic::single, timeOf,
                             [](const TLuxDataset* d) { return d->findItem<TPAR2Data>()->value; });
}

} // namespace verdolux
