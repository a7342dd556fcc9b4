/*
 * Implements the measured values that paint themselves into a cell, write themselves as
 * tab-separated text and give their JSON members. In text, the time and position come first, then
 * the kind's source and computed columns as the flags ask, then the description and the line end.
 * The JSON members and several indices come from the current generation's data classes. PAR and
 * ALAI readings fix their reference when they are constructed, so later additions to the reference
 * list do not reach them. A protocol measurement is a chain of parts linked by previous: blocks
 * are added, parsed into points, and then evaluated by formulas, oldest part first.
 */
#include "legacy/Koluxprotocol.h"

#include "dataset/koLuxNumbers.h"
#include "dataset/koProtocolRun.h"
#include "dataset/koRefList.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "platform/Numbers.h"

#include <cmath>
#include <limits>

namespace verdolux {

// Scroll offset shared by all protocol cells. TMeasureValue::paint skips one result for each 8
// units; zero or a negative offset starts at the first.
int dragShift = 0;

namespace {

// Share of the row's width that lies left of the second column, for rows with a number.
constexpr float kSplit = 0.65f;
constexpr float kHalf = 0.5f;

// Depends on the font set at the moment, so it has to be called at the size the rows are painted
// in. A text height of 13 gives 16.9, cut to 16.
int rowHeight(ko::TCanvas* canvas, const std::string& text) { return static_cast<int>(canvas->textHeight(text) * 1.3); }

std::string fixed(double value, int decimals) { return ko::platform::formatFixed(value, decimals); }

// the text centred in the box (left, y) to (right, y + 1.3 text heights) in the current font; the
// box's bottom
int paintCentred(ko::TCanvas* canvas, int left, int y, int right, const std::string& text)
{
    // Measured in the current font, so the caller sets the size first. The returned bottom lets
    // the next piece be placed below.
    const int w = canvas->textWidth(text);
    const int h = canvas->textHeight(text);
    const ko::TRect box{left, y, right, y + static_cast<int>(h * 1.3)};
    const ko::TPoint at = ko::centerRect(box, w, h);
    canvas->textRect(box, at.X, at.Y, text);
    return box.Bottom;
}

// The headline at size 16 in the band below top + 8, then size 8; the band's bottom.
int paintHeadline(ko::TCanvas* canvas, int left, int top, int right, const std::string& text)
{
    // The large font has to be set before the text is measured. Going back to size 8 matters to
    // the callers, which measure and paint their value rows after this.
    canvas->setFontSize(16);
    const int bottom = paintCentred(canvas, left, top + 8, right, text);
    canvas->setFontSize(8);
    return bottom;
}

struct TLabelled {
    const char* label;
    int number;
};

// value rows one row height apart; a null label leaves a blank row
void paintValueRows(ko::TCanvas* canvas, int left, int y, int right, int step, std::initializer_list<TLabelled> rows)
{
    for (const TLabelled& row : rows) {
        // The box has a bottom of 0 because paintRow works out its own from the text height.
        if (row.label)
            paintValueRow(canvas, {left, y, right, 0}, kSplit, row.label, row.number);
        // Also done for a blank row, which is how a gap between two groups of values comes about.
        y += step;
    }
}

// text rows at size 8, split in the middle, one "SomeText" step apart; the running top after them
int paintTextRows(ko::TCanvas* canvas, int left, int y, int right,
                  std::initializer_list<std::pair<const char*, std::string>> rows)
{
    for (const auto& [label, text] : rows) {
        canvas->setFontSize(8);
        paintTextRow(canvas, {left, y, right, 0}, kHalf, label, text);
        y += rowHeight(canvas, "SomeText");
    }
    // Lets the caller carry on below the last row without counting rows.
    return y;
}

// A cell of the text export: TAB, CR and LF become blanks so that the columns and lines stay whole.
std::string cell(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return out;
}

// Each cell brings its own closing tab, so a line is built by writing cells one after another.
void writeCell(ko::TStream& stream, const std::string& text) { ko::writeFormat(stream, "%s\t", cell(text).c_str()); }

void writeFixed(ko::TStream& stream, double value, int decimals) { writeCell(stream, fixed(value, decimals)); }

// The reading rules and JSON members that both generations share come from the current generation's
// items, so that the two write the same bytes.
int difference(int a, int b) { return numbers::wrapDiff(a, b); }

// Lets the current generation's item do the calculation and reads the result from it. The event
// has nothing assigned, so the calculation reports to nobody.
float priIndex(int ledA, int ledB)
{
    TPRIData item(ledA, ledB);
    TComputeEvent quiet;
    item.compute(quiet);
    return item.pri;
}

float ndviIndex(int ledA, int ledB)
{
    TNDVIData item(ledA, ledB);
    TComputeEvent quiet;
    item.compute(quiet);
    return item.ndvi;
}

// -log10((flash - backg) / level) with the quotient kept in double precision; NaN where it is not
// positive or level is 0
double opticalDensity(int flash, int backg, int level)
{
    // Without this test a level of 0 would give an infinite quotient, and the logarithm an
    // infinite density instead of NaN.
    if (level == 0)
        return std::numeric_limits<double>::quiet_NaN();
    // With flash 110, backg 10 and level 1000 the quotient is 0.1 and the density 1.
    const double x = static_cast<double>(difference(flash, backg)) / static_cast<double>(level);
    // The comparison is also false for zero and for negative quotients, so the logarithm never
    // sees them.
    return x > 0 ? -std::log10(x) : std::numeric_limits<double>::quiet_NaN();
}

double ratioOf(int value, float reference)
{
    // A reference of 0 means there is nothing to compare with, so the ratio is NaN and not
    // infinite.
    if (reference == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / static_cast<double>(reference);
}

// Passed to the reflist functions, which read the time and the value of a list element through
// them.
template <class T> TVerdoTime timeOf(const std::unique_ptr<T>& v) { return v->time; }

template <class T> int valueOf(const std::unique_ptr<T>& v) { return v->value; }

} // namespace

// ---- row painters

namespace {

void paintRow(ko::TCanvas* canvas, const ko::TRect& row, float split, const std::string& label, const std::string& text,
              int height)
{
    // The product is rounded to single precision before the left edge is added, and this can
    // decide a pixel. With a width of 200, a split of 0.65 and a left edge of 10, the product
    // rounds to 130 and the column starts at 140; kept in double it would be just below 130 and be
    // cut to 139.
    const float product = static_cast<float>(row.Right - row.Left) * split;
    const int at = static_cast<int>(static_cast<double>(row.Left) + static_cast<double>(product));
    const int bottom = row.Top + static_cast<int>(height * 1.3);
    // The two boxes meet at the split and each text is drawn within its own, the label with 5
    // units of margin on the left.
    canvas->textRect({row.Left, row.Top, at, bottom}, row.Left + 5, row.Top, label);
    canvas->textRect({at, row.Top, row.Right, bottom}, at, row.Top, text);
}

} // namespace

void paintValueRow(ko::TCanvas* canvas, ko::TRect row, float split, const std::string& label, int number)
{
    // The label alone sets the row's height here; paintTextRow measures label and text together,
    // since its text can be anything.
    paintRow(canvas, row, split, label, ko::intToString(number), canvas->textHeight(label));
}

void paintTextRow(ko::TCanvas* canvas, ko::TRect row, float split, const std::string& label, const std::string& text)
{
    paintRow(canvas, row, split, label, text, canvas->textHeight(label + text));
}

// ---- base

std::string TAnyValue::timeText() const { return timeToString(&time); }

std::string TAnyValue::gpsText() const
{
    // A fixed text instead of an empty cell.
    if (gps.empty())
        return "NA";
    std::string out = gps;
    // A position of several lines would break the export line, so its line breaks become blanks.
    for (char& c : out)
        if (c == '\n')
            c = ' ';
    return out;
}

// Writes the head alone and leaves the line open. A derived class that adds columns calls this
// first and must end with writeTail, which brings the line break.
void TAnyValue::writeText(ko::TStream& stream, int flags) { writeHead(stream, flags); }

void TAnyValue::writeHead(ko::TStream& stream, int flags) const
{
    writeCell(stream, timeText());
    if (flags & kGpsColumn)
        writeCell(stream, gpsText());
}

// The line break is written whatever the flags say; the description is the one part they control.
void TAnyValue::writeTail(ko::TStream& stream, int flags) const
{
    if (flags & kDescriptionColumn)
        writeCell(stream, description);
    ko::writeChar(stream, '\n');
}

// The type comes from the virtual name, so an OD reading names its wavelength here and a protocol
// measurement its protocol. The type pair has no separator before it; commonMembers starts with
// one, and so the pairs join up.
std::string TAnyValue::toJson(JSON& json)
{
    const std::string type = JSON::normalizeKey(name());
    std::string out = json.beginObject();
    out += json.stringPair("type", type);
    out += jsonMembers(json);
    return out + json.endObject();
}

// Derived classes put their own members after these. TPARValue2 calls commonMembers itself, to
// leave out those of the plain PAR value.
std::string TAnyValue::jsonMembers(JSON& json) { return commonMembers(json); }

std::string TAnyValue::commonMembers(JSON& json) const
{
    return JSON::separator() + json.ansiStringPair("time", timeText()) + JSON::separator() +
           json.stringPair("gps", gpsText()) + JSON::separator() + json.stringPair("description", description);
}

// ---- fluorescence

int TFoValue::fo() const { return difference(flash, backgr); }

// The difference is the headline and the two readings it comes from stand below it.
void TFoValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    const int band = paintHeadline(canvas, left, top, right, ko::intToString(fo()));
    paintValueRows(canvas, left, band + 8, right, rowHeight(canvas, "Backgr"), {{"Backgr", backgr}, {"Flash", flash}});
}

// With backgr 10 and flash 100 the source columns are 10 and 100 and the computed one is 90. The
// background comes first here, while the data class takes the flash first.
void TFoValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    if (flags & kSourceData)
        ko::writeFormat(stream, "%d\t%d\t", backgr, flash);
    if (flags & kComputedValues)
        ko::writeFormat(stream, "%d\t", fo());
    writeTail(stream, flags);
}

std::string TFoValue::jsonMembers(JSON& json)
{
    // A temporary item of the current generation supplies the members, built from the stored
    // readings.
    return TAnyValue::jsonMembers(json) + TFoData(flash, backgr).jsonMembers(json);
}

int TFtValue::ft() const { return difference(flash, backgr); }

// The same layout as for TFoValue, with the Ft difference as headline.
void TFtValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    const int band = paintHeadline(canvas, left, top, right, ko::intToString(ft()));
    paintValueRows(canvas, left, band + 8, right, rowHeight(canvas, "Backgr"), {{"Backgr", backgr}, {"Flash", flash}});
}

void TFtValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    if (flags & kSourceData)
        ko::writeFormat(stream, "%d\t%d\t", backgr, flash);
    if (flags & kComputedValues)
        ko::writeFormat(stream, "%d\t", ft());
    writeTail(stream, flags);
}

std::string TFtValue::jsonMembers(JSON& json)
{
    return TAnyValue::jsonMembers(json) + TFtData(flash, backgr).jsonMembers(json);
}

// The share of the variable part, (fm - fo) / fm, each taken as flash less background. With fo 100
// and fm 400 it is 300 / 400 = 0.75. The differences are converted to float first, since an
// integer division would give 0.
float TQYValue::qy() const
{
    const auto fo = static_cast<float>(difference(foFlash, foBackgr));
    const auto fm = static_cast<float>(difference(fmFlash, fmBackgr));
    const float fv = fm - fo;
    // A reading without an fm signal gives 0 here, unlike TBWIValue::qy, which gives NaN.
    if (fm == 0 || fv == 0)
        return 0;
    return fv / fm;
}

void TQYValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    const int band = paintHeadline(canvas, left, top, right, fixed(qy(), 2));
    // The null label leaves a blank row between the Fo pair and the Fm pair.
    paintValueRows(
        canvas, left, band + 8, right, rowHeight(canvas, "Fo Backgr"),
        {{"Fo Backgr", foBackgr}, {"Fo Flash", foFlash}, {nullptr, 0}, {"Fm Backgr", fmBackgr}, {"Fm Flash", fmFlash}});
}

void TQYValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    if (flags & kSourceData)
        ko::writeFormat(stream, "%d\t%d\t%d\t%d\t", foBackgr, foFlash, fmBackgr, fmFlash);
    if (flags & kComputedValues)
        writeFixed(stream, qy(), 2);
    writeTail(stream, flags);
}

std::string TQYValue::jsonMembers(JSON& json)
{
    // The constructor takes each flash before its background, the reverse of the order in the text
    // columns.
    return TAnyValue::jsonMembers(json) + TQyData(foFlash, foBackgr, fmFlash, fmBackgr).jsonMembers(json);
}

// ---- reflectance indices

namespace {

// Shared by PRI and NDVI, which differ in the index and the wavelength labels they pass.
void paintIndex(ko::TCanvas* canvas, int left, int top, int right, float index, const char* labelA, int ledA,
                const char* labelB, int ledB)
{
    const int band = paintHeadline(canvas, left, top, right, fixed(index, 4));
    paintValueRows(canvas, left, band + 8, right, rowHeight(canvas, "Led A"), {{labelA, ledA}, {labelB, ledB}});
}

// Writes the middle columns alone; the caller has written the head and still has to write the
// tail.
void writeIndex(ko::TStream& stream, int flags, float index, int ledA, int ledB)
{
    if (flags & kSourceData)
        ko::writeFormat(stream, "%d\t%d\t", ledA, ledB);
    if (flags & kComputedValues)
        writeFixed(stream, index, 4);
}

} // namespace

// Computed anew at each call, so it always fits the two stored readings.
float TPRIValue::index() const { return priIndex(ledA, ledB); }

void TPRIValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    paintIndex(canvas, left, top, right, index(), "525 [nm]", ledA, "592 [nm]", ledB);
}

void TPRIValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    writeIndex(stream, flags, index(), ledA, ledB);
    writeTail(stream, flags);
}

std::string TPRIValue::jsonMembers(JSON& json)
{
    return TAnyValue::jsonMembers(json) + TPRIData(ledA, ledB).jsonMembers(json);
}

float TNDVIValue::index() const { return ndviIndex(ledA, ledB); }

void TNDVIValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    paintIndex(canvas, left, top, right, index(), "635 [nm]", ledA, "760 [nm]", ledB);
}

void TNDVIValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    writeIndex(stream, flags, index(), ledA, ledB);
    writeTail(stream, flags);
}

std::string TNDVIValue::jsonMembers(JSON& json)
{
    return TAnyValue::jsonMembers(json) + TNDVIData(ledA, ledB).jsonMembers(json);
}

// ---- four LEDs and optical density

void T4LEDValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    // Nothing is computed from these four readings, so there is no headline, and writeText has no
    // column for kComputedValues.
    paintValueRows(canvas, left, top + 8, right, rowHeight(canvas, "Led A"),
                   {{"565 [nm]", ledA}, {"660 [nm]", ledB}, {"635 [nm]", ledC}, {"760 [nm]", ledD}});
}

void T4LEDValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    if (flags & kSourceData)
        ko::writeFormat(stream, "%d\t%d\t%d\t%d\t", ledA, ledB, ledC, ledD);
    writeTail(stream, flags);
}

std::string T4LEDValue::jsonMembers(JSON& json)
{
    return TAnyValue::jsonMembers(json) + T4LedData(ledA, ledB, ledC, ledD).jsonMembers(json);
}

// Any type but 32 and 33 gets the error text, which then also appears in the export's type cell
// and as the JSON type.
std::string TODValue::name() const
{
    if (type == 32)
        return "OD 680 nm";
    if (type == 33)
        return "OD 720 nm";
    return "Error ID";
}

double TODValue::od() const { return opticalDensity(flash, backg, level); }

void TODValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    // The density is rounded to float before it is formatted, while writeText formats the double,
    // so the last digit can differ between the two.
    const int band = paintHeadline(canvas, left, top, right, fixed(static_cast<float>(od()), 4));
    paintValueRows(canvas, left, band, right, rowHeight(canvas, "OD 760"),
                   {{"Flash", flash}, {"Backg", backg}, {"Level", level}});
}

void TODValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    writeCell(stream, name());
    if (flags & kSourceData)
        ko::writeFormat(stream, "%d\t%d\t%d\t", flash, backg, level);
    if (flags & kComputedValues)
        writeFixed(stream, od(), 4);
    writeTail(stream, flags);
}

std::string TODValue::jsonMembers(JSON& json)
{
    return TAnyValue::jsonMembers(json) + TODData(type, flash, backg, level).jsonMembers(json);
}

// ---- nitrogen

TNTable::DATA TNValue::row() const
{
    if (!nTable)
        ko::logError("Unknown id for N-Table");
    // The id is cut to its low eight bits, so 259 would look up row 3.
    return nTable->lookup(static_cast<std::uint8_t>(id));
}

// A four-parameter logistic curve: k0 is the result for a quotient near 0 and k1 the limit for
// large ones, given a positive exponent. With coefficients 0, 4, 2, 1 and a value of 2 the
// quotient is 1 and the result 4 + (0 - 4) / 2 = 2, halfway between the two.
float TNValue::estimate(const TNTable::DATA& row, float value)
{
    const double k2 = row.Koef[2];
    // k2 is the divisor, so a row that has 0 there yields NaN.
    if (k2 == 0)
        return std::numeric_limits<float>::quiet_NaN();
    // Rounded to single precision before the power is taken. A negative quotient with a fractional
    // exponent makes the power, and with it the result, NaN.
    const double q = static_cast<float>(value / k2);
    const double k0 = row.Koef[0], k1 = row.Koef[1];
    return static_cast<float>(k1 + (k0 - k1) / (std::pow(q, static_cast<double>(row.Koef[3])) + 1));
}

// Looked up in the table at each call, so the name is the result's name from the row and depends
// on nTable being set.
std::string TNValue::name() const { return row().ResultName; }

void TNValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    // Taken once, so the texts and the coefficients of one painting come from the same row.
    const TNTable::DATA r = row();
    const float n = estimate(r, value);
    int y = top + 8;
    canvas->setFontSize(8);
    // The step is measured before the font grows, as it spaces the two lines at size 8.
    const int step8 = rowHeight(canvas, "SomeText");
    paintCentred(canvas, left, y, right, r.PlantName);
    y += step8;
    paintCentred(canvas, left, y, right, r.PartName);
    y += step8;
    canvas->setFontSize(16);
    paintCentred(canvas, left, y, right, fixed(n, 2) + " %");
    // Measured while size 16 is still set, because it has to clear the large line above.
    const int step16 = rowHeight(canvas, "SomeText");
    canvas->setFontSize(8);
    y += step16;
    paintTextRow(canvas, {left, y, right, 0}, kSplit, r.SourceName, fixed(value, 4) + " ");
}

void TNValue::writeText(ko::TStream& stream, int flags)
{
    // The row is fetched before anything is written, so a lookup that throws leaves no half line
    // in the stream.
    const TNTable::DATA r = row();
    TAnyValue::writeText(stream, flags);
    // Both names are written whatever the flags are, as the header has their titles outside the
    // optional groups.
    writeCell(stream, r.PlantName);
    writeCell(stream, r.PartName);
    if (flags & kSourceData)
        writeFixed(stream, value, 4);
    if (flags & kComputedValues)
        writeFixed(stream, estimate(r, value), 2);
    writeTail(stream, flags);
}

std::string TNValue::jsonMembers(JSON& json)
{
    return TAnyValue::jsonMembers(json) + TNData(id, value, nTable).jsonMembers(json);
}

// ---- sensors

namespace {

// Shared by the kinds that show a single number. The font is left at size 16.
void paintSensor(ko::TCanvas* canvas, int left, int top, int right, const std::string& text)
{
    canvas->setFontSize(16);
    paintCentred(canvas, left, top + 8, right, text);
}

} // namespace

void TTemperatureValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    paintSensor(canvas, left, top, right, fixed(value, 2));
}

void TTemperatureValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    // The reading itself is the one column of this kind, so no flag controls it.
    writeFixed(stream, value, 2);
    writeTail(stream, flags);
}

std::string TTemperatureValue::jsonMembers(JSON& json)
{
    // The number is all that tells the three float kinds apart here: 48 for this one, 49 for
    // TVoltageValue and 20 for TGFPValue.
    return TAnyValue::jsonMembers(json) + TFloatData(48, value).jsonMembers(json);
}

void TVoltageValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    paintSensor(canvas, left, top, right, fixed(value, 2));
}

void TVoltageValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    writeFixed(stream, value, 2);
    writeTail(stream, flags);
}

std::string TVoltageValue::jsonMembers(JSON& json)
{
    return TAnyValue::jsonMembers(json) + TFloatData(49, value).jsonMembers(json);
}

void TGFPValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    paintSensor(canvas, left, top, right, fixed(value, 2));
}

void TGFPValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    writeFixed(stream, value, 2);
    writeTail(stream, flags);
}

std::string TGFPValue::jsonMembers(JSON& json)
{
    return TAnyValue::jsonMembers(json) + TFloatData(20, value).jsonMembers(json);
}

// The value is a whole number, so it is shown without decimals, unlike the float sensors.
void TPARValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    paintSensor(canvas, left, top, right, ko::intToString(value));
}

void TPARValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    ko::writeFormat(stream, "%d\t", value);
    writeTail(stream, flags);
}

std::string TPARValue::jsonMembers(JSON& json)
{
    // A plain reading has no id and no tid, so both are given as 0.
    return TAnyValue::jsonMembers(json) + TPARData(0, 0, value).jsonMembers(json);
}

// ---- BWI

std::string TBWIValue::riskText(int risk) { return verdolux::riskText(TBWIData(risk, 0, 0, 0)); }

// The variable part, fm less fo, which qy divides by fm. With fo 100 and fm 400 it is 300, and qy
// is 0.75.
int TBWIValue::fv() const { return difference(fm, fo); }

double TBWIValue::qy() const
{
    // Without an fm signal there is no yield, so the result is NaN.
    if (fm == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(fv()) / static_cast<double>(fm);
}

void TBWIValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    int y = paintTextRows(canvas, left, top + 8, right,
                          {{"bwi", ko::intToString(bwi)},
                           {"Fo", ko::intToString(fo)},
                           {"Fm", ko::intToString(fm)},
                           {"Fv", ko::intToString(fv())},
                           {"Qy", fixed(qy(), 2)}});
    // One blank row, measured before the font changes to size 16 for the risk.
    y += rowHeight(canvas, "SomeText");
    canvas->setFontSize(16);
    paintCentred(canvas, left, y, right, riskText(risk));
}

void TBWIValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    if (flags & kSourceData)
        ko::writeFormat(stream, "%d\t%d\t%d\t", bwi, fo, fm);
    if (flags & kComputedValues) {
        ko::writeFormat(stream, "%d\t", fv());
        writeFixed(stream, qy(), 2);
    }
    // The source flag is tested a second time because the risk stands after the computed columns,
    // where the header puts its title.
    if (flags & kSourceData)
        writeCell(stream, riskText(risk));
    writeTail(stream, flags);
}

std::string TBWIValue::jsonMembers(JSON& json)
{
    return TAnyValue::jsonMembers(json) + TBWIData(risk, bwi, fo, fm).jsonMembers(json);
}

// ---- PAR with reference

TPARValue2::TPARValue2(const TVerdoTime* aTime, int aId, int aTid, int aValue)
    : TPARValue(aTime, aValue), reference(static_cast<float>(aValue)), isReference(true), id(aId), tid(aTid)
{
}

// The reference is looked up now, for this reading's time, and kept. The list has to be complete
// and sorted by then. The other constructor makes a reference, which serves as its own and so has
// a ratio of 1 unless it is 0.
TPARValue2::TPARValue2(const TVerdoTime* aTime, int aId, int aTid, int aValue, TParRefList& list)
    : TPARValue(aTime, aValue), reference(list.refValue(aTime)), isReference(false), id(aId), tid(aTid)
{
}

double TPARValue2::ratio() const { return ratioOf(value, reference); }

namespace {

// the referenced readings' cell: rows, then for a measured reading the reference, a blank row and the
// ratio at size 16
void paintReferenced(ko::TCanvas* canvas, int left, int y, int right, bool isReference, float reference, double ratio)
{
    // A reference reading has nothing to be compared with, so its cell ends after its own rows.
    if (isReference)
        return;
    y = paintTextRows(canvas, left, y, right, {{"Refer.", fixed(reference, 1)}});
    y += rowHeight(canvas, "SomeText");
    canvas->setFontSize(16);
    paintCentred(canvas, left, y, right, fixed(ratio, 2));
}

} // namespace

void TPARValue2::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    // The rows end at y, where the reference and the ratio follow for a measured reading.
    const int y =
        paintTextRows(canvas, left, top + 8, right,
                      {{"Value", ko::intToString(value)}, {"ID", ko::intToString(id)}, {"TID", ko::intToString(tid)}});
    paintReferenced(canvas, left, y, right, isReference, reference, ratio());
}

// its columns replace those of the plain PAR value
void TPARValue2::writeText(ko::TStream& stream, int flags)
{
    // The head is written directly because TPARValue::writeText would add the plain value and end
    // the line.
    writeHead(stream, flags);
    if (flags & kSourceData) {
        // Both branches fill the four columns value, id, tid and reference. A reference leaves the
        // first empty and puts its value in the last, so a reading of 300 and a reference of 400
        // stand in different columns.
        if (isReference)
            ko::writeFormat(stream, "\t%d\t%d\t%d\t", id, tid, value);
        else {
            ko::writeFormat(stream, "%d\t%d\t%d\t", value, id, tid);
            writeFixed(stream, reference, 1);
        }
    }
    if (flags & kComputedValues) {
        // An empty cell in place of the ratio keeps the description in its column.
        if (isReference)
            ko::writeChar(stream, '\t');
        else
            writeFixed(stream, ratio(), 2);
    }
    writeTail(stream, flags);
}

std::string TPARValue2::jsonMembers(JSON& json)
{
    // The base members come from commonMembers, as the plain PAR members would repeat the value.
    // The constructor without a reference marks the item as being one.
    return commonMembers(json) + (isReference ? TPAR2Data(id, tid, value).jsonMembers(json)
                                              : TPAR2Data(id, tid, value, reference).jsonMembers(json));
}

// ---- ALAI

TALAIValue::TALAIValue(const TVerdoTime* aTime, int aAngle, int aValue)
    : TAnyValue(aTime), reference(static_cast<float>(aValue)), value(aValue), isReference(true), id(0), tid(0),
      angle(aAngle)
{
}

// The reference is sought among the readings at the same angle, so those at other angles have no
// influence.
TALAIValue::TALAIValue(const TVerdoTime* aTime, int aId, int aTid, int aAngle, int aValue, TRefList& list)
    : TAnyValue(aTime), reference(list.refValue(aTime, aAngle)), value(aValue), isReference(false), id(aId), tid(aTid),
      angle(aAngle)
{
}

double TALAIValue::ratio() const { return ratioOf(value, reference); }

void TALAIValue::paint(ko::TCanvas* canvas, int left, int top, int right, int)
{
    const int y = paintTextRows(canvas, left, top + 8, right,
                                {{"Value", ko::intToString(value)},
                                 {"ID", ko::intToString(id)},
                                 {"TID", ko::intToString(tid)},
                                 {"Angle", ko::intToString(angle)}});
    // Shared with TPARValue2, so both kinds show their reference and ratio alike.
    paintReferenced(canvas, left, y, right, isReference, reference, ratio());
}

void TALAIValue::writeText(ko::TStream& stream, int flags)
{
    TAnyValue::writeText(stream, flags);
    if (flags & kSourceData) {
        // A reference leaves the value column empty, since its value goes into the reference
        // column of the computed group. Both branches write four cells.
        if (isReference)
            ko::writeFormat(stream, "\t%d\t%d\t%d\t", angle, id, tid);
        else
            ko::writeFormat(stream, "%d\t%d\t%d\t%d\t", value, angle, id, tid);
    }
    if (flags & kComputedValues) {
        // The two computed columns are the reference and the ratio. A reference fills the first
        // with its own value and leaves the second empty.
        if (isReference)
            ko::writeFormat(stream, "%d\t\t", value);
        else {
            writeFixed(stream, reference, 1);
            writeFixed(stream, ratio(), 2);
        }
    }
    writeTail(stream, flags);
}

std::string TALAIValue::jsonMembers(JSON& json)
{
    return TAnyValue::jsonMembers(json) + (isReference ? TALAIData(id, tid, angle, value).jsonMembers(json)
                                                       : TALAIData(id, tid, angle, value, reference).jsonMembers(json));
}

// ---- reference lists

void TRefList::add(std::unique_ptr<TALAIValue> value)
{
    // The angle is read before the pointer is moved on, because the pointer is null afterwards. An
    // angle seen for the first time gets a new list.
    TValues& list = byAngle_[value->angle];
    list.push_back(std::move(value));
}

void TRefList::sort()
{
    // Each angle's list is sorted by itself, as a lookup stays within one angle.
    for (auto& [angle, list] : byAngle_)
        reflist::sortByTime(list, timeOf<TALAIValue>);
}

float TRefList::refValue(const TVerdoTime* time, int angle)
{
    // Asking for an angle without readings creates an empty list for it, and the result is what
    // reflist::refValue gives for such a list. This is why the function cannot be const.
    return reflist::refValue(byAngle_[angle], *time, reflist::Arithmetic::single, timeOf<TALAIValue>,
                             valueOf<TALAIValue>);
}

void TParRefList::sort() { reflist::sortByTime(values_, timeOf<TPARValue2>); }

// The same lookup as in TRefList, over one list for all readings, since PAR has no angle.
float TParRefList::refValue(const TVerdoTime* time)
{
    return reflist::refValue(values_, *time, reflist::Arithmetic::single, timeOf<TPARValue2>, valueOf<TPARValue2>);
}

// ---- protocol measurement

TMeasureValue::TMeasureValue(const TVerdoTime* aTime, TProtocol& aProtocol) : TAnyValue(aTime)
{
    this->protocol.assign(aProtocol);
}

// Starts a further part of a measurement, at the time of the part before it, which must not be
// null. The new part takes over ownership: its destructor deletes the whole chain behind it.
TMeasureValue::TMeasureValue(TProtocol& aProtocol, TMeasureValue* aPrevious)
    : TAnyValue(&aPrevious->time), previous(aPrevious)
{
    this->protocol.assign(aProtocol);
}

TMeasureValue::~TMeasureValue()
{
    // one part after the other, so that a long chain cannot exhaust the stack
    TMeasureValue* part = previous;
    while (part) {
        TMeasureValue* before = part->previous;
        // Cut off before the delete, so that the destructor of that part finds no chain and does
        // not walk it again.
        part->previous = nullptr;
        delete part;
        part = before;
    }
}

void TMeasureValue::addData(int type, const unsigned char* bytes, int size)
{
    // The bytes are copied, so the caller's buffer may go away. A negative size counts as 0 and
    // stores an empty block.
    blocks.push_back({type, std::vector<unsigned char>(bytes, bytes + (size > 0 ? size : 0))});
}

void TMeasureValue::parseData()
{
    std::vector<TMeasureValue*> chain; // this part first
    for (TMeasureValue* part = this; part; part = part->previous)
        chain.push_back(part);
    // Runs from the oldest part to this one. The index is unsigned, so it is tested before it is
    // lowered; testing for 0 or more afterwards would never end.
    for (size_t i = chain.size(); i-- > 0;) {
        TMeasureValue& part = *chain[i];
        // The parser of the current generation does the work on this part's protocol and blocks;
        // the points are then taken back from it.
        TPData run(part.protocol);
        run.blocks = part.blocks;
        // Points are appended to those already there, so a second call of parseData would add them
        // again.
        auto keep = [&] {
            part.times.insert(part.times.end(), run.times.begin(), run.times.end());
            part.values.insert(part.values.end(), run.values.begin(), run.values.end());
        };
        try {
            run.parseData();
        } catch (...) {
            // What was read before the error is kept, and the error passes on. The later parts
            // then stay unparsed.
            keep();
            throw;
        }
        keep();
    }
}

// Gives each part its formula tree and evaluates the chain. With parts A, B and C, where C is this
// one, the queue's first tree goes to C, the next to B and the last to A; the evaluation then runs
// A, B, C, because calculatePart takes over results from the part before.
void TMeasureValue::calculate(TNumerixQueue& queue)
{
    std::vector<TMeasureValue*> chain; // this part first, as the queue holds their trees
    for (TMeasureValue* part = this; part; part = part->previous)
        chain.push_back(part);
    std::vector<const ko::TXmlTree*> trees(chain.size(), nullptr);
    // Stops when the queue runs dry; parts without a tree keep a null pointer and end up without
    // results. Trees beyond the length of the chain stay in the queue for the next measurement.
    for (size_t i = 0; i < chain.size() && !queue.empty(); ++i) {
        trees[i] = queue.front();
        queue.pop_front();
    }
    for (size_t i = chain.size(); i-- > 0;)
        chain[i]->calculatePart(trees[i]);
}

void TMeasureValue::calculatePart(const ko::TXmlTree* tree)
{
    if (!tree) { // nothing to compute, nothing to import into
        // Old results must not stay, since the following part would import them.
        results.clear();
        return;
    }
    // A new engine for each part, so that variables pass from part to part by way of the exported
    // results alone.
    ko::Ref<ko::TNumerix> engine(new ko::TNumerix);
    engine->initFunctions();
    std::vector<std::string> known;
    if (previous) {
        for (const TNumInfo& result : previous->results) {
            if (!result.exported)
                continue;
            // The imported names go to runFormulas as well, besides being set as variables with
            // their values.
            known.push_back(result.name);
            engine->setVariable(result.name, new ko::TDoubleVar(result.value));
        }
    }
    // Cleared before the formulas run, so a repeated calculation replaces the results instead of
    // adding to them.
    results.clear();
    protocolrun::runFormulas(*engine, *tree, known, times, values, [this](const TNumInfo& r) {
        addNumInfo(r.name, r.text, r.value, r.decimals, r.visible, r.exported);
    });
}

void TMeasureValue::addNumInfo(const std::string& name, const std::string& text, double value, int decimals,
                               bool visible, bool exported)
{
    // The fields of TNumInfo stand in another order than the parameters: visible and exported come
    // before decimals. A hidden result is stored too, because a later part may import it; it is
    // just not logged.
    results.push_back({name, text, value, visible, exported, decimals});
    if (visible)
        ko::logPrint("%s [%s] %f\n", name.c_str(), text.c_str(), value);
}

void TMeasureValue::paint(ko::TCanvas* canvas, int left, int top, int right, int bottom)
{
    canvas->setFontSize(8);
    int y = top + 10;
    // An offset of 20 starts at result 2. Hidden results count in this skip, as the index runs
    // over all of them.
    const size_t first = dragShift > 0 ? static_cast<size_t>(dragShift / 8) : 0;
    for (size_t i = first; i < results.size(); ++i) {
        const TNumInfo& result = results[i];
        // The lowest 30 units stay free for the colour bar; a row is left out when its top would
        // lie in them.
        if (!result.visible || y >= bottom - 30)
            continue;
        const std::string text = fixed(result.value, result.decimals);
        paintTextRow(canvas, {left, y, right, bottom}, kHalf, result.name, text);
        y = static_cast<int>(y + 1.3 * canvas->textHeight(text));
    }
    // Without a curve in the chart there is no colour to show.
    if (!series)
        return;
    ko::TRect box{left, bottom - 20, right, bottom};
    // Every deflateRect shrinks the box further, so the two black frames and the filled bar nest
    // inside one another. The calls have to stay in this order, from the outside in.
    ko::deflateRect(box);
    const ko::TColor saved = canvas->brushColor();
    canvas->setBrushColor(ko::clBlack);
    canvas->frameRect(ko::deflateRect(box));
    canvas->frameRect(ko::deflateRect(box));
    canvas->setBrushColor(series->seriesColor());
    canvas->fillRect(ko::deflateRect(box));
    // The canvas is shared with the other cells, so its brush colour is put back.
    canvas->setBrushColor(saved);
}

// A protocol measurement takes a block of lines instead of one, so it does not use writeHead and
// writeTail.
void TMeasureValue::writeText(ko::TStream& stream, int flags)
{
    static const char dashes[] = "-----------------------------------\n";
    ko::writeFormat(stream, "%s\n", cell(name()).c_str());
    if (flags & kGpsColumn)
        ko::writeFormat(stream, "Index:\t%d\nTime:%s\tGPS:%s\t\nDescription:\t%s\n", index, timeText().c_str(),
                        cell(gpsText()).c_str(), cell(description).c_str());
    else
        ko::writeFormat(stream, "Index:\t%d\nTime:\t%s\nDescription:\t%s\n", index, timeText().c_str(),
                        cell(description).c_str());
    ko::writeFormat(stream, "%s", dashes);
    if (flags & kSourceData) {
        ko::writeFormat(stream, "SOURCE DATA\n%stime [us]\tvalue\n", dashes);
        // times and values run in parallel: entry i of one belongs to entry i of the other.
        for (size_t i = 0; i < times.size(); ++i)
            ko::writeFormat(stream, "%d\t%d\n", times[i], values[i]);
        ko::writeFormat(stream, "%s", dashes);
    }
    if (flags & kComputedValues) {
        ko::writeFormat(stream, "COMPUTED VALUES\n%sname\tvalue\n", dashes);
        for (const TNumInfo& result : results)
            if (result.visible)
                ko::writeFormat(stream, "%s\t%s\n", cell(result.name).c_str(),
                                fixed(result.value, result.decimals).c_str());
        // Written when there are no results at all; when all of them are hidden the section has no
        // rows.
        if (results.empty())
            ko::writeFormat(stream, "Non values\n");
        ko::writeFormat(stream, "%s", dashes);
    }
    if (flags & kDescriptionColumn)
        ko::writeFormat(stream, "%s\n", cell(description).c_str());
}

std::string TMeasureValue::jsonMembers(JSON& json)
{
    // The current generation's run writes the members. It is given the protocol and the finished
    // results, and nothing is computed again.
    TPData run(protocol);
    run.results = results;
    return TAnyValue::jsonMembers(json) + run.jsonMembers(json);
}

// Has to count exactly the rows that tableRow fills, as writeTable asks for no more than the
// largest count. Without GPS a section takes 6 rows besides its data: five of head and the closing
// dashes. Three points give 1 + 6 + 3 = 10 rows; two visible results bring another 8, so 18.
int TMeasureValue::tableRows(int flags) const
{
    const int gpsRows = flags & kGpsColumn ? 1 : 0;
    int rows = 1;
    if (flags & kSourceData)
        rows += 6 + gpsRows + static_cast<int>(times.size());
    if (flags & kComputedValues) {
        const auto visible = std::count_if(results.begin(), results.end(), [](const TNumInfo& r) { return r.visible; });
        rows += 6 + gpsRows + static_cast<int>(visible) + (results.empty() ? 1 : 0);
    }
    return rows;
}

// Fills one row of this run's column. Both outputs are reset first, so the caller can reuse its
// strings, and a row past the end leaves them empty.
void TMeasureValue::tableRow(int row, int flags, std::optional<std::string>& label, std::string& value) const
{
    static const char dashes[] = "-------";
    label.reset();
    value.clear();
    auto dashRow = [&] {
        label = dashes;
        value = dashes;
    };
    if (row == 0) {
        label = "Measuring - " + cell(name());
        return;
    }
    const int gpsRows = flags & kGpsColumn ? 1 : 0;
    // Title, description, index, time and dashes, with the position before the dashes when it is
    // asked for.
    const int headRows = 5 + gpsRows;
    // the head of a part: its title, the description, the index, the time, [the position], dashes
    auto head = [&](int r, const char* title, const char* indexLabel) {
        switch (r) {
        case 0: label = title; break;
        case 1:
            label = " DESCR ";
            value = cell(description);
            break;
        case 2:
            label = indexLabel;
            value = ko::intToString(index);
            break;
        // The time row has no label, so it leaves the first column to another run or blank.
        case 3: value = timeText(); break;
        default:
            if (r == 4 && gpsRows) {
                label = "GPS";
                value = cell(gpsText());
            } else {
                dashRow();
            }
        }
    };
    // r is the row counted from the start of the section being looked at; each section that is
    // passed takes its own rows off. With three points and no GPS, row 6 has r = 5, past the head,
    // and becomes point 0. Row 9 is the closing dashes, and row 10 starts the computed part with r
    // = 0.
    int r = row - 1;
    if (flags & kSourceData) {
        const int n = static_cast<int>(times.size());
        if (r < headRows)
            return head(r, "SOURCE DATA", "[us]");
        r -= headRows;
        if (r < n) {
            label = ko::intToString(times[static_cast<size_t>(r)]);
            value = ko::intToString(values[static_cast<size_t>(r)]);
            return;
        }
        if (r == n)
            return dashRow();
        // The points and their closing dashes are passed.
        r -= n + 1;
    }
    if (flags & kComputedValues) {
        if (r < headRows)
            return head(r, "COMPUTED VALUES", "name");
        r -= headRows;
        for (const TNumInfo& result : results) {
            if (!result.visible)
                continue;
            // Counts down over the visible results. When none matches, r has dropped by their
            // number and is 0 exactly on the row after the last.
            if (r-- == 0) {
                label = cell(result.name);
                value = fixed(result.value, result.decimals);
                return;
            }
        }
        // The count goes down only if there are no results, since that is when the extra row
        // exists.
        if (results.empty() && r-- == 0) {
            value = "Non values";
            return;
        }
        // The closing dashes. A greater r lies below this run's end and leaves the cell empty.
        if (r == 0)
            dashRow();
    }
}

void TMeasureValue::fillSeries(TCurveSeries* target, ko::TColor color, std::string& unit)
{
    const std::string kind = name();
    // The protocol's name decides the time scale. The stored times are in microseconds, so 2500000
    // becomes 2.5 in seconds and 2500 in milliseconds.
    const bool seconds = kind.find("NPQ") != std::string::npos || kind.find("LC") != std::string::npos;
    unit = seconds ? "[s]" : "[ms]";
    const double divisor = seconds ? 1000000.0 : 1000.0;
    for (size_t i = 0; i < times.size(); ++i)
        target->addXY(times[i] / divisor, values[i], color);
    // A flat curve would leave the axis without a height. One more point at the last time, one
    // below the last value, gives it a range: values that are all 10 then span 9 to 10. Without
    // any points nothing is added.
    if (!times.empty() && target->minY() == target->maxY())
        target->addXY(times.back() / divisor, static_cast<double>(values.back()) - 1, color);
}

} // namespace verdolux
