/*
 * Turns the data stream of a record into a list of values and keeps list and record in step when
 * data, descriptions or a GPS track are added. parseRecord gives the source a set of callbacks;
 * they build values and pass them to commit, which files them in the list. A measurement spans
 * several callbacks: it stays in pending while its data arrives, and the next time, single value
 * or end of the stream commits it.
 */
#include "document/Kovaluelist.h"

#include "library/Kolog.h"

#include <cstring>
#include <utility>

namespace verdolux {

TValueList10a::TValueList10a(TVerdoluxRecord10a* aRecord) : record(ko::Ref<TVerdoluxRecord10a>::share(aRecord)) {}

TValueList10a::~TValueList10a()
{
    delete pending;
    for (TAnyValue* value : values)
        delete value;
}

TGPSData* TValueList10a::gpsTrack() const
{
    auto* r13 = dynamic_cast<TVerdoluxRecord13*>(record.get());
    return r13 ? r13->gpsData() : nullptr;
}

std::string TValueList10a::gpsTextFor(TVerdoTime time) const
{
    const TGPSData* track = gpsTrack();
    const TGPSData::DATA* fix = track ? track->findNear(time, kFixTolerance) : nullptr;
    return fix ? fix->latitude.toString() + "\n" + fix->longitude.toString() : std::string();
}

// Takes ownership of the value on every path: it ends up in the list or is deleted. A failing GPS
// lookup deletes it and passes the exception on, while a failing evaluation only drops that
// measurement and lets the parse continue.
void TValueList10a::commit(TAnyValue* value)
{
    try {
        value->gps = gpsTextFor(value->time);
    } catch (...) {
        delete value;
        throw;
    }
    values.push_back(value);
    // Taken after the push, so it counts from 1, while the positions used by setDescriptionAt
    // count from 0.
    value->index = static_cast<int>(values.size());
    value->description = source_ ? source_->description(descriptionIndex++) : std::string();
    if (onCommit)
        onCommit(*value);

    auto* measure = dynamic_cast<TMeasureValue*>(value);
    if (!measure)
        return;
    try {
        measure->parseData();
        TNumerixQueue queue;
        // The queue comes from collectNumerix or, when that returns false, from resolveUnknown;
        // calculate then works on it, so the data must be parsed before.
        if (!TFormulaList::instance()->collectNumerix(measure, queue))
            TFormulaList::instance()->resolveUnknown(measure, queue);
        measure->calculate(queue);
        if (drawCurve)
            drawCurve(*measure, measure->description.empty() ? measure->timeText() : measure->description);
    } catch (const std::exception&) {
        values.pop_back();
        delete measure;
    }
}

void TValueList10a::commitPending()
{
    // Emptied before commit runs: if commit throws after deleting the value, the cleanup in
    // parseRecord finds null and does not delete it twice.
    if (TMeasureValue* value = std::exchange(pending, nullptr))
        commit(value);
}

TVlDataEvent TValueList10a::events(TVerdoluxRecord10a& source)
{
    auto* r12 = dynamic_cast<TVerdoluxRecord12*>(&source);
    auto* r14 = dynamic_cast<TVerdoluxRecord14*>(&source);
    auto* r15 = dynamic_cast<TVerdoluxRecord15*>(&source);
    TRefList& alaiRefs = r14 ? r14->alaiRef : noAlaiRefs_;
    TParRefList& parRefs = r15 ? r15->parRef : noParRefs_;
    const TNTable* nTable = r12 ? r12->nTable() : nullptr;
    // Points to the member, so each callback sees the time set by the latest onTime. The callbacks
    // also refer to lists in the source or in this object, and both must outlive them.
    const TVerdoTime* t = &currentTime;

    TVlDataEvent e;
    e.onBegin = [this] {
        delete std::exchange(pending, nullptr);
        descriptionIndex = 0;
    };
    e.onTime = [this](const TVerdoTime* time) {
        // Closes the open measurement before the time moves on.
        commitPending();
        currentTime = *time;
    };
    e.onFo = [=, this](int flash, int backgr) {
        commitPending();
        commit(new TFoValue(t, flash, backgr));
    };
    e.onFt = [=, this](int flash, int backgr) {
        commitPending();
        commit(new TFtValue(t, flash, backgr));
    };
    e.onQY = [=, this](int a, int b, int c, int d) {
        commitPending();
        commit(new TQYValue(t, a, b, c, d));
    };
    e.onProtocol = [=, this](TProtocol* protocol) {
        // A protocol that follows another does not commit the open measurement: the new one is
        // built from it and takes its place.
        pending = pending ? new TMeasureValue(*protocol, pending) : new TMeasureValue(t, *protocol);
    };
    e.onData = [this](int id, const unsigned char* bytes, int count) {
        if (!pending)
            ko::logError("TVerdoluxForm10::onData  -> unexpected id ID_DATA");
        pending->addData(id, bytes, count);
    };
    e.onPRI = [=, this](int a, int b) {
        commitPending();
        commit(new TPRIValue(t, a, b));
    };
    e.onNDVI = [=, this](int a, int b) {
        commitPending();
        commit(new TNDVIValue(t, a, b));
    };
    e.on4Led = [=, this](int a, int b, int c, int d) {
        commitPending();
        commit(new T4LEDValue(t, a, b, c, d));
    };
    e.onOD = [=, this](int id, int flash, int backg, int level) {
        commitPending();
        commit(new TODValue(t, id, flash, backg, level));
    };
    e.onN = [=, this](int tableId, int word) {
        commitPending();
        float value;
        static_assert(sizeof value == sizeof word);
        // The word carries the bits of a float, not a number to convert: 0x3F800000 becomes 1.0,
        // where a cast would give 1065353216.
        std::memcpy(&value, &word, sizeof value);
        commit(new TNValue(t, tableId, value, nTable));
    };
    e.onFloat = [=, this](int id, float value) {
        commitPending();
        // The casts give the branches one common type, which the conditional operator needs.
        TAnyValue* v = id == 48   ? static_cast<TAnyValue*>(new TTemperatureValue(t, value))
                       : id == 49 ? static_cast<TAnyValue*>(new TVoltageValue(t, value))
                       : id == 20 ? static_cast<TAnyValue*>(new TGFPValue(t, value))
                                  : nullptr;
        if (!v)
            ko::logError("Error in TVerdoluxForm10a::onFloat value == NULL");
        commit(v);
    };
    e.onPAR = [=, this, &parRefs](int id, int ID, int TID, int value) {
        commitPending();
        // Ids 65 and 66 build the same type, but only 65 passes the reference list, which is the
        // empty-handed fallback noParRefs_ unless the source is a TVerdoluxRecord15.
        TAnyValue* v = id == 64   ? static_cast<TAnyValue*>(new TPARValue(t, value))
                       : id == 65 ? static_cast<TAnyValue*>(new TPARValue2(t, ID, TID, value, parRefs))
                       : id == 66 ? static_cast<TAnyValue*>(new TPARValue2(t, ID, TID, value))
                                  : nullptr;
        if (!v)
            ko::logError("Error in TVerdoluxForm10a::onPAR value == NULL");
        commit(v);
    };
    e.onALAI = [=, this, &alaiRefs](int id, int ID, int TID, int angle, int value) {
        commitPending();
        TAnyValue* v = id == 21   ? static_cast<TAnyValue*>(new TALAIValue(t, ID, TID, angle, value, alaiRefs))
                       : id == 22 ? static_cast<TAnyValue*>(new TALAIValue(t, angle, value))
                                  : nullptr;
        if (!v)
            ko::logError("Error in TVerdoluxForm10a::onALAI value == NULL");
        commit(v);
    };
    e.onBWI = [=, this](int risk, int bwi, int fo, int fm) {
        commitPending();
        commit(new TBWIValue(t, risk, bwi, fo, fm));
    };
    e.onEnd = [this] {
        // No later event would close the last measurement, so without this it would be missing
        // from the list.
        commitPending();
        ko::logPrint("Count:%d\n", static_cast<int>(values.size()));
    };
    return e;
}

void TValueList10a::parseRecord(TVerdoluxRecord10a& source)
{
    TVlDataEvent e = events(source);
    // Set only during the parse, because commit takes the descriptions from the source being read,
    // not from the list's own record.
    source_ = &source;
    try {
        source.parseData(e);
    } catch (...) {
        source_ = nullptr;
        delete std::exchange(pending, nullptr);
        throw;
    }
    source_ = nullptr;
}

bool TValueList10a::addData(TVerdoluxRecord10a& other)
{
    const size_t before = values.size();
    try {
        parseRecord(other);
        if (!record->append(other))
            ko::logErrorText("Can not add data");
        return true;
    } catch (const std::exception&) {
        ko::logPrint("Error -> TVerdoluxForm10a::addData parseData\n");
        // Takes back what the failed parse or append left behind: with 12 values before and 5
        // added, the last 5 are deleted and 12 remain.
        while (values.size() > before) {
            delete values.back();
            values.pop_back();
        }
        return false;
    }
}

std::string TValueList10a::descriptionAt(int position) const { return record->description(position); }

void TValueList10a::setDescriptionAt(int position, const std::string& text)
{
    if (position < 0 || position >= static_cast<int>(values.size()))
        return;
    values[static_cast<size_t>(position)]->description = text;
    // Grows the record's descriptions up to this position: with 3 present and position 5 the size
    // becomes 6, and positions 3 and 4 are empty.
    if (position >= static_cast<int>(record->descriptions.size()))
        record->descriptions.resize(static_cast<size_t>(position) + 1);
    record->setDescription(position, text);
}

bool TValueList10a::attachGPS(const TGPSData& track)
{
    TGPSData* target = gpsTrack();
    if (!target)
        return false;
    target->merge(track);
    if (target->empty())
        return true;
    // Every value is looked up again, since the merged track may hold a fix for values that had
    // none.
    for (TAnyValue* value : values)
        value->gps = gpsTextFor(value->time);
    return true;
}

} // namespace verdolux
