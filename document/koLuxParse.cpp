/*
 * Turns the parser's events for a record into datasets. A time record closes the dataset before it
 * and opens the next; the readings that follow are added to the open one, and the end of the parse
 * closes the last. Closing moves the dataset to the finished list, adds a GPS position where one
 * is near in time, and computes it. Descriptions, nitrogen table, reference lists and track come
 * from the document's record, even when another record is parsed, so a merge into the document has
 * to come before the parse.
 */
#include "document/koLuxParse.h"

#include "document/Kovlrecord.h"
#include "library/Kolog.h"
#include "records/Kovldata.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace verdolux {

// Generations 14 to 16 derive from 13, so this one cast covers them as well.
TGPSData* gpsTrackOf(TVlData& record)
{
    auto* r13 = dynamic_cast<TVerdoluxRecord13*>(&record);
    return r13 ? r13->gpsData() : nullptr;
}

void fillGPS(TLuxDataset& dataset, TGPSData* track)
{
    // A position recorded with the measurement itself wins over the track, and the dataset never
    // gets a second one from here.
    if (!track || track->empty() || dataset.findItem<TGPSdata>())
        return;
    if (const TGPSData::DATA* fix = track->findNear(dataset.time, kFixTolerance))
        dataset.add(makeItem<TGPSdata>(fix->longitude, fix->latitude));
}

TLuxParse::TLuxParse(TVlData& record, int firstIndex, CurveFn onCurve)
    : record_(record), track_(gpsTrackOf(record)), firstIndex_(firstIndex)
{
    event_.onCurve = std::move(onCurve);
}

// Leaves the list empty, and run numbers datasets by its length. Numbering would start at
// firstIndex_ again after this call, so take the datasets when parsing is done.
std::vector<ko::Ref<TLuxDataset>> TLuxParse::take() { return std::exchange(done_, {}); }

TNTable* TLuxParse::nTable() const
{
    auto* r12 = dynamic_cast<TVerdoluxRecord12*>(&record_);
    return r12 ? r12->nTable() : nullptr;
}

// raises "TBase::as() -> %s" for an older record, at the first reading that needs a reference list
TVerdoluxRecord16& TLuxParse::newest() const { return *record_.as<TVerdoluxRecord16>(); }

void TLuxParse::add(ko::Ref<TLuxItem> item)
{
    if (!current_) {
        ko::logPrint("TLuxParse: %s before the first time record dropped\n", item->name().c_str());
        return;
    }
    current_->add(std::move(item));
}

// The dataset is moved to the finished list first; the raw pointer stays good because that list
// now owns it. The position is added before compute, so the computation finds the dataset
// complete.
void TLuxParse::commit()
{
    TLuxDataset* dataset = current_.get();
    done_.push_back(std::move(current_));
    fillGPS(*dataset, track_);
    event_.dataset = dataset;
    dataset->compute(event_);
}

void TLuxParse::run(TVlData& source)
{
    TVlDataEvent e;
    // Drops what an earlier run left open when it raised, so that its readings do not mix with
    // this source.
    e.onBegin = [this] {
        current_.reset();
        protocol_ = nullptr;
    };
    e.onTime = [this](const TVerdoTime* time) {
        if (current_)
            commit();
        // Counted after the commit above, so the dataset just closed is included. With firstIndex_
        // 4, the first time record gets 4, and the second finds one finished dataset and gets 5.
        // This number is also the position of the description in the record.
        const int n = firstIndex_ + static_cast<int>(done_.size());
        ko::logPrint("Index: %d\n", n);
        current_.reset(new TLuxDataset(time, std::make_unique<TDescription>(&record_, n)));
    };
    e.onFo = [this](int a, int b) { add(makeItem<TFoData>(a, b)); };
    e.onFt = [this](int a, int b) { add(makeItem<TFtData>(a, b)); };
    e.onQY = [this](int a, int b, int c, int d) { add(makeItem<TQyData>(a, b, c, d)); };
    e.onProtocol = [this](TProtocol* protocol) {
        auto* item = new TPData(*protocol);
        ko::Ref<TLuxItem> made(item);
        // Outside a dataset, add drops the item and it is destroyed with its last reference. The
        // pointer must then be null, or the next data block would be written into a deleted
        // object.
        protocol_ = current_ ? item : nullptr;
        add(std::move(made));
    };
    e.onData = [this](int id, const unsigned char* bytes, int n) {
        if (!protocol_) {
            ko::logPrint("TLuxParse: data block %d before the first protocol record dropped\n", id);
            return;
        }
        protocol_->addData(id, bytes, n);
    };
    e.onPRI = [this](int a, int b) { add(makeItem<TPRIData>(a, b)); };
    e.onNDVI = [this](int a, int b) { add(makeItem<TNDVIData>(a, b)); };
    e.on4Led = [this](int a, int b, int c, int d) { add(makeItem<T4LedData>(a, b, c, d)); };
    e.onOD = [this](int id, int a, int b, int c) { add(makeItem<TODData>(id, a, b, c)); };
    // The parser passes the four bytes of the reading as an integer; bit_cast takes them as a
    // float without converting the number. The table is null for records before generation 12.
    e.onN = [this](int id, int x) { add(makeItem<TNData>(id, std::bit_cast<float>(x), nTable())); };
    e.onFloat = [this](int id, float v) { add(makeItem<TFloatData>(id, v)); };
    e.onPAR = [this](int id, int a, int b, int v) {
        switch (id) {
        case 64: add(makeItem<TPARData>(a, b, v)); break;
        // Id 65 is a reading that needs the reference value at its own time, so an open dataset is
        // required before the lookup, not only in add. Id 66 is the reference itself and carries
        // no reference value.
        case 65:
            if (current_)
                add(makeItem<TPAR2Data>(a, b, v, newest().par2Ref.refValue(current_->time)));
            else
                ko::logPrint("TLuxParse: PAR before the first time record dropped\n");
            break;
        case 66: add(makeItem<TPAR2Data>(a, b, v)); break;
        default: ko::logErrorText("Unknown type for PAR");
        }
    };
    e.onALAI = [this](int id, int a, int b, int c, int v) {
        switch (id) {
        // As with PAR: 21 looks up the reference for the dataset's time and the angle c, and 22 is
        // the reference reading.
        case 21:
            if (current_)
                add(makeItem<TALAIData>(a, b, c, v, newest().alaiRef.refValue(current_->time, c)));
            else
                ko::logPrint("TLuxParse: ALAI before the first time record dropped\n");
            break;
        case 22: add(makeItem<TALAIData>(a, b, c, v)); break;
        default: ko::logErrorText("Unknown type for ALAI");
        }
    };
    e.onBWI = [this](int a, int b, int c, int d) { add(makeItem<TBWIData>(a, b, c, d)); };
    e.onGPS = [this](const TCoordinate* longitude, const TCoordinate* latitude) {
        add(makeItem<TGPSdata>(*longitude, *latitude));
    };
    e.onLight = [this](unsigned char a, std::uint16_t b, unsigned char c, int d) {
        add(makeItem<TLightData>(a, b, c, std::bit_cast<float>(d)));
    };
    // No time record follows the last dataset, so it is closed here.
    e.onEnd = [this] {
        if (current_)
            commit();
    };
    // room for all the readings the record counted: a list of a million would be copied a score of times
    if (auto* counted = dynamic_cast<TVerdoluxRecord10a*>(&source))
        done_.reserve(done_.size() + static_cast<size_t>(std::max(counted->count, 0)));
    source.parseData(e);
}

} // namespace verdolux
