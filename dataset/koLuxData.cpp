/*
 * Runs the work that a dataset spreads over its items and gives those items their common row
 * painters. Painting, computing and exporting walk the items in the order they were added; while
 * painting, one running rectangle passes from item to item, its top moving down and its bottom
 * moving up for a colour box. Reference datasets are filed in owning lists, which must be sorted
 * by time before a reference value is asked of them. The scroll offset and the inversion query are
 * shared by all datasets.
 */
#include "dataset/koLuxData.h"

#include "dataset/koRefList.h"
#include "library/Komath.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace verdolux {

namespace {

TVerdoTime timeOf(const TLuxDataset* d) { return d->time; }

// A static inside the function is built on first use, so the query can be set even while other
// files' statics are being initialised.
std::function<bool()>& invertedQuery()
{
    static std::function<bool()> query;
    return query;
}

int scrollOffset = 0;

const char* const kMarker = " . . . ";

} // namespace

void setInvertedQuery(std::function<bool()> query) { invertedQuery() = std::move(query); }

bool isInverted()
{
    const auto& query = invertedQuery();
    return query && query();
}

int valueScrollOffset() { return scrollOffset; }

void setValueScrollOffset(int pixels) { scrollOffset = std::max(pixels, 0); }

// "%u:%02u:%02u  %u.%u.%u" written without a format: the text export makes two a dataset
std::string timeToString(const TVerdoTime* time)
{
    const TVerdoTime w = *time;
    // The longest text fills all 20 characters and leaves no room for a terminating zero, so the
    // string is built from the two pointers.
    char text[20]; // "31:63:63  31.15.2063" at most
    char* at = text;
    // each field is below 100, the year's after its "20"
    auto put = [&](unsigned field, bool twoDigits, std::string_view after) {
        if (twoDigits || field >= 10)
            *at++ = static_cast<char>('0' + field / 10);
        *at++ = static_cast<char>('0' + field % 10);
        at = std::copy(after.begin(), after.end(), at);
    };
    // From the low bit up the word holds 6 bits of second, 6 of minute, 4 of month, 5 of hour, 5
    // of day and 6 of year since 2000. Hour 9, minute 5, second 7 on day 3 of month 4 in year 24
    // gives "9:05:07  3.4.2024".
    put((w >> 16) & 0x1F, false, ":");
    put((w >> 6) & 0x3F, true, ":");
    put(w & 0x3F, true, "  ");
    put((w >> 21) & 0x1F, false, ".");
    put((w >> 12) & 0x0F, false, ".20");
    put(w >> 26, true, "");
    return std::string(text, at);
}

void reportValue(TComputeEvent& event, const std::string& name, float value)
{
    if (event.onValue)
        event.onValue(event.dataset, name, value);
}

// The time is read through the pointer at once, so it must not be null but need not outlive the
// call.
TLuxDataset::TLuxDataset(const TVerdoTime* aTime, std::unique_ptr<TDescription> aDesc)
    : time(*aTime), desc(std::move(aDesc))
{
}

// The order of adding matters: the first item names the dataset, and rows, JSON members and export
// columns follow the same order.
void TLuxDataset::add(ko::Ref<TLuxItem> item) { items.push_back(std::move(item)); }

std::string TLuxDataset::typeName() const { return items.empty() ? std::string() : items.front()->name(); }

std::string TLuxDataset::description() const { return desc ? desc->text() : std::string(); }

void TLuxDataset::setDescription(const std::string& text)
{
    if (desc)
        desc->setText(text);
}

void TLuxDataset::paint(ko::TCanvas& canvas, const ko::TRect& rect) const
{
    // The items move the edges of this copy, so the caller's rectangle stays as it was.
    ko::TRect running = rect;
    for (const ko::Ref<TLuxItem>& item : items)
        item->paint(canvas, running);
}

int TLuxDataset::contentHeight(ko::TCanvas& canvas, int width) const
{
    constexpr int kOpen = 1 << 24;
    // a scrolled protocol item would leave out the rows scrolled away
    struct Unscrolled {
        // Set to 0 for the measurement and put back by the destructor, also when a painter throws.
        int offset = std::exchange(scrollOffset, 0);
        ~Unscrolled() { scrollOffset = offset; }
    } unscrolled;
    ko::TRect running{0, 0, width, kOpen};
    for (const ko::Ref<TLuxItem>& item : items)
        item->paint(canvas, running);
    // Adds the rows' height to what was taken from the bottom: rows ending at 120 and one colour
    // box of 40 give 160.
    return running.Top + (kOpen - running.Bottom);
}

// The caller must have set event.dataset, since it is not filled in here and reportValue passes it
// on.
void TLuxDataset::compute(TComputeEvent& event)
{
    for (const ko::Ref<TLuxItem>& item : items)
        item->compute(event);
}

std::string TLuxDataset::toJson(JSON& json) const
{
    std::string out = json.beginObject();
    out += json.stringPair("type", JSON::normalizeKey(typeName()));
    out += JSON::separator();
    out += json.ansiStringPair("time", timeToString(&time));
    // No separator is added here because each item puts one before every member of its own.
    for (const ko::Ref<TLuxItem>& item : items)
        out += item->jsonMembers(json);
    out += JSON::separator();
    out += json.ansiStringPair("description", description());
    out += json.endObject();
    return out;
}

// The first request for a name fixes its place among the columns, so the order of these calls is
// the column order. Unlike in the JSON, the type name keeps its blanks here.
void TLuxDataset::fillValues(TMapValues& values) const
{
    values.get("time").setText(timeToString(&time));
    values.get("id").setText(typeName());
    for (const ko::Ref<TLuxItem>& item : items)
        item->fillValues(values);
    values.get("description").setText(description());
}

namespace {

// x of a text of width w centred between left and right, the halving toward zero
int centredX(const ko::TRect& rect, int w) { return rect.Left + (rect.Right - rect.Left - w) / 2; }

} // namespace

// Only the start of a row counts: one that begins a pixel above the bottom is still drawn whole.
// The rectangle is not changed, so further rows in a full cell draw the marker at the same spot
// again.
bool TLuxItem::isCellFull(ko::TCanvas& canvas, const ko::TRect& rect)
{
    if (rect.Top < rect.Bottom)
        return false;
    canvas.setFontSize(8);
    const int w = canvas.textWidth(kMarker);
    const int h = canvas.textHeight(kMarker);
    canvas.textRect({rect.Left, rect.Bottom, rect.Right, rect.Bottom + h}, centredX(rect, w), rect.Bottom, kMarker);
    return true;
}

// Moves down by one text height at that font size and draws nothing. It does not test for a full
// cell; the next row does.
void TLuxItem::paintGap(ko::TCanvas& canvas, ko::TRect& rect, int size)
{
    canvas.setFontSize(size);
    rect.Top += canvas.textHeight(kMarker);
}

void TLuxItem::paintCentred(ko::TCanvas& canvas, ko::TRect& rect, int size, const std::string& text)
{
    if (isCellFull(canvas, rect))
        return;
    // The size must be set before measuring, because width and height depend on the current font.
    canvas.setFontSize(size);
    const int w = canvas.textWidth(text);
    const int h = canvas.textHeight(text);
    canvas.textRect({rect.Left, rect.Top, rect.Right, rect.Top + h}, centredX(rect, w), rect.Top, text);
    rect.Top += h;
}

void TLuxItem::paintCentredInt(ko::TCanvas& canvas, ko::TRect& rect, int size, int value)
{
    paintCentred(canvas, rect, size, ko::intToString(value));
}

void TLuxItem::paintCentredFloat(ko::TCanvas& canvas, ko::TRect& rect, int size, float value, int decimals)
{
    paintCentred(canvas, rect, size, ko::platform::formatFixed(value, decimals));
}

void TLuxItem::paintCentredFloatUnit(ko::TCanvas& canvas, ko::TRect& rect, int size, float value, int decimals,
                                     const std::string& unit)
{
    paintCentred(canvas, rect, size, ko::platform::formatFixed(value, decimals) + " " + unit);
}

void TLuxItem::paintLabelValue(ko::TCanvas& canvas, ko::TRect& rect, int size, float fraction, const std::string& label,
                               const std::string& value)
{
    if (isCellFull(canvas, rect))
        return;
    canvas.setFontSize(size);
    // A fixed sample text gives every row of this size the same height, even when label or value
    // is empty.
    const int h = canvas.textHeight("HH");
    // the single-precision fraction widened: 0.65f of 100 pixels splits at 64
    const int split = static_cast<int>(rect.Left + (static_cast<double>(rect.Right) - rect.Left) * fraction);
    canvas.textRect({rect.Left, rect.Top, split, rect.Top + h}, rect.Left + 8, rect.Top, label);
    canvas.textRect({split, rect.Top, rect.Right, rect.Top + h}, split + 8, rect.Top, value);
    rect.Top += h;
}

void TLuxItem::paintLabelInt(ko::TCanvas& canvas, ko::TRect& rect, int size, float fraction, const std::string& label,
                             int value)
{
    paintLabelValue(canvas, rect, size, fraction, label, ko::intToString(value));
}

void TLuxItem::paintLabelFloat(ko::TCanvas& canvas, ko::TRect& rect, int size, float fraction, const std::string& label,
                               float value, int decimals)
{
    paintLabelValue(canvas, rect, size, fraction, label, ko::platform::formatFixed(value, decimals));
}

// With room left the marker is an ordinary row and moves the top down; in a full cell isCellFull
// draws it below the bottom.
void TLuxItem::paintMoreMarker(ko::TCanvas& canvas, ko::TRect& rect) { paintCentred(canvas, rect, 8, kMarker); }

void TLuxItem::paintTitle(ko::TCanvas& canvas, ko::TRect& rect, const std::string& title)
{
    paintGap(canvas, rect, 8);
    paintCentred(canvas, rect, 10, title);
    paintGap(canvas, rect, 4);
}

// The bare call shows that deflateRect shrinks its argument in place, so the two frames and the
// fill nest inside each other. With the bottom at 300 the box lies within 280 to 300 and later
// rows stop at 260. The brush colour is restored for the painters that follow.
void TLuxItem::paintColourBox(ko::TCanvas& canvas, ko::TRect& rect, ko::TColor colour)
{
    ko::TRect box = rect;
    box.Top = rect.Bottom - 20;
    ko::deflateRect(box);
    const ko::TColor saved = canvas.brushColor();
    canvas.setBrushColor(ko::clBlack);
    canvas.frameRect(ko::deflateRect(box));
    canvas.frameRect(ko::deflateRect(box));
    canvas.setBrushColor(colour);
    canvas.fillRect(ko::deflateRect(box));
    canvas.setBrushColor(saved);
    rect.Bottom -= 40;
}

// The lists hold plain pointers, so the datasets are deleted here; pointers taken from them end
// with this object.
TALAIref::~TALAIref()
{
    for (auto& [angle, list] : byAngle)
        for (TLuxDataset* d : list)
            delete d;
}

void TALAIref::add(std::unique_ptr<TLuxDataset>&& dataset)
{
    auto* item = dataset->findItem<TALAIData>();
    if (!item)
        ko::logError("TALAIref::add -> no ALAI item");
    // The pointer is released only after push_back has succeeded, so if that throws, the caller's
    // unique_ptr still owns the dataset.
    byAngle[item->angle].push_back(dataset.get());
    static_cast<void>(dataset.release()); // filed: the destructor deletes it
}

void TALAIref::sort()
{
    for (auto& [angle, list] : byAngle)
        reflist::sortByTime(list, timeOf);
}

// The reading is taken without a null test because add refuses datasets that have no ALAI item.
// Looking up a new angle stores an empty list, which is why the method cannot be const.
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

void TPAR2ref::add(std::unique_ptr<TLuxDataset>&& dataset)
{
    // A plain TPARData does not qualify, since refValue reads the value from a TPAR2Data.
    if (!dataset->findItem<TPAR2Data>())
        ko::logError("TPAR2ref::add -> no PAR item");
    datasets.push_back(dataset.get());
    static_cast<void>(dataset.release()); // filed: the destructor deletes it
}

void TPAR2ref::sort() { reflist::sortByTime(datasets, timeOf); }

// Uses single arithmetic where the ALAI list uses exact, so the two calls are not interchangeable.
float TPAR2ref::refValue(TVerdoTime t)
{
    return reflist::refValue(datasets, t, reflist::Arithmetic::single, timeOf,
                             [](const TLuxDataset* d) { return d->findItem<TPAR2Data>()->value; });
}

} // namespace verdolux
