#pragma once
// The parse of a document record into datasets, shared by the document window and the tests of hostile files.

#include "dataset/koLuxData.h"

#include <vector>

namespace verdolux {

class TVlData;
class TVerdoluxRecord16;

// the record's GPS track (generation 1.3 and later), else null
TGPSData* gpsTrackOf(TVlData& record);
// Gives the dataset the fix of the track nearest its time (less than kFixTolerance seconds away) unless it
// has a position already.
void fillGPS(TLuxDataset& dataset, TGPSData* track);

// Each time record opens a dataset and the items that follow go into it. A finished dataset gets the nearest
// GPS fix and is computed; its curve goes to the curve closure. What one parse builds stays here until
// taken, so a parse that raises leaves nothing behind.
class TLuxParse {
public:
    using CurveFn = decltype(TComputeEvent::onCurve);

    // record: the document's record, which gives the descriptions, the nitrogen table, the reference lists
    // and the GPS track; firstIndex: the number of datasets the document has already
    TLuxParse(TVlData& record, int firstIndex, CurveFn onCurve);
    ~TLuxParse() = default;
    TLuxParse(const TLuxParse&) = delete;
    TLuxParse& operator=(const TLuxParse&) = delete;

    // Parses the source (the record itself, or a record merged into it); raises what the parser or an
    // unknown PAR or ALAI type raises.
    void run(TVlData& source);
    // the finished datasets, now the caller's
    std::vector<ko::Ref<TLuxDataset>> take();

private:
    void add(ko::Ref<TLuxItem> item);
    void commit();
    TNTable* nTable() const;
    TVerdoluxRecord16& newest() const;

    TVlData& record_;
    TGPSData* track_; // the record's, looked up once
    int firstIndex_;
    TComputeEvent event_; // the curve closure, and each dataset as it is computed
    std::vector<ko::Ref<TLuxDataset>> done_;
    ko::Ref<TLuxDataset> current_;
    TPData* protocol_ = nullptr;
};

} // namespace verdolux
