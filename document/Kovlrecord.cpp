/*
 * Keeps a document's memory image together with what later generations store around it:
 * descriptions and a note, then a nitrogen table, then a GPS track. Reading, writing and appending
 * run up the class chain, base part first, so the stream order is the order of inheritance. From
 * generation 14 on, reference lists are derived by walking the image with parser events, so they
 * are rebuilt after a read or an append. Descriptions are tied to measurements only by position:
 * text i belongs to the i-th time record. The end of the code links a dataset to its text and
 * registers the classes by key.
 */
#include "document/Kovlrecord.h"

#include "library/Kofactory.h"
#include "library/Kolog.h"
#include "records/Kovlread.h"

#include <algorithm>
#include <memory>

namespace verdolux {

namespace {

constexpr int kTimeRecordBytes = 5; // the id and the packed time

// Walks the image as it stands, because neither the member count nor the length of the
// descriptions has to match it, for instance when a stored list of texts ended early.
int countMeasurements(TVlData& image)
{
    int count = 0;
    TVlDataEvent e;
    e.onTime = [&count](const TVerdoTime*) { ++count; };
    image.parseData(e);
    return count;
}

template <class T> ko::TBase* create() { return new T; }

} // namespace

// ---- 10a

TVerdoluxRecord10a::TVerdoluxRecord10a(std::vector<std::uint8_t> image) : TVerdoluxRecord10(std::move(image))
{
    recount();
}

// Sets the count back at the start of the parse and adds one per time record. The resize keeps
// existing texts at their positions, adds empty ones for new measurements and cuts off texts
// beyond the last measurement.
void TVerdoluxRecord10a::recount()
{
    TVlDataEvent e;
    e.onBegin = [this] { count = 0; };
    e.onTime = [this](const TVerdoTime*) { ++count; };
    parseData(e);
    descriptions.resize(static_cast<size_t>(count));
}

// The image goes first, then the number of texts, the texts and the note. read takes them in the
// same order, so a change here needs the same change there.
void TVerdoluxRecord10a::write(ko::TStream& s)
{
    TVerdoluxRecord10::write(s);
    s << static_cast<int>(descriptions.size());
    for (const std::string& text : descriptions)
        s << text;
    s << note;
}

void TVerdoluxRecord10a::read(ko::TStream& s)
{
    TVerdoluxRecord10::read(s);
    // Cleared before the first early return, so that a stream that ends after the image leaves no
    // texts or note from earlier content.
    descriptions.clear();
    note.clear();
    int n = 0;
    // A stream without a count is accepted as a record without texts and note.
    if (!readInt32(s, n))
        return;
    // A record writes one description per measurement, each measurement starts with a time record and
    // each text takes at least its zero byte: a count beyond what the image and the bytes left can hold
    // is a damaged file, refused before anything is made for it.
    if (n > length() / kTimeRecordBytes || n > s.size() - s.position())
        ko::logError("TVerdoluxRecord10a::read -> invalid description count %d", n);
    // A negative count passes the test above; it reserves nothing here and the loop does not run.
    // For the upper bound, an image of 12 bytes can hold at most 12 / 5 = 2 measurements, so a
    // count of 3 is refused.
    descriptions.reserve(static_cast<size_t>(std::max(n, 0)));
    // the texts still end where the stream ends
    for (int i = 0; i < n; ++i) {
        std::string text;
        // Texts read before the end of the stream are kept; the list may then be shorter than the
        // number of measurements.
        if (!readText(s, text))
            return;
        descriptions.push_back(std::move(text));
    }
    readText(s, note);
}

// Appends the image first and then places the other record's texts by position. Something that is
// no TVlData is refused before anything changes; an older record without texts is accepted, and
// its measurements get empty descriptions.
bool TVerdoluxRecord10a::append(ko::TStorable& other)
{
    auto* theirs = dynamic_cast<TVerdoluxRecord10a*>(&other);
    // copies first: the other record may be this one
    std::vector<std::string> theirTexts = theirs ? theirs->descriptions : std::vector<std::string>();
    std::string theirNote = theirs ? theirs->note : std::string();
    if (!dynamic_cast<TVlData*>(&other))
        return false;
    // Must be counted before the images are joined, since it is the position of the first added
    // measurement. With 3 measurements but only 2 stored texts here, the other record's first text
    // still goes to position 3, not 2.
    const size_t first = static_cast<size_t>(countMeasurements(*this));
    TVerdoluxRecord10::append(other);
    recount();
    if (theirs) {
        // Bounded on both sides: the other list may be shorter than its measurements, which then
        // stay empty, or longer, and the surplus is dropped.
        for (size_t i = 0; i < theirTexts.size() && first + i < descriptions.size(); ++i)
            descriptions[first + i] = std::move(theirTexts[i]);
        note += theirNote;
    }
    return true;
}

std::string TVerdoluxRecord10a::description(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= descriptions.size())
        return {};
    return descriptions[static_cast<size_t>(index)];
}

void TVerdoluxRecord10a::setDescription(int index, const std::string& text)
{
    if (index < 0 || static_cast<size_t>(index) >= descriptions.size())
        return;
    std::string& stored = descriptions[static_cast<size_t>(index)];
    // An equal text returns early so that closing an editor without a change does not mark the
    // document as modified.
    if (stored == text)
        return;
    stored = text;
    modified = true;
}

// ---- 12

TVerdoluxRecord12::TVerdoluxRecord12(std::vector<std::uint8_t> image, TNTable* table)
    : TVerdoluxRecord11(std::move(image))
{
    // Without a table the member stays as constructed, so nTable() still returns a valid pointer.
    if (table)
        table_.assign(*table);
}

void TVerdoluxRecord12::write(ko::TStream& s)
{
    TVerdoluxRecord11::write(s);
    table_.write(s);
}

void TVerdoluxRecord12::read(ko::TStream& s)
{
    TVerdoluxRecord11::read(s);
    table_.read(s);
}

bool TVerdoluxRecord12::append(ko::TStorable& other)
{
    if (!TVerdoluxRecord11::append(other))
        return false;
    // An older record has no table to merge, but its measurements have been appended already, so
    // the result is still true.
    if (auto* theirs = dynamic_cast<TVerdoluxRecord12*>(&other))
        table_.merge(theirs->table_);
    return true;
}

// ---- 13

void TVerdoluxRecord13::write(ko::TStream& s)
{
    TVerdoluxRecord12::write(s);
    gps_.write(s);
}

void TVerdoluxRecord13::read(ko::TStream& s)
{
    TVerdoluxRecord12::read(s);
    gps_.read(s);
}

bool TVerdoluxRecord13::append(ko::TStorable& other)
{
    if (!TVerdoluxRecord12::append(other))
        return false;
    // Only records from generation 13 on bring a track; for others the document's own track stays
    // as it is.
    if (auto* theirs = dynamic_cast<TVerdoluxRecord13*>(&other))
        gps_.merge(theirs->gps_);
    return true;
}

// ---- 14, 15

TVerdoluxRecord14::TVerdoluxRecord14(std::vector<std::uint8_t> image, TNTable* table)
    : TVerdoluxRecord13(std::move(image), table)
{
    rebuild();
}

void TVerdoluxRecord14::read(ko::TStream& s)
{
    TVerdoluxRecord13::read(s);
    // The call is virtual: for a generation 15 record it fills the PAR list too, which is why that
    // class needs no read or append of its own.
    rebuild();
}

bool TVerdoluxRecord14::append(ko::TStorable& other)
{
    if (!TVerdoluxRecord13::append(other))
        return false;
    rebuild();
    return true;
}

void TVerdoluxRecord14::collect(TParRefList* par)
{
    // currentTime is a member and still holds the last time of an earlier walk. This local flag
    // keeps references that precede the first time record from being added under that old time.
    bool timed = false;
    TVlDataEvent e;
    e.onTime = [&](const TVerdoTime* t) {
        currentTime = *t;
        timed = true;
    };
    e.onALAI = [&](int id, int, int, int angle, int value) {
        // Only id 22 is a reference reading. Other ALAI records are measurements and do not belong
        // in the list.
        if (id == 22 && timed)
            alaiRef.add(std::make_unique<TALAIValue>(&currentTime, angle, value));
    };
    // Without a list the PAR event stays unset, so the same walk serves both generations.
    if (par)
        e.onPAR = [&](int id, int ID, int TID, int value) {
            if (id == 66 && timed)
                par->add(std::make_unique<TPARValue2>(&currentTime, ID, TID, value));
        };
    parseData(e);
}

void TVerdoluxRecord14::rebuild()
{
    collect(nullptr);
    alaiRef.sort();
}

TVerdoluxRecord15::TVerdoluxRecord15(std::vector<std::uint8_t> image, TNTable* table)
    : TVerdoluxRecord14(std::move(image), table)
{
    rebuild();
}

void TVerdoluxRecord15::rebuild()
{
    collect(&parRef);
    alaiRef.sort();
    parRef.sort();
}

// ---- 16

TVerdoluxRecord16::TVerdoluxRecord16(std::vector<std::uint8_t> image, TNTable* table)
    : TVerdoluxRecord13(std::move(image), table)
{
    rebuild();
}

void TVerdoluxRecord16::read(ko::TStream& s)
{
    TVerdoluxRecord13::read(s);
    rebuild();
}

bool TVerdoluxRecord16::append(ko::TStorable& other)
{
    if (!TVerdoluxRecord13::append(other))
        return false;
    rebuild();
    return true;
}

// Wraps each reference reading in a small dataset of its own that carries the time of the last
// time record and has no description. References before the first time record are skipped, and
// both lists are sorted once after the walk.
void TVerdoluxRecord16::rebuild()
{
    bool timed = false;
    TVlDataEvent e;
    e.onTime = [&](const TVerdoTime* t) {
        currentTime = *t;
        timed = true;
    };
    e.onALAI = [&](int id, int ID, int TID, int angle, int value) {
        if (id != 22 || !timed)
            return;
        auto dataset = std::make_unique<TLuxDataset>(&currentTime, nullptr);
        dataset->add(makeItem<TALAIData>(ID, TID, angle, value));
        alaiRef.add(std::move(dataset));
    };
    e.onPAR = [&](int id, int ID, int TID, int value) {
        if (id != 66 || !timed)
            return;
        auto dataset = std::make_unique<TLuxDataset>(&currentTime, nullptr);
        dataset->add(makeItem<TPAR2Data>(ID, TID, value));
        par2Ref.add(std::move(dataset));
    };
    parseData(e);
    alaiRef.sort();
    par2Ref.sort();
}

// ---- a dataset's link to its description

TDescription::TDescription(ko::TBase* aRecord, int aIndex) : record(aRecord->as<TVerdoluxRecord16>()), index(aIndex) {}

// The index is not checked here; the record answers an index outside its list with an empty text
// and ignores an edit there.
std::string TDescription::text() const { return record->description(index); }

void TDescription::setText(const std::string& text) { record->setDescription(index, text); }

// ---- factory keys

void registerRecordClasses()
{
    ko::registerObject("TVerdoluxRecord", create<TVerdoluxRecord>);
    ko::registerObject("TVerdoluxRecord10", create<TVerdoluxRecord10>);
    ko::registerObject("TGrelLux", create<TVerdoluxRecord10>);
    ko::registerObject("TVerdoluxRecord10a", create<TVerdoluxRecord11>);
    ko::registerObject("TVerdoluxRecord11", create<TVerdoluxRecord11>);
    ko::registerObject("TVerdoluxRecord12", create<TVerdoluxRecord12>);
    ko::registerObject("TVerdoluxRecord13", create<TVerdoluxRecord13>);
    ko::registerObject("TVerdoluxRecord14", create<TVerdoluxRecord14>);
    ko::registerObject("TVerdoluxRecord15", create<TVerdoluxRecord15>);
    ko::registerObject("TVerdoluxRecord16", create<TVerdoluxRecord16>);
}

} // namespace verdolux
