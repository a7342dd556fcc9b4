// The value list behind the document window of generations 10a to 15: the record parser's events
// turned into values of the older model, each committed with its position, GPS text and description.
#pragma once

#include "document/Kovlrecord.h"
#include "legacy/Koluxprotocol.h"
#include "library/Kobase.h"

#include <functional>
#include <string>
#include <vector>

namespace verdolux {

class TValueList10a {
public:
    // Keeps a reference on the document record.
    explicit TValueList10a(TVerdoluxRecord10a* record);
    TValueList10a(const TValueList10a&) = delete;
    TValueList10a& operator=(const TValueList10a&) = delete;
    ~TValueList10a();

    // Parses a record (the document's or one to be added) and commits its values after the existing
    // ones; each value takes the description of its measurement from the record parsed. An error of the parser, of an
    // event or of a value ends the parse and passes on; a protocol measurement still pending then is deleted.
    void parseRecord(TVerdoluxRecord10a& source);
    // Parses another record and appends it to the document record. On failure the values this parse
    // committed are deleted again and false is returned; nothing of the other record is appended.
    bool addData(TVerdoluxRecord10a& other);
    // Merges a track into the document's and gives every value its GPS text again; false when the
    // record keeps no track.
    bool attachGPS(const TGPSData& track);

    // The description editor: the record's text at the 0-based position (empty past its list), and the
    // edit of the value there, stored in the record too; the list grows with empty texts to reach the
    // position, so that the edit is kept and saved. Positions without a value change nothing.
    std::string descriptionAt(int position) const;
    void setDescriptionAt(int position, const std::string& text);

    // the position of the fix nearest the time when it lies less than kFixTolerance seconds away: latitude, a line
    // feed, longitude; else empty
    std::string gpsTextFor(TVerdoTime time) const;
    // the record's track from generation 13 on, else null
    TGPSData* gpsTrack() const;

    ko::Ref<TVerdoluxRecord10a> record;
    std::vector<TAnyValue*> values; // owned, in record order
    TVerdoTime currentTime = 0;
    TMeasureValue* pending = nullptr; // owned until committed
    int descriptionIndex = 0;

    // the window's part of a commit: its grid column
    std::function<void(TAnyValue& value)> onCommit;
    // draws a committed protocol measurement's curve; an error drops the value again
    std::function<void(TMeasureValue& value, const std::string& caption)> drawCurve;

private:
    void commit(TAnyValue* value);
    void commitPending();
    TVlDataEvent events(TVerdoluxRecord10a& source);

    // for records older than the generations that keep reference lists: every reference is 1.0
    TRefList noAlaiRefs_;
    TParRefList noParRefs_;
    TVerdoluxRecord10a* source_ = nullptr; // the record being parsed
};

} // namespace verdolux
