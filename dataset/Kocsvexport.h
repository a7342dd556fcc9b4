// The export value table of a dataset and the tab-separated text export of a document's datasets.
#pragma once

#include "library/Kostream.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace verdolux {

class TLuxDataset;

// One named value of the export: a number or a text, in the source or the computed group.
class TValue {
public:
    TValue() = default;
    TValue(double aNumber, int aDecimals, bool aComputed, int aSpare)
        : kind(1), computed(aComputed), number(aNumber), decimals(aDecimals), spare(aSpare)
    {
    }
    TValue(const std::string& aText, int aSpare) : kind(2), text(aText), spare(aSpare) {}

    void setText(const std::string& t);
    // An integer reading: a source number kept exactly; decimals and spare stay.
    void setReading(int value);
    // Decimals 0 or below: the number truncated toward zero as an integer; else "%.*f" with up to 20
    // decimals. Numbers that are not finite give "NaN", "Inf" or "-Inf".
    std::string toString() const;

    int kind = 0; // 0 no value, 1 number, 2 text
    bool computed = false;
    std::string text;
    double number = 0.0; // wide enough for every integer reading; computed values come as floats
    int decimals = 0;
    int spare = 1; // set by some producers, read by nobody
};

// The values of one dataset by name, with the names in the order they were first added.
class TMapValues {
public:
    // the value of that name, added (empty) at the end of the order when new
    TValue& get(std::string_view name);
    // the value of that name, or null; adds nothing
    const TValue* find(const std::string& name) const;
    // Starts a fill again: a table filled by many datasets of one kind is asked for the same names in the
    // same order each time, so get() first tries the entry asked for at that place since the last rewind.
    void rewind() { trail.at = 0; }

    std::map<std::string, TValue> values;
    std::vector<std::string> names;

private:
    // The entries asked for since the last rewind, in that order. They point into this table's map,
    // which loses no entry, so they stay valid; a copy starts without them.
    struct Trail {
        Trail() = default;
        Trail(const Trail&) {}
        Trail& operator=(const Trail&)
        {
            entries.clear();
            at = 0;
            return *this;
        }

        std::vector<std::map<std::string, TValue>::value_type*> entries;
        size_t at = 0; // the next get's place
    };
    Trail trail;
};

// The options of one text export.
struct TParameters {
    std::set<std::string> typeNames; // dataset types to export, exact match
    bool sourceData = false;
    bool computedValues = false;
    bool selectOnly = false;
    bool description = false; // the description even without the source data
    int selectedIndex = -1;   // position of the selected dataset in the document's list
};

// Writes the "Verdolux ASCII Export File" of the datasets: a heading and one row per dataset without a
// protocol run, then one column per dataset with a protocol run. name is the file name of the heading.
// Tabs and line ends inside a cell are written as blanks. Stream errors pass to the caller.
void exportCsv(ko::TStream& stream, const std::vector<TLuxDataset*>& datasets, const std::string& name,
               const TParameters& parameters);

} // namespace verdolux
